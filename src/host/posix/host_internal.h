// What the POSIX host's files share: the calls (calls.cpp), the arguments
// (names.cpp), the end and its signals (end.cpp) and what standard input's
// read-ahead window needs of the system (read_ahead.cpp). The record of a
// signal that asked the process to end, the wrappers that make a call again where a signal cut it short or the
// handle was not ready, and what a system gives beyond POSIX: src/host/linux/
// on Linux, the POSIX fallbacks (fallbacks.cpp) where no more is known.
#pragma once

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <poll.h>

#include "host/read_ahead.h"

// Ignores SIGPIPE and SIGXFSZ, so that a closed pipe is a refused write and
// a file-size limit a full medium, and catches the signals that ask the
// process to end (see host_start).
void watch_signals();

// The signal that asked the process to end, 0 while none has. Only the
// handler sets it; calls that wait come back once it is set, and host_exit
// ends the process by it.
extern volatile std::sig_atomic_t ending_signal;

// Waits until the handle is ready for the events (POLLIN, POLLOUT): for a
// handle that its parent left non-blocking. Gives false where the wait was
// cut short by an end that a signal asked for, or poll was refused.
bool wait_until_ready(int handle, short events);

// Makes a call that does not wait again while a signal interrupts it.
template <typename Call> auto retrying(Call call)
{
    for (;;) {
        const auto result = call();
        if (result >= 0 || errno != EINTR)
            return result;
    }
}

// Makes a call that may wait (for input, or for room) again while a signal
// interrupts it, and once more when the handle is ready where it was left
// non-blocking (EAGAIN). Once a signal asked the process to end the call is
// not made (it gives -1 with errno EINTR), and an interrupted one comes
// back with its failure: the caller turns it into an end.
template <typename Call> auto waiting(int handle, short events, Call call)
{
    for (;;) {
        if (ending_signal != 0) {
            errno = EINTR;
            return decltype(call())(-1);
        }
        const auto result = call();
        if (result >= 0)
            return result;
        if (errno == EINTR)
            continue;
        if ((errno != EAGAIN && errno != EWOULDBLOCK) || !wait_until_ready(handle, events))
            return result;
    }
}

// A call on standard input that may wait for its bytes, as waiting makes
// it; one that an end cut short gives 0, the end of data.
template <typename Call> long waiting_for_input(int handle, Call call)
{
    const long got = waiting(handle, POLLIN, call);
    return got < 0 && ending_signal != 0 ? 0 : got;
}

// What a peek that may wait or must not gives; a wait that an end cut short
// finds the end. Any other error is the read's: a socket tells its error
// (a reset) to one call only, and a read after it would find the end.
template <typename Call> Seen peeked(int handle, bool wait, Call call)
{
    const long got = wait ? waiting_for_input(handle, call) : retrying(call);
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        return Seen{Sight::NOTHING_NOW, 0};
    return seen_from_count(got);
}

// --- What the system gives beyond POSIX (src/host/linux/, or fallbacks.cpp) --

// Whether a regular file lives on another machine. The fallback: local.
bool on_remote_file_system(int handle);

// Adds the system's own signals whose default action ends the process
// (beyond POSIX's) to the set.
void add_system_ending_signals(sigset_t *set);

// The timer that sends SIGALRM every so often once an end was asked for
// (see end.cpp): made at start where SIGALRM is caught, started by the
// signal handler (so safe to call there), stopped before the end.
bool make_nudge_timer();
void start_nudge_timer(long nanoseconds);
void stop_nudge_timer();

// The flag of recv that makes it give a message's whole length, however
// much of it fits; 0 where the system has none (messages are then read as
// asked).
int message_length_flag();

// A pipe on standard input looked at without taking, a window of up to
// window bytes at a time: prepares the look and gives true, or false where
// the system cannot look into a pipe (then it is read as asked).
bool open_pipe_look(int handle, std::size_t window);

// Copies up to size bytes of what the pipe holds into area without taking
// them, as ahead_look does.
Seen look_into_pipe(int handle, unsigned char *area, std::size_t size, bool wait);

// Takes up to size bytes off the pipe on standard input, waiting for the
// first where wait says so: gives the count, 0 at the end (or, without
// wait, where none are there), -1 on refusal. A direct read of the pipe too,
// from the first look on, so that a packet read in part keeps its rest.
long take_from_pipe(int handle, void *area, std::size_t size, bool wait);

// The pipe is looked at no more: what its looks needed goes.
void close_pipe_look();

// Whether take_from_pipe serves standard input's direct reads: the system
// reads a pipe in its own way (a read of a packet in part would drop its rest).
bool pipe_read_by_take();
