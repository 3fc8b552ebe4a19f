// What the Linux host's files share: handles kept off the standard ones, and
// the end of the process by a signal.
#pragma once

#include <cerrno>
#include <csignal>
#include <cstddef>

#include "host/read_ahead.h"

// Keeps a handle of ours off 0, 1 and 2; gives the handle, or -1.
int move_above_standard_handles(int handle);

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
