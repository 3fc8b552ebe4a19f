// What the POSIX host falls back on where the system gives nothing beyond
// POSIX (the build of this folder alone): every file counts as local, no
// signal ends the process beyond POSIX's, the nudge is the interval timer,
// messages and pipes are read as asked.
#include <sys/time.h>

#include "host/posix/host_internal.h"

bool on_remote_file_system(int)
{
    return false;  // taken for local, a remote file only has standard output buffered
}

void add_system_ending_signals(sigset_t *) {}

bool make_nudge_timer()
{
    return true;  // the process's own interval timer, which sends SIGALRM
}

void start_nudge_timer(long nanoseconds)
{
    struct itimerval every = {};
    every.it_interval.tv_usec = nanoseconds / 1000;
    every.it_value.tv_usec = nanoseconds / 1000;
    setitimer(ITIMER_REAL, &every, nullptr);
}

void stop_nudge_timer()
{
    const struct itimerval never = {};
    setitimer(ITIMER_REAL, &never, nullptr);
}

int message_length_flag()
{
    return 0;  // no length without taking: a message is read as asked
}

bool pipe_read_by_take()
{
    return false;
}

bool open_pipe_look(int, std::size_t)
{
    return false;  // POSIX cannot look into a pipe without taking
}

Seen look_into_pipe(int, unsigned char *, std::size_t, bool)
{
    return Seen{Sight::NO_LOOK, 0};
}

long take_from_pipe(int, void *, std::size_t, bool)
{
    return -1;
}

void close_pipe_look() {}
