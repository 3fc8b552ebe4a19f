// Read-ahead for standard input that takes no byte beyond those served.
//
// The stream layer reads a pipe, a socket or a file on a network file system
// as if one byte at a time, so that whatever it did not read stays for the next
// reader and any 0x1A ends the input. The window serves those reads from
// memory instead, and the real handle loses exactly the bytes served: a pipe
// or a socket is peeked at and only the served bytes are taken off it (in
// steps, before the next peek, at a move, a close and the end of the
// program); a file, local ones too, is read ahead and its position goes
// back over what was not served. A socket of datagrams or sequenced
// packets is served a message at a time, since any read takes a whole
// message: each is peeked at whole and taken off once all of it was served;
// a message served in part stays whole for the next reader. A peek gives
// what is there and never waits for more, so lines pass at once. Devices,
// and every handle where no peek is possible, are read as asked. Where the
// parent left standard input non-blocking, a call that would wait waits
// with poll instead.
//
// Another process may read the same pipe or socket. Every take is checked
// against the bytes served: when it brings others, the other reader took
// bytes in between. The bytes just taken that were not served yet are
// served next, and from then on the handle is read as asked, so that every
// further byte goes to one reader only.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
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

// Bytes of what a take brought that must meet the window's bytes before
// the take is placed there: fewer match by chance.
constexpr std::size_t MATCH_EVIDENCE = 128;

#ifdef WIB_ONE_BYTE_READS
constexpr bool READ_AHEAD = false;  // the yardstick build: every read goes to the system
#else
constexpr bool READ_AHEAD = true;
#endif

enum class Look : unsigned char {
    UNDECIDED,  // nothing read yet
    NONE,       // read as asked, once the window's bytes (already taken) are served
    SHARED,     // a pipe shared with another reader: as NONE, but with vmsplice (see take_some)
    PIPE,       // tee(2) into a private pipe, read the copy from there
    SOCKET,     // recv with MSG_PEEK
    MESSAGE,    // a datagram or sequenced-packet socket: a whole message peeked, taken once served
    FILE,       // read ahead; the position goes back over what was not served
};

// Invariant: taken <= position <= limit <= count; bytes [position, limit)
// are served as they are asked for. For PIPE and SOCKET the handle still
// holds the bytes [taken, count), unless another reader took some since the
// last take; position - taken is at most TAKE_STEP. For FILE the handle's
// position is count bytes past the window's start. For NONE and SHARED the
// window's bytes were taken already: taken == count. For MESSAGE the window
// holds one message, taken is 0 or count, and limit == count.
struct Window {
    Look look;
    int copy[2];                    // PIPE: the private pipe's read and write ends
    std::size_t taken;              // PIPE, SOCKET, MESSAGE: bytes already taken off the handle
    std::size_t position;           // bytes served
    std::size_t limit;              // served as they come up to here; then a take or a new peek is due
    std::size_t count;              // bytes in the window
    unsigned char *bytes;           // WINDOW_SIZE bytes of area, or more (capacity) for a long message
    std::size_t capacity;           // the size of bytes
    unsigned char seen[TAKE_STEP];  // what a take brought, or what the handle begins with
};

unsigned char window_area[WINDOW_SIZE];  // the window's bytes, but for a message that is longer
Window window = {Look::UNDECIDED, {-1, -1}, 0, 0, 0, 0, window_area, WINDOW_SIZE, {}};

long read_retrying(int handle, void *area, std::size_t size)
{
    return retrying([&] { return read(handle, area, size); });
}

// A read of standard input that may wait; one that an end cut short is the
// end of data.
long read_input(int handle, void *area, std::size_t size)
{
    const long got = waiting(handle, POLLIN, [&] { return read(handle, area, size); });
    return got < 0 && ending_signal != 0 ? 0 : got;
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
    for (int &handle : window.copy) {
        if (handle >= 0)
            close(handle);
        handle = -1;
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

// From here on the handle, which another reader shares, is read as asked.
void share_from_now()
{
    forget_pipe_helpers();
    empty_window();
    window.look = window.look == Look::PIPE ? Look::SHARED : Look::NONE;
}

// The private pipe that peeks are copied into.
bool open_pipe_helpers()
{
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        return false;
    window.copy[0] = move_above_standard_handles(ends[0]);
    window.copy[1] = move_above_standard_handles(ends[1]);
    if (window.copy[0] >= 0 && window.copy[1] >= 0)
        return true;
    forget_pipe_helpers();
    return false;
}

// How the handle can be read ahead, if at all.
Look decide(int handle)
{
    const HandleKind kind = host_handle_kind(handle);
    if (kind == HandleKind::SOCKET) {
        // A read of part of a message drops the rest of it: the one-byte
        // build, too, is served a message at a time.
        int type = 0;
        socklen_t length = sizeof type;
        if (getsockopt(handle, SOL_SOCKET, SO_TYPE, &type, &length) != 0)
            return Look::NONE;
        if (type == SOCK_DGRAM || type == SOCK_SEQPACKET)
            return Look::MESSAGE;
        if (type != SOCK_STREAM)
            return Look::NONE;
    }
    if (!READ_AHEAD)
        return Look::NONE;
    switch (kind) {
    case HandleKind::PIPE: return open_pipe_helpers() ? Look::PIPE : Look::NONE;
    case HandleKind::SOCKET: return Look::SOCKET;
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

// Copies what a pipe or a socket begins with, up to size bytes, into area
// without taking it and without waiting; gives the bytes copied (0 where
// there are none), or -1 where the peek is refused.
long peek_at_head(int handle, unsigned char *area, std::size_t size, bool wait)
{
    if (window.look == Look::SOCKET && wait)
        return waiting(handle, POLLIN, [&] { return recv(handle, area, size, MSG_PEEK); });
    if (window.look == Look::SOCKET)
        return retrying([&] { return recv(handle, area, size, MSG_PEEK | MSG_DONTWAIT); });
    const long got = wait ? waiting(handle, POLLIN, [&] { return tee(handle, window.copy[1], size, 0); })
                          : retrying([&] { return tee(handle, window.copy[1], size, SPLICE_F_NONBLOCK); });
    if (got < 0)
        return !wait && errno == EAGAIN ? 0 : -1;
    // A writer in packet mode makes every read stop at a packet's end;
    // reading on takes the whole copy.
    return got == 0 || read_exactly(window.copy[0], area, static_cast<std::size_t>(got)) ? got : -1;
}

// Gives the window room for a message of size bytes; false where no memory
// is left for it.
bool make_room(std::size_t size)
{
    if (size <= window.capacity)
        return true;
    auto *area = static_cast<unsigned char *>(std::malloc(size));
    if (area == nullptr)
        return false;
    if (window.bytes != window_area)
        std::free(window.bytes);
    window.bytes = area;
    window.capacity = size;
    return true;
}

// Peeks at the next message, whole, into the empty window. Gives its length
// (0 for the end, and for an empty message, which a socket cannot tell
// apart from it), or -1 on refusal.
long peek_message(int handle)
{
    for (;;) {
        const long got =
            waiting(handle, POLLIN, [&] { return recv(handle, window.bytes, window.capacity, MSG_PEEK | MSG_TRUNC); });
        if (got < 0)
            return ending_signal != 0 ? 0 : -1;
        const auto length = static_cast<std::size_t>(got);
        if (length > window.capacity) {
            if (!make_room(length))
                return -1;
            continue;
        }
        window.count = length;
        window.limit = length;
        return got;
    }
}

// Takes the message off the socket once all of it was served, where the
// socket still begins with it: another reader may have taken it, and then
// nothing is taken. Gives false where that reader came between the look and
// the take: the message taken then (up to TAKE_STEP bytes of it) is served
// next.
bool take_message(int handle)
{
    if (window.taken == window.count || window.position < window.count)
        return true;
    const std::size_t compared = window.count < TAKE_STEP ? window.count : TAKE_STEP;
    const auto same = [&](long length) {
        return static_cast<std::size_t>(length) == window.count &&
               std::memcmp(window.seen, window.bytes, compared) == 0;
    };
    const long head =
        retrying([&] { return recv(handle, window.seen, compared, MSG_PEEK | MSG_TRUNC | MSG_DONTWAIT); });
    window.taken = window.count;
    if (head < 0 || !same(head))
        return true;
    const long got = retrying([&] { return recv(handle, window.seen, compared, MSG_TRUNC | MSG_DONTWAIT); });
    if (got <= 0 || same(got))
        return true;
    window.count = static_cast<std::size_t>(got) < TAKE_STEP ? static_cast<std::size_t>(got) : TAKE_STEP;
    std::memcpy(window.bytes, window.seen, window.count);
    window.taken = window.count;
    window.position = 0;
    window.limit = window.count;
    return false;
}

// Fills the empty window with what the handle has now. Gives the bytes, 0 at
// the end, -1 on refusal; a peek that the system refuses leaves the handle to
// be read as asked (look NONE), since nothing was taken from it. A pipe that
// the peek finds empty is read as asked too (look SHARED): tee finds nothing
// also where another reader took what was there between tee's look and its
// copy, and only a read tells that from the end.
long peek(int handle)
{
    if (window.look == Look::MESSAGE)
        return peek_message(handle);
    const long got = window.look == Look::FILE ? read_input(handle, window.bytes, WINDOW_SIZE)
                                               : peek_at_head(handle, window.bytes, WINDOW_SIZE, true);
    // A peek that an end cut short took nothing: the window stays empty.
    if (got < 0 && ending_signal != 0)
        return 0;
    if (got < 0) {
        stop_reading_ahead();
        return -1;
    }
    if (got == 0 && window.look == Look::PIPE)
        share_from_now();
    window.count = static_cast<std::size_t>(got);
    window.limit = window.look == Look::FILE ? window.count : next_limit();
    return got;
}

// Takes up to size bytes off a pipe or a socket into area, without waiting;
// gives the count, 0 where there are none. vmsplice, not read: a read from
// a pipe in packet mode drops the rest of a packet that it takes only part
// of, and its reader cannot tell that a writer put it in packet mode.
std::size_t take_some(int handle, unsigned char *area, std::size_t size)
{
    long got;
    if (window.look == Look::SOCKET) {
        got = retrying([&] { return recv(handle, area, size, MSG_DONTWAIT); });
    } else {
        struct iovec into = {area, size};
        got = retrying([&] { return vmsplice(handle, &into, 1, SPLICE_F_NONBLOCK); });
    }
    return got > 0 ? static_cast<std::size_t>(got) : 0;
}

// How many of the first size bytes of seen, which the handle began with
// after another reader took bytes since the last take, had been served:
// seen lines up with the window some way past the last byte taken. A way
// counts only where at least MATCH_EVIDENCE bytes of seen meet the window's
// bytes: a few bytes match by chance, and fewer than that may as well be new
// ones that repeat the end of what was served (a blank line after a line).
// Where seen lines up in more than one way (text that repeats), the way that
// serves the more of it again is chosen, so that nothing is lost.
std::size_t already_served(const unsigned char *seen, std::size_t size)
{
    const std::size_t owed = window.position - window.taken;
    for (std::size_t shift = owed - 1; shift > 0; --shift) {
        const std::size_t beyond = window.count - window.taken - shift;  // window bytes to compare with
        const std::size_t compared = size < beyond ? size : beyond;
        if (compared >= MATCH_EVIDENCE && std::memcmp(seen, window.bytes + window.taken + shift, compared) == 0)
            return size < owed - shift ? size : owed - shift;
    }
    return 0;
}

// Another reader took bytes since the last take, and the size bytes in
// window.seen were taken after them: those not served yet are served next,
// and then the handle is read as asked.
void share_input(std::size_t size)
{
    const std::size_t served = already_served(window.seen, size);
    share_from_now();
    window.count = size - served;
    std::memcpy(window.bytes, window.seen + served, window.count);
    window.taken = window.count;
    window.position = 0;
    window.limit = window.count;
}

// Takes the served bytes off the handle, checking that they are the ones
// served. Gives false where another reader had taken bytes in between: then
// the handle is shared (see share_input). The window stays whole after
// every step.
bool take_served(int handle)
{
    if (window.look == Look::MESSAGE)
        return take_message(handle);
    if (window.look != Look::PIPE && window.look != Look::SOCKET)
        return true;
    while (window.taken < window.position) {
        const std::size_t got = take_some(handle, window.seen, window.position - window.taken);
        if (got == 0 || std::memcmp(window.seen, window.bytes + window.taken, got) != 0) {
            share_input(got);
            return false;
        }
        window.taken += got;
    }
    return true;
}

// Takes off the handle only those served bytes that it still holds, looking
// first: what is taken now will never be served. For the end of the
// window's use: a move, a close, the end of the program.
void settle_taking(int handle)
{
    const std::size_t owed = window.position - window.taken;
    if (owed == 0)
        return;
    const long seen = peek_at_head(handle, window.seen, owed, false);
    if (seen < 0 ||
        (static_cast<std::size_t>(seen) == owed && std::memcmp(window.seen, window.bytes + window.taken, owed) == 0)) {
        take_served(handle);
        return;
    }
    // Another reader took bytes since the last take.
    std::size_t left = seen > 0 ? already_served(window.seen, static_cast<std::size_t>(seen)) : 0;
    while (left > 0) {
        const std::size_t got = take_some(handle, window.seen, left);
        if (got == 0)
            break;
        left -= got;
    }
    share_from_now();
}

}  // namespace

long window_read(int handle, void *area, std::size_t size)
{
    if (handle != STANDARD_INPUT || size == 0)
        return read_retrying(handle, area, size);
    // Asked to end: the input ends here, and what the window holds stays for
    // the next reader.
    if (ending_signal != 0)
        return 0;
    if (window.look == Look::UNDECIDED)
        window.look = decide(handle);
    const bool ahead = window.look == Look::PIPE || window.look == Look::SOCKET || window.look == Look::MESSAGE ||
                       window.look == Look::FILE;
    if (ahead && window.position == window.limit) {
        if (window.position < window.count) {
            if (take_served(handle))
                window.limit = next_limit();
        } else if (take_served(handle)) {
            empty_window();
            const long got = peek(handle);
            if (got == 0 && window.look != Look::SHARED)
                return 0;
            if (got < 0 && window.look == Look::MESSAGE)
                return -1;  // a read as asked would drop the rest of a message
        }
    }
    if (window.position == window.limit && window.look == Look::SHARED) {
        // As a read, but without dropping what a packet holds past size.
        struct iovec into = {area, size};
        const long got = waiting(handle, POLLIN, [&] { return vmsplice(handle, &into, 1, 0); });
        return got < 0 && ending_signal != 0 ? 0 : got;
    }
    if (window.position == window.limit)
        return read_input(handle, area, size);
    const std::size_t left = window.limit - window.position;
    const std::size_t take = size < left ? size : left;
    std::memcpy(area, window.bytes + window.position, take);
    window.position += take;
    if (window.look == Look::FILE && take < size) {
        // A file gives a whole block unless it ends, and where its blocks
        // end decides what the read routine makes of them: read the rest
        // of this one straight from the handle, where the window ended.
        empty_window();
        const long more = read_input(handle, static_cast<unsigned char *>(area) + take, size - take);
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
    case Look::SOCKET: settle_taking(handle); break;
    case Look::MESSAGE: take_message(handle); break;  // a message served in part stays whole
    case Look::FILE:
        if (window.count > window.position)
            lseek(handle, -static_cast<off_t>(window.count - window.position), SEEK_CUR);
        break;
    default: break;  // NONE: bytes taken already and not served have no way back
    }
    empty_window();
}

void window_close(int handle)
{
    if (handle != STANDARD_INPUT)
        return;
    window_settle(handle);
    forget_pipe_helpers();
    if (window.bytes != window_area)
        std::free(window.bytes);
    window.bytes = window_area;
    window.capacity = WINDOW_SIZE;
    window.look = Look::UNDECIDED;
}
