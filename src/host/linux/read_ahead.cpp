// What Linux adds to the POSIX host's read-ahead window: a pipe is looked
// into with tee(2), which copies its bytes into a private pipe without
// taking them, served bytes are taken off it with vmsplice(2), and a small
// pipe grows (F_SETPIPE_SZ) so that its writer has room beyond the window;
// a message's whole length comes with MSG_TRUNC.
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include "host/posix/host_internal.h"

namespace {

int copy[2] = {-1, -1};  // the private pipe's read and write ends

// Reads exactly size bytes that are known to be there; gives false otherwise.
bool read_exactly(int handle, unsigned char *area, std::size_t size)
{
    while (size > 0) {
        const long got = retrying([&] { return read(handle, area, size); });
        if (got <= 0)
            return false;
        area += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

}  // namespace

int message_length_flag()
{
    return MSG_TRUNC;
}

bool pipe_read_by_take()
{
    return true;
}

void close_pipe_look()
{
    for (int &handle : copy) {
        if (handle >= 0)
            close(handle);
        handle = -1;
    }
}

// The private pipe that looks are copied into, and room for the writer:
// the window holds what it looked at on the pipe until it has served it,
// and takes it at once, so in a pipe no larger than the window the writer
// would find no room until the take, and the next look would wait for it
// every time. A pipe smaller than twice the window is asked to grow to
// that; one that the system keeps smaller (a user past the limit on pipe
// memory) is looked into all the same.
bool open_pipe_look(int handle, std::size_t window)
{
    const int room = static_cast<int>(2 * window);
    if (fcntl(handle, F_GETPIPE_SZ) < room)
        fcntl(handle, F_SETPIPE_SZ, room);
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        return false;
    copy[0] = above_standard_handles(ends[0]);
    copy[1] = above_standard_handles(ends[1]);
    if (copy[0] >= 0 && copy[1] >= 0)
        return true;
    close_pipe_look();
    return false;
}

Seen look_into_pipe(int handle, unsigned char *area, std::size_t size, bool wait)
{
    const Seen seen = peeked(handle, wait, [&] { return tee(handle, copy[1], size, wait ? 0 : SPLICE_F_NONBLOCK); });
    // tee finds nothing also where another reader took what was there
    // between tee's look and its copy: only a read tells that from the end.
    if (seen.sight == Sight::END && ending_signal == 0)
        return Seen{Sight::NO_LOOK, 0};
    // A writer in packet mode makes every read stop at a packet's end;
    // reading on takes the whole copy.
    if (seen.sight == Sight::BYTES && !read_exactly(copy[0], area, seen.count))
        return Seen{Sight::NO_LOOK, 0};
    return seen;
}

// vmsplice, not read: a read from a pipe in packet mode drops the rest of a
// packet that it takes only part of, and its reader cannot tell that a
// writer put it in packet mode.
long take_from_pipe(int handle, void *area, std::size_t size, bool wait)
{
    struct iovec into = {area, size};
    if (!wait)
        return retrying([&] { return vmsplice(handle, &into, 1, SPLICE_F_NONBLOCK); });
    return waiting_for_input(handle, [&] { return vmsplice(handle, &into, 1, 0); });
}
