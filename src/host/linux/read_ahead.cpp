// What the Linux system gives standard input's read-ahead window (see
// host/read_ahead.h): a pipe is peeked at with tee(2) into a private pipe,
// served bytes are taken off it with vmsplice(2), and a pipe that holds no
// more than a window grows (F_SETPIPE_SZ) so that its writer can go on
// while the window is served; a stream socket is
// peeked at with MSG_PEEK; a socket of datagrams or sequenced packets is
// peeked at a whole message at a time (MSG_TRUNC tells its length); a file
// is read ahead and moved back with lseek.
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include "host/host.h"
#include "host/linux/host_internal.h"

namespace {

constexpr std::size_t WINDOW_SIZE = 65536;  // a pipe's default capacity: all that one peek sees
// Served bytes are taken off a pipe or a socket in steps of this size: one
// take per window, since every take that frees room wakes a writer that
// waits for it. It is also the most that another reader can get again of
// what wib served, and what a kill that cannot be caught leaves on the
// handle.
constexpr std::size_t TAKE_STEP = WINDOW_SIZE;
// A pipe read ahead holds a window's bytes until they are served, so a
// pipe of a window's size would leave the writer no room until the take:
// the next look would wait for it every time. A pipe smaller than this is
// asked to grow to it, and stays as it is where the system refuses.
constexpr int PIPE_ROOM = 2 * static_cast<int>(WINDOW_SIZE);

unsigned char room_bytes[WINDOW_SIZE];  // the window, but for a message that is longer
unsigned char taken_bytes[TAKE_STEP];
unsigned char *grown = nullptr;  // the window for a long message, from malloc

// How standard input is peeked at and taken from.
enum class Peer : unsigned char {
    NONE,     // not peeked at
    PIPE,     // tee into the private pipe, vmsplice to take
    SOCKET,   // recv with MSG_PEEK, recv to take
    MESSAGE,  // recv with MSG_PEEK and MSG_TRUNC, a whole message; recv with MSG_TRUNC to take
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

// A call on standard input that may wait for its bytes, as waiting makes
// it; one that an end cut short gives 0, the end of data.
template <typename Call> long waiting_for_input(int handle, Call call)
{
    const long got = waiting(handle, POLLIN, call);
    return got < 0 && ending_signal != 0 ? 0 : got;
}

// A read of standard input that may wait; one that an end cut short is the
// end of data. Where standard input is the file that wib appends to, it
// ends where that file ended.
long read_input(int handle, void *area, std::size_t size)
{
    if (input_end >= 0 && handle == STANDARD_INPUT) {
        const off_t at = lseek(handle, 0, SEEK_CUR);
        if (at < 0 || at >= input_end)
            return at < 0 ? -1 : 0;
        if (static_cast<std::uint64_t>(input_end - at) < size)
            size = static_cast<std::size_t>(input_end - at);
    }
    return waiting_for_input(handle, [&] { return read(handle, area, size); });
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
    if (!wait)
        return retrying([&] { return vmsplice(handle, &into, 1, SPLICE_F_NONBLOCK); });
    return waiting_for_input(handle, [&] { return vmsplice(handle, &into, 1, 0); });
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

}  // namespace

Ahead ahead_kind(int handle, WindowRoom *room, bool messages_only)
{
    *room = WindowRoom{room_bytes, WINDOW_SIZE, taken_bytes, TAKE_STEP};
    const HandleKind kind = host_handle_kind(handle);
    if (kind == HandleKind::SOCKET) {
        int type = 0;
        socklen_t length = sizeof type;
        if (getsockopt(handle, SOL_SOCKET, SO_TYPE, &type, &length) != 0)
            return Ahead::NONE;
        if (type == SOCK_DGRAM || type == SOCK_SEQPACKET) {
            peer = Peer::MESSAGE;
            return Ahead::MESSAGES;
        }
        if (type != SOCK_STREAM)
            return Ahead::NONE;
    }
    if (messages_only)
        return Ahead::NONE;
    switch (kind) {
    case HandleKind::PIPE:
        pipe_input = true;
        if (fcntl(handle, F_GETPIPE_SZ) < PIPE_ROOM)
            fcntl(handle, F_SETPIPE_SZ, PIPE_ROOM);
        if (!open_pipe_helpers())
            return Ahead::NONE;
        peer = Peer::PIPE;
        return Ahead::PEEKED;
    case HandleKind::SOCKET: peer = Peer::SOCKET; return Ahead::PEEKED;
    case HandleKind::LOCAL_FILE:
    case HandleKind::REMOTE_FILE: return lseek(handle, 0, SEEK_CUR) >= 0 ? Ahead::FILE : Ahead::NONE;
    default: return Ahead::NONE;
    }
}

Seen ahead_look(int handle, unsigned char *area, std::size_t size, bool wait)
{
    switch (peer) {
    case Peer::NONE: return seen_from_count(read_input(handle, area, size));  // a file
    case Peer::SOCKET:
        return peeked(handle, wait, [&] { return recv(handle, area, size, MSG_PEEK | (wait ? 0 : MSG_DONTWAIT)); });
    case Peer::MESSAGE:
        // An empty message gives 0, as the end does: a socket cannot tell them apart.
        return peeked(handle, wait,
                      [&] { return recv(handle, area, size, MSG_PEEK | MSG_TRUNC | (wait ? 0 : MSG_DONTWAIT)); });
    default: break;
    }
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

long ahead_take(int handle, unsigned char *area, std::size_t size)
{
    long got;
    if (peer == Peer::SOCKET)
        got = retrying([&] { return recv(handle, area, size, MSG_DONTWAIT); });
    else if (peer == Peer::MESSAGE)
        got = retrying([&] { return recv(handle, area, size, MSG_TRUNC | MSG_DONTWAIT); });
    else
        got = take_some(handle, area, size, false);
    // Nothing there is no error; a socket's error (a reset) is told once, here.
    return got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) ? 0 : got;
}

bool ahead_grow(WindowRoom *room, std::size_t size)
{
    auto *area = static_cast<unsigned char *>(std::malloc(size));
    if (area == nullptr)
        return false;
    std::free(grown);
    grown = area;
    room->bytes = area;
    room->size = size;
    return true;
}

void ahead_move_back(int handle, std::size_t count)
{
    lseek(handle, -static_cast<off_t>(count), SEEK_CUR);
}

void ahead_stop(int, bool closed)
{
    forget_pipe_helpers();
    peer = Peer::NONE;
    if (!closed)
        return;
    pipe_input = false;
    std::free(grown);
    grown = nullptr;
}

long platform_read(int handle, void *area, std::size_t size)
{
    if (handle != STANDARD_INPUT)
        return read_retrying(handle, area, size);
    if (pipe_input)
        return take_some(handle, area, size, true);  // as a read, but without dropping what a packet holds past size
    return read_input(handle, area, size);
}
