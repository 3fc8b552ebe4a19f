// Read-ahead for standard input that takes no byte beyond those served.
//
// The stream layer reads a pipe, a device or a file on a network drive as if
// one byte at a time, so that whatever it did not read stays for the next
// reader and any 0x1A ends the input. The window serves those reads from
// memory instead, and the real handle loses exactly the bytes served: a pipe
// is peeked at (PeekNamedPipe copies without taking) and only the served
// bytes are taken off it with ReadFile (in steps, before the next peek, at a
// move, a close and the end of the program); a file is read ahead and its
// position goes back over what was not served. When a peek finds the pipe
// empty, a one-byte read waits for the next byte, so lines pass at once.
// Consoles, other devices and every pipe that refuses a peek (a socket) are
// read as asked.
//
// Another process may read the same pipe. Before served bytes are taken off,
// a peek checks that the pipe still begins with them; where it does not, the
// window takes only those that are still there, and from then on standard
// input is read as asked, so that every further byte goes to one reader.
#include <cstring>

#include "host/host.h"
#include "host/windows/host_internal.h"

namespace {

constexpr std::size_t WINDOW_SIZE = 65536;  // what one peek may see
// Served bytes are taken off a pipe in steps of this size, so that the writer
// can fill the room again while the rest is served.
constexpr std::size_t TAKE_STEP = 16384;

// Bytes of the pipe's front that must meet the window's bytes before the
// window takes it that another reader took the bytes before them: fewer
// match by chance, or are new ones that repeat the end of what was served
// (a blank line after a line).
constexpr std::size_t MATCH_EVIDENCE = 128;

#ifdef WIB_ONE_BYTE_READS
constexpr bool READ_AHEAD = false;  // the yardstick build: every read goes to the system
#else
constexpr bool READ_AHEAD = true;
#endif

enum class Look : unsigned char {
    UNDECIDED,  // nothing read yet
    NONE,       // read as asked
    PIPE,       // peeked at; served bytes are taken off after a check
    FILE,       // read ahead; the position goes back over what was not served
    OWED,       // bytes taken off a shared pipe but not yet served; read as asked after them
};

// Invariant: taken <= position <= limit <= count; bytes [position, count)
// are still to be served. For PIPE the handle still holds the bytes
// [taken, count) unless another reader took some; for FILE its position is
// count bytes past the window's start; for OWED everything was taken.
struct Window {
    Look look;
    std::size_t taken;     // PIPE: bytes already taken off the handle
    std::size_t position;  // bytes served
    std::size_t limit;     // served as they come up to here; then a take or a new peek is due
    std::size_t count;     // bytes in the window
    unsigned char bytes[WINDOW_SIZE];
    unsigned char check[TAKE_STEP];  // what the pipe begins with, or what a take brought
};

Window window = {Look::UNDECIDED, 0, 0, 0, 0, {}, {}};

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
    empty_window();
    window.look = Look::NONE;
}

// How the handle can be read ahead, if at all. A pipe that refuses a peek
// is found out by the first peek.
Look decide(HANDLE handle)
{
    if (!READ_AHEAD)
        return Look::NONE;
    switch (GetFileType(handle)) {
    case FILE_TYPE_PIPE: return Look::PIPE;
    case FILE_TYPE_DISK: {
        // The stream layer reads a local file in blocks of its own; a window
        // saves a system read per block all the same.
        LARGE_INTEGER now;
        const LARGE_INTEGER none = {};
        return SetFilePointerEx(handle, none, &now, FILE_CURRENT) != 0 ? Look::FILE : Look::NONE;
    }
    default: return Look::NONE;
    }
}

std::size_t next_limit()
{
    return window.count - window.position < TAKE_STEP ? window.count : window.position + TAKE_STEP;
}

// How many of the window's bytes from `taken` on another reader has taken,
// given what the pipe now begins with (length bytes of front) and that at
// least `least` of them are gone: the first count at which the window and
// the front agree where they overlap, by at least MATCH_EVIDENCE bytes
// where some are gone. Without such a count, all of them: bytes are then
// served again rather than lost.
std::size_t taken_by_others(const unsigned char *front, std::size_t length, std::size_t least)
{
    const std::size_t rest = window.count - window.taken;
    for (std::size_t gone = least; gone < rest; ++gone) {
        const std::size_t overlap = length < rest - gone ? length : rest - gone;
        if ((gone == 0 || overlap >= MATCH_EVIDENCE) &&
            std::memcmp(front, window.bytes + window.taken + gone, overlap) == 0)
            return gone;
    }
    return rest;
}

// Bytes that a take brought off the pipe but that were never served: they
// are served next, then the handle is read as asked.
void owe(const unsigned char *bytes, std::size_t length)
{
    if (length > 0)
        std::memmove(window.bytes, bytes, length);
    window.look = length > 0 ? Look::OWED : Look::NONE;
    window.taken = length;
    window.position = 0;
    window.limit = length;
    window.count = length;
}

// Takes off the pipe the window's bytes [from, window.position), which a peek
// has just shown there. Gives false when the bytes taken were others, which
// can only be when another reader took some in between; what was taken and
// not served is then owed to the reader.
bool take_checked(HANDLE handle, std::size_t from)
{
    const std::size_t length = window.position - from;
    std::size_t got = 0;
    while (got < length) {
        const long more = read_known(handle, window.check + got, length - got);
        if (more <= 0)
            break;
        got += static_cast<std::size_t>(more);
    }
    if (got == length && std::memcmp(window.check, window.bytes + from, length) == 0)
        return true;
    // Where the bytes taken stand in the window tells which were served.
    const std::size_t start = window.taken + taken_by_others(window.check, got, from - window.taken);
    const std::size_t served = window.position > start ? window.position - start : 0;
    owe(window.check + served, served < got ? got - served : 0);
    return false;
}

// Takes the served bytes off the pipe, after a peek shows that it still
// begins with them. Gives false when another reader was noticed: then the
// served bytes still there are taken, the rest are left to that reader, and
// the window stops reading ahead (or serves what is owed first).
bool take_served(HANDLE handle)
{
    const std::size_t served = window.position - window.taken;
    if (served == 0)
        return true;
    DWORD copied = 0;
    DWORD available = 0;
    // A pipe that is empty and whose writer went shows nothing.
    if (PeekNamedPipe(handle, window.check, static_cast<DWORD>(served), &copied, &available, nullptr) == 0)
        copied = available = 0;
    const std::size_t rest = window.count - window.taken;
    const std::size_t least = available < rest ? rest - available : 0;
    const std::size_t gone = taken_by_others(window.check, copied, least);
    const std::size_t from = window.taken + gone;
    if (from < window.position && !take_checked(handle, from))
        return false;
    window.taken = window.position;
    if (gone == 0)
        return true;
    stop_reading_ahead();
    return false;
}

// What a peek found.
enum class Peek : unsigned char {
    FILLED,   // the window holds new bytes
    EMPTY,    // nothing is there yet
    ENDED,    // the end of the data
    REFUSED,  // the handle is read as asked from here on
};

// Fills the empty window with what the handle has now.
Peek peek(HANDLE handle)
{
    DWORD got = 0;
    if (window.look == Look::PIPE) {
        DWORD available = 0;
        if (PeekNamedPipe(handle, window.bytes, static_cast<DWORD>(WINDOW_SIZE), &got, &available, nullptr) == 0) {
            if (GetLastError() == ERROR_BROKEN_PIPE)
                return Peek::ENDED;
            stop_reading_ahead();
            return Peek::REFUSED;
        }
        if (got == 0)
            return Peek::EMPTY;
    } else {
        const long read = read_system(handle, window.bytes, WINDOW_SIZE);
        if (read < 0) {
            stop_reading_ahead();
            return Peek::REFUSED;
        }
        if (read == 0)
            return Peek::ENDED;
        got = static_cast<DWORD>(read);
    }
    window.count = got;
    window.limit = window.look == Look::FILE ? window.count : next_limit();
    return Peek::FILLED;
}

// Makes the window ready to serve: a take is due at the limit, a new peek
// when everything was served. Gives 0 at the end of data, 1 when the window
// serves, and -1 when the caller reads the handle itself (as asked, or one
// byte to wait for the pipe's next).
long refill(HANDLE handle)
{
    if (window.look == Look::OWED && window.position == window.count)
        stop_reading_ahead();
    if (window.look == Look::NONE)
        return -1;
    if (window.position < window.limit)
        return 1;
    if (window.position < window.count) {
        if (!take_served(handle))
            return window.look == Look::OWED ? 1 : -1;
        window.limit = next_limit();
        return 1;
    }
    window_settle(STANDARD_INPUT);
    if (window.look != Look::PIPE && window.look != Look::FILE)
        return window.look == Look::OWED ? 1 : -1;
    switch (peek(handle)) {
    case Peek::FILLED: return 1;
    case Peek::ENDED: return 0;
    default: return -1;
    }
}

}  // namespace

long window_read(int handle, void *area, std::size_t size)
{
    HANDLE system = system_handle(handle);
    if (system == INVALID_HANDLE_VALUE)
        return -1;
    if (handle != STANDARD_INPUT || size == 0)
        return read_system(system, area, size);
    if (host_end_requested())
        return 0;  // asked to end: the window stays whole for the settle
    if (window.look == Look::UNDECIDED)
        window.look = decide(system);
    const long ready = refill(system);
    if (ready == 0)
        return 0;
    if (ready < 0) {
        // A pipe with nothing in it yet: wait for one byte, so that a line
        // passes as soon as it is written.
        const bool waiting = window.look == Look::PIPE;
        return read_system(system, area, waiting ? 1 : size);
    }
    const std::size_t left = window.limit - window.position;
    const std::size_t take = size < left ? size : left;
    std::memcpy(area, window.bytes + window.position, take);
    window.position += take;
    if (window.look == Look::FILE && take < size) {
        // A file gives a whole block unless it ends, and where its blocks
        // end decides what the read routine makes of them: read the rest
        // of this one straight from the handle, where the window ended.
        empty_window();
        const long more = read_system(system, static_cast<unsigned char *>(area) + take, size - take);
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
    HANDLE system = system_handle(handle);
    switch (window.look) {
    case Look::PIPE:
        if (!take_served(system))
            return;  // the window now reads as asked, or serves what is owed
        break;
    case Look::FILE:
        if (window.count > window.position) {
            LARGE_INTEGER back;
            back.QuadPart = -static_cast<LONGLONG>(window.count - window.position);
            SetFilePointerEx(system, back, nullptr, FILE_CURRENT);
        }
        break;
    case Look::OWED: return;  // taken already: still to be served
    default: break;
    }
    empty_window();
}

void window_close(int handle)
{
    if (handle != STANDARD_INPUT)
        return;
    window_settle(handle);
    // Bytes still owed were taken off the handle already: they go with it.
    empty_window();
    window.look = Look::UNDECIDED;
}
