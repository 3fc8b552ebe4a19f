// What the Linux system gives standard input's read-ahead window (see
// host/read_ahead.h): a pipe is peeked at with tee(2) into a private pipe,
// and served bytes are taken off it with vmsplice(2); a stream socket is
// peeked at with MSG_PEEK; a file is read ahead and moved back with lseek.
#include <cerrno>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include "host/host.h"
#include "host/linux/host_internal.h"

namespace {

constexpr std::size_t WINDOW_SIZE = 65536;  // a pipe's default capacity: all that one peek sees
// Served bytes are taken off a pipe or a socket in steps of this size, so
// that the writer can fill the room again while the rest is served. It is
// also the most that another reader can get again of what wib served, and
// what a kill that cannot be caught leaves on the handle.
constexpr std::size_t TAKE_STEP = 16384;

unsigned char window_bytes[WINDOW_SIZE];
unsigned char taken_bytes[TAKE_STEP];

// How standard input is peeked at and taken from.
enum class Peer : unsigned char {
    NONE,    // not peeked at
    PIPE,    // tee into the private pipe, vmsplice to take
    SOCKET,  // recv with MSG_PEEK, recv to take
};

Peer peer = Peer::NONE;
int copy[2] = {-1, -1};  // PIPE: the private pipe's read and write ends
// Standard input is a pipe: a direct read of it is made with vmsplice (see
// take_some), even once the window no longer peeks at it.
bool pipe_input = false;

long read_retrying(int handle, void *area, std::size_t size)
{
    return retrying([&] { return read(handle, area, size); });
}

// Reads exactly size bytes that are known to be there; gives false otherwise.
bool read_exactly(int handle, unsigned char *area, std::size_t size)
{
    while (size > 0) {
        const long got = read_retrying(handle, area, size);
        if (got <= 0)
            return false;
        area += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

// Closes the private pipe.
void forget_pipe_helpers()
{
    for (int &handle : copy) {
        if (handle >= 0)
            close(handle);
        handle = -1;
    }
}

// The private pipe that peeks are copied into.
bool open_pipe_helpers()
{
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        return false;
    copy[0] = move_above_standard_handles(ends[0]);
    copy[1] = move_above_standard_handles(ends[1]);
    if (copy[0] >= 0 && copy[1] >= 0)
        return true;
    forget_pipe_helpers();
    return false;
}

// Takes up to size bytes off standard input into area; gives the count, 0
// at the end, -1 on refusal. vmsplice, not read: a read from a pipe in
// packet mode drops the rest of a packet that it takes only part of, and its
// reader cannot tell that a writer put it in packet mode.
long take_some(int handle, void *area, std::size_t size, bool wait)
{
    struct iovec into = {area, size};
    return retrying([&] { return vmsplice(handle, &into, 1, wait ? 0 : SPLICE_F_NONBLOCK); });
}

}  // namespace

Ahead ahead_kind(int handle, WindowRoom *room)
{
    *room = WindowRoom{window_bytes, WINDOW_SIZE, taken_bytes, TAKE_STEP};
    switch (host_handle_kind(handle)) {
    case HandleKind::PIPE:
        pipe_input = true;
        if (!open_pipe_helpers())
            return Ahead::NONE;
        peer = Peer::PIPE;
        return Ahead::PEEKED;
    case HandleKind::SOCKET: {
        // Datagrams are dropped whole by a read, like packets.
        int type = 0;
        socklen_t length = sizeof type;
        if (getsockopt(handle, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_STREAM)
            return Ahead::NONE;
        peer = Peer::SOCKET;
        return Ahead::PEEKED;
    }
    case HandleKind::LOCAL_FILE:
    case HandleKind::REMOTE_FILE: return lseek(handle, 0, SEEK_CUR) >= 0 ? Ahead::FILE : Ahead::NONE;
    default: return Ahead::NONE;
    }
}

Seen ahead_look(int handle, unsigned char *area, std::size_t size, bool wait)
{
    if (peer == Peer::NONE)
        return seen_from_count(read_retrying(handle, area, size));  // a file
    long got;
    if (peer == Peer::SOCKET) {
        got = retrying([&] { return recv(handle, area, size, MSG_PEEK | (wait ? 0 : MSG_DONTWAIT)); });
        if (got < 0 && errno == EAGAIN)
            return Seen{Sight::NOTHING_NOW, 0};
    } else {
        got = retrying([&] { return tee(handle, copy[1], size, wait ? 0 : SPLICE_F_NONBLOCK); });
        if (got < 0 && errno == EAGAIN)
            return Seen{Sight::NOTHING_NOW, 0};
        // tee finds nothing also where another reader took what was there
        // between tee's look and its copy: only a read tells that from the end.
        if (got == 0)
            return Seen{Sight::NO_LOOK, 0};
        // A writer in packet mode makes every read stop at a packet's end;
        // reading on takes the whole copy.
        if (got > 0 && !read_exactly(copy[0], area, static_cast<std::size_t>(got)))
            got = -1;
    }
    return seen_from_count(got);
}

std::size_t ahead_take(int handle, unsigned char *area, std::size_t size)
{
    const long got = peer == Peer::SOCKET ? retrying([&] { return recv(handle, area, size, MSG_DONTWAIT); })
                                          : take_some(handle, area, size, false);
    return got > 0 ? static_cast<std::size_t>(got) : 0;
}

void ahead_move_back(int handle, std::size_t count)
{
    lseek(handle, -static_cast<off_t>(count), SEEK_CUR);
}

void ahead_stop(int, bool closed)
{
    forget_pipe_helpers();
    peer = Peer::NONE;
    if (closed)
        pipe_input = false;
}

long direct_read(int handle, void *area, std::size_t size)
{
    if (handle == STANDARD_INPUT && pipe_input)
        return take_some(handle, area, size, true);  // as a read, but without dropping what a packet holds past size
    return read_retrying(handle, area, size);
}
