// The names of the Linux host: the arguments are the bytes the system
// handed over, and a name goes to the system as it is.
#include "host/host.h"

char **host_arguments(int *, char **argv)
{
    return argv;
}
