// What the Linux host's files share: the read-ahead window of standard input,
// the record of a signal that asked the process to end, and the wrappers
// that every system call goes through.
#pragma once

#include <cerrno>
#include <csignal>
#include <cstddef>

constexpr int STANDARD_INPUT = 0;  // the only handle with a read-ahead window

// Keeps a handle of ours off 0, 1 and 2; gives the handle, or -1.
int move_above_standard_handles(int handle);

// Reads as host_read does. Standard input may be served from a read-ahead
// window; every other handle is read directly. Once a signal asked the
// process to end, a read of standard input gives 0 at once, and one that
// waited comes back with 0; the window stays whole.
long window_read(int handle, void *area, std::size_t size);

// What host_held gives: the window's bytes not yet served.
std::size_t window_held(int handle, const unsigned char **bytes);

// Brings the real handle in line with what its reader was given: a peeked
// input loses exactly the bytes served that are still on it, a file goes
// back over the bytes not served. The window is empty afterwards. Nothing
// for a handle without one.
void window_settle(int handle);

// Settles the handle's window and forgets it; for a close.
void window_close(int handle);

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
