// What Linux adds to the POSIX host's end: its own signals that end a
// process, and a timer of its own (timer_create) to nudge a wait.
#include <csignal>
#include <time.h>

#include "host/posix/host_internal.h"

namespace {

constexpr int LINUX_ENDING_SIGNALS[] = {SIGIO, SIGPWR, SIGSTKFLT};

timer_t nudge_timer;  // sends SIGALRM to cut short a wait that began after a signal

}  // namespace

void add_system_ending_signals(sigset_t *set)
{
    for (int signal : LINUX_ENDING_SIGNALS)
        sigaddset(set, signal);
}

bool make_nudge_timer()
{
    struct sigevent nudge = {};
    nudge.sigev_notify = SIGEV_SIGNAL;
    nudge.sigev_signo = SIGALRM;
    return timer_create(CLOCK_MONOTONIC, &nudge, &nudge_timer) == 0;
}

void start_nudge_timer(long nanoseconds)
{
    struct itimerspec every = {};
    every.it_interval.tv_nsec = nanoseconds;
    every.it_value.tv_nsec = nanoseconds;
    timer_settime(nudge_timer, 0, &every, nullptr);
}

void stop_nudge_timer()
{
    const struct itimerspec never = {};
    timer_settime(nudge_timer, 0, &never, nullptr);
}
