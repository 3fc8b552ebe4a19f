// The names of the DOS host: the start-up split the command tail into the
// arguments already, and a name goes to DOS as it is given.
#include "host/host.h"

char **host_arguments(int * /* count */, char **argv)
{
    return argv;
}
