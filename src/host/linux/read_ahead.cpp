// Read-ahead for standard input that takes no byte beyond those served.
//
// The stream layer reads a pipe, a socket or a file on a network file system
// as if one byte at a time, so that whatever it did not read stays for the next
// reader and any 0x1A ends the input. The window serves those reads from
// memory instead, and the real handle loses exactly the bytes served: a pipe
// or a socket is peeked at and only the served bytes are taken off it (in
// steps, before the next peek, at a move, a close and the end of the
// program); a file, local ones too, is read ahead and its position goes
// back over what was not served. A peek gives what is there and never waits
// for more, so lines pass at once. Devices, and every handle where no peek
// is possible, are read as asked.
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <initializer_list>
#include <sys/socket.h>
#include <unistd.h>

#include "host/host.h"
#include "host/linux/host_internal.h"

namespace {

constexpr std::size_t WINDOW_SIZE = 65536;  // a pipe's default capacity: all that one peek sees
// Served bytes are taken off a pipe or a socket in steps of this size, so
// that the writer can fill the room again while the rest is served.
constexpr std::size_t TAKE_STEP = 16384;

#ifdef WIB_ONE_BYTE_READS
constexpr bool READ_AHEAD = false;  // the yardstick build: every read goes to the system
#else
constexpr bool READ_AHEAD = true;
#endif

enum class Look : unsigned char {
    UNDECIDED,  // nothing read yet
    NONE,       // read as asked
    PIPE,       // tee(2) into a private pipe, read the copy from there
    SOCKET,     // recv with MSG_PEEK
    FILE,       // read ahead; the position goes back over what was not served
};

// Invariant: taken <= position <= limit <= count; bytes [position, count)
// are still to be served. For PIPE and SOCKET the handle still holds the
// bytes [taken, count); for FILE its position is count bytes past the
// window's start.
struct Window {
    Look look;
    int copy[2];           // PIPE: the private pipe's read and write ends
    int sink;              // PIPE: /dev/null, where served bytes are spliced off to
    std::size_t taken;     // PIPE, SOCKET: bytes already taken off the handle
    std::size_t position;  // bytes served
    std::size_t limit;     // served as they come up to here; then a take or a new peek is due
    std::size_t count;     // bytes in the window
    unsigned char bytes[WINDOW_SIZE];
};

Window window = {Look::UNDECIDED, {-1, -1}, -1, 0, 0, 0, 0, {}};

long read_retrying(int handle, void *area, std::size_t size)
{
    ssize_t got;
    do
        got = read(handle, area, size);
    while (got < 0 && errno == EINTR);
    return got;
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

// Closes the private pipe and the sink.
void forget_pipe_helpers()
{
    for (int *handle : {&window.copy[0], &window.copy[1], &window.sink}) {
        if (*handle >= 0)
            close(*handle);
        *handle = -1;
    }
}

void empty_window()
{
    window.taken = 0;
    window.position = 0;
    window.limit = 0;
    window.count = 0;
}

// From here on the handle is read as asked.
void stop_reading_ahead()
{
    forget_pipe_helpers();
    empty_window();
    window.look = Look::NONE;
}

// The private pipe that peeks are copied into, and the sink that served
// bytes are spliced off into.
bool open_pipe_helpers()
{
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        return false;
    window.copy[0] = move_above_standard_handles(ends[0]);
    window.copy[1] = move_above_standard_handles(ends[1]);
    const int sink = open("/dev/null", O_WRONLY | O_CLOEXEC);
    window.sink = sink >= 0 ? move_above_standard_handles(sink) : -1;
    if (window.copy[0] >= 0 && window.copy[1] >= 0 && window.sink >= 0)
        return true;
    forget_pipe_helpers();
    return false;
}

// How the handle can be read ahead, if at all.
Look decide(int handle)
{
    if (!READ_AHEAD)
        return Look::NONE;
    switch (host_handle_kind(handle)) {
    case HandleKind::PIPE: return open_pipe_helpers() ? Look::PIPE : Look::NONE;
    case HandleKind::SOCKET: {
        // Datagrams are dropped whole by a read, like packets.
        int type = 0;
        socklen_t length = sizeof type;
        if (getsockopt(handle, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_STREAM)
            return Look::NONE;
        return Look::SOCKET;
    }
    case HandleKind::LOCAL_FILE:
    case HandleKind::REMOTE_FILE:
        // The stream layer reads a local file in blocks of its own; a window
        // saves a system read per block all the same.
        return lseek(handle, 0, SEEK_CUR) >= 0 ? Look::FILE : Look::NONE;
    default: return Look::NONE;
    }
}

std::size_t next_limit()
{
    return window.count - window.position < TAKE_STEP ? window.count : window.position + TAKE_STEP;
}

// Fills the empty window with what the handle has now. Gives the bytes, 0 at
// the end, -1 on refusal; a peek that the system refuses leaves the handle to
// be read as asked (look NONE), since nothing was taken from it.
long peek(int handle)
{
    ssize_t got = -1;
    switch (window.look) {
    case Look::PIPE:
        do
            got = tee(handle, window.copy[1], WINDOW_SIZE, 0);
        while (got < 0 && errno == EINTR);
        // A writer in packet mode makes every read stop at a packet's end;
        // reading on takes the whole copy.
        if (got > 0 && !read_exactly(window.copy[0], window.bytes, static_cast<std::size_t>(got)))
            got = -1;
        break;
    case Look::SOCKET:
        do
            got = recv(handle, window.bytes, WINDOW_SIZE, MSG_PEEK);
        while (got < 0 && errno == EINTR);
        break;
    case Look::FILE: got = read_retrying(handle, window.bytes, WINDOW_SIZE); break;
    default: break;
    }
    if (got < 0) {
        stop_reading_ahead();
        return -1;
    }
    window.count = static_cast<std::size_t>(got);
    window.limit = window.look == Look::FILE ? window.count : next_limit();
    return got;
}

// Moves exactly size bytes that are known to be there from the pipe to the
// sink; gives false otherwise. A read would not do: from a pipe in packet
// mode it drops the rest of a packet that it takes only part of.
bool splice_exactly(int handle, std::size_t size)
{
    while (size > 0) {
        ssize_t got;
        do
            got = splice(handle, nullptr, window.sink, nullptr, size, 0);
        while (got < 0 && errno == EINTR);
        if (got <= 0)
            return false;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

// Takes the served bytes that the handle still holds off it. A socket's are
// read; being the same bytes, they land where they already are.
bool take_served(int handle)
{
    const std::size_t served = window.position - window.taken;
    const bool taken = window.look == Look::PIPE ? splice_exactly(handle, served)
                                                 : read_exactly(handle, window.bytes + window.taken, served);
    window.taken = window.position;
    return taken;
}

}  // namespace

long window_read(int handle, void *area, std::size_t size)
{
    if (handle != STANDARD_INPUT || size == 0)
        return read_retrying(handle, area, size);
    if (window.look == Look::UNDECIDED)
        window.look = decide(handle);
    if (window.look != Look::NONE && window.position == window.limit) {
        if (window.position < window.count) {
            if (!take_served(handle)) {
                // The handle does not hold what was peeked: serve no more of it.
                stop_reading_ahead();
                return -1;
            }
            window.limit = next_limit();
        } else {
            window_settle(handle);
            if (peek(handle) == 0)
                return 0;
        }
    }
    if (window.look == Look::NONE)
        return read_retrying(handle, area, size);
    const std::size_t left = window.limit - window.position;
    const std::size_t take = size < left ? size : left;
    std::memcpy(area, window.bytes + window.position, take);
    window.position += take;
    if (window.look == Look::FILE && take < size) {
        // A file gives a whole block unless it ends, and where its blocks
        // end decides what the read routine makes of them: read the rest
        // of this one straight from the handle, where the window ended.
        empty_window();
        const long more = read_retrying(handle, static_cast<unsigned char *>(area) + take, size - take);
        return static_cast<long>(take) + (more > 0 ? more : 0);
    }
    return static_cast<long>(take);
}

std::size_t window_held(int handle, const unsigned char **bytes)
{
    if (handle != STANDARD_INPUT)
        return 0;
    // Up to the limit only: the bytes past it are served after a take.
    *bytes = window.bytes + window.position;
    return window.limit - window.position;
}

void window_settle(int handle)
{
    if (handle != STANDARD_INPUT)
        return;
    switch (window.look) {
    case Look::PIPE:
    case Look::SOCKET:
        if (!take_served(handle))
            stop_reading_ahead();
        break;
    case Look::FILE:
        if (window.count > window.position)
            lseek(handle, -static_cast<off_t>(window.count - window.position), SEEK_CUR);
        break;
    default: break;
    }
    empty_window();
}

void window_close(int handle)
{
    if (handle != STANDARD_INPUT)
        return;
    window_settle(handle);
    forget_pipe_helpers();
    window.look = Look::UNDECIDED;
}
