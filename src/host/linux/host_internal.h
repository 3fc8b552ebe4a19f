// What the Linux host's files share: the calls (calls.cpp), the arguments
// (names.cpp), the end and its signals (end.cpp) and what standard input's
// read-ahead window needs of the system (read_ahead.cpp). Handles kept off
// the standard ones, the record of a signal that asked the process to end,
// and the wrappers that make a call again where a signal cut it short or the
// handle was not ready.
#pragma once

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>

#include "host/read_ahead.h"

// Keeps a handle of ours off 0, 1 and 2; gives the handle, or -1.
int move_above_standard_handles(int handle);

// Where standard input ends when it is the very file that wib appends to
// (`wib -a f < f`): the file's end at its open, less the end marks cut;
// -1 otherwise. input_end_file is that file's handle while it is open.
extern std::int64_t input_end;
extern int input_end_file;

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
