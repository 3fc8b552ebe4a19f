// The program's entry: the standard streams first, then the command with the
// arguments as UTF-8 strings.
#include "command/copy_command.h"
#include "host/host.h"
#include "streams/text_stream.h"

int main(int argc, char **argv, char **envp)
{
    start_streams();
    int count = argc;
    char **arguments = host_arguments(&count, argv);
    copy_command(count, arguments, envp);
}
