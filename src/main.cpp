// The program's entry: the standard streams first, then the command.
#include "command/copy_command.h"
#include "streams/text_stream.h"

int main(int argc, char **argv, char **envp)
{
    start_streams();
    copy_command(argc, argv, envp);
}
