// What the Linux host's files share: the read-ahead window of standard input,
// and the end of the process by a signal.
#pragma once

#include <cerrno>
#include <csignal>
#include <cstddef>

constexpr int STANDARD_INPUT = 0;  // the only handle with a read-ahead window

// Keeps a handle of ours off 0, 1 and 2; gives the handle, or -1.
int move_above_standard_handles(int handle);

// Reads as host_read does. Standard input may be served from a read-ahead
// window; every other handle is read directly.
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
// handler sets it; the process ends at the next call it makes or retries.
extern volatile std::sig_atomic_t ending_signal;

// Settles standard input and ends the process by ending_signal, as that
// signal would have ended it. Returns at once when called again while it
// settles, so that the settling's own calls go on.
void end_by_signal();

// Where a signal may end the process: before every system call that could
// wait, and after every one that it interrupted. The window must be whole
// wherever this is called.
inline void end_if_signalled()
{
    if (ending_signal != 0)
        end_by_signal();
}

// Makes the call again while a signal interrupts it, unless the signal
// asked the process to end: then the process ends instead.
template <typename Call> auto retrying(Call call)
{
    for (;;) {
        end_if_signalled();
        const auto result = call();
        if (result >= 0 || errno != EINTR)
            return result;
    }
}
