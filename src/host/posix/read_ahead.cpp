// What a POSIX system gives standard input's read-ahead window (see
// host/read_ahead.h): a stream socket is peeked at with MSG_PEEK; a socket
// of datagrams or sequenced packets is peeked at a whole message at a time
// where the system tells a message's length (message_length_flag); a pipe
// is looked into where the system can (open_pipe_look: on Linux tee(2) into
// a private pipe); a file is read ahead and moved back with lseek. Anything
// else is read as asked.
#include <cerrno>
#include <cstdlib>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "host/host.h"
#include "host/posix/host_internal.h"

namespace {

constexpr std::size_t WINDOW_SIZE = 65536;  // a pipe's default capacity: all that one peek sees
// Served bytes are taken off a pipe or a socket in steps of this size: one
// take per window, since every take that frees room wakes a writer that
// waits for it (the pipe's look makes room for the writer beyond the
// window where it can). It is also the most that another reader can get
// again of what wib served, and what a kill that cannot be caught leaves
// on the handle.
constexpr std::size_t TAKE_STEP = WINDOW_SIZE;

unsigned char room_bytes[WINDOW_SIZE];  // the window, but for a message that is longer
unsigned char taken_bytes[TAKE_STEP];
unsigned char *grown = nullptr;  // the window for a long message, from malloc

// How standard input is peeked at and taken from.
enum class Peer : unsigned char {
    NONE,     // not peeked at
    PIPE,     // looked into as the system can (open_pipe_look), taken with take_from_pipe
    SOCKET,   // recv with MSG_PEEK, recv to take
    MESSAGE,  // recv with MSG_PEEK and the length flag, a whole message; recv with the flag to take
};

Peer peer = Peer::NONE;
// Standard input is a pipe that the system reads in its own way: a direct
// read of it is made with take_from_pipe, even once the window no longer
// looks into it.
bool pipe_input = false;

long read_retrying(int handle, void *area, std::size_t size)
{
    return retrying([&] { return read(handle, area, size); });
}

// A read of standard input that may wait; one that an end cut short is the
// end of data.
long read_input(int handle, void *area, std::size_t size)
{
    return waiting_for_input(handle, [&] { return read(handle, area, size); });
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
            if (message_length_flag() == 0)
                return Ahead::NONE;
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
        pipe_input = pipe_read_by_take();
        if (!open_pipe_look(handle, WINDOW_SIZE))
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
    case Peer::MESSAGE: {
        // An empty message gives 0, as the end does: a socket cannot tell them apart.
        const int flags = MSG_PEEK | message_length_flag() | (wait ? 0 : MSG_DONTWAIT);
        return peeked(handle, wait, [&] { return recv(handle, area, size, flags); });
    }
    default: return look_into_pipe(handle, area, size, wait);
    }
}

long ahead_take(int handle, unsigned char *area, std::size_t size)
{
    long got;
    if (peer == Peer::SOCKET)
        got = retrying([&] { return recv(handle, area, size, MSG_DONTWAIT); });
    else if (peer == Peer::MESSAGE)
        got = retrying([&] { return recv(handle, area, size, message_length_flag() | MSG_DONTWAIT); });
    else
        got = take_from_pipe(handle, area, size, false);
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

void ahead_end_looks(int)
{
    if (peer == Peer::PIPE)
        close_pipe_look();
    peer = Peer::NONE;
}

void ahead_forget(int handle)
{
    ahead_end_looks(handle);
    pipe_input = false;
    std::free(grown);
    grown = nullptr;
}

long platform_read(int handle, void *area, std::size_t size)
{
    if (handle != STANDARD_INPUT)
        return read_retrying(handle, area, size);
    if (pipe_input)
        return take_from_pipe(handle, area, size,
                              true);  // as a read, but without dropping what a packet holds past size
    return read_input(handle, area, size);
}
