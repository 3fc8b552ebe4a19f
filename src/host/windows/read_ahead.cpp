// What Windows gives standard input's read-ahead window (see
// host/read_ahead.h): a pipe is peeked at with PeekNamedPipe and served bytes
// are taken off it with ReadFile; a disk file is read ahead and moved back
// with SetFilePointerEx. A pipe that refuses a peek (a socket; a Unix pipe
// under Wine) is found out by the first look and read as asked from then on.
#include "host/host.h"
#include "host/windows/host_internal.h"

namespace {

constexpr std::size_t WINDOW_SIZE = 65536;  // what one peek may see
// Served bytes are taken off a pipe in steps of this size, so that the writer
// can fill the room again while the rest is served.
constexpr std::size_t TAKE_STEP = 16384;

// The window's storage.
struct Storage {
    unsigned char window[WINDOW_SIZE];
    unsigned char taken[TAKE_STEP];
};

Storage storage;

Ahead input_kind = Ahead::NONE;  // how standard input is looked at
// A peek of the pipe worked once: from then on a failed one is the read's
// failure, not a pipe that cannot be peeked at.
bool peeked_once = false;

}  // namespace

Ahead ahead_kind(int handle, WindowRoom *room, bool messages_only)
{
    end_messages();  // the first read of standard input
    *room = WindowRoom{storage.window, sizeof storage.window, storage.taken, sizeof storage.taken};
    HANDLE system = system_handle(handle);
    input_kind = Ahead::NONE;
    peeked_once = false;
    if (system == INVALID_HANDLE_VALUE || messages_only)
        return input_kind;
    switch (GetFileType(system)) {
    case FILE_TYPE_PIPE: input_kind = Ahead::PEEKED; break;
    case FILE_TYPE_DISK: {
        LARGE_INTEGER now;
        const LARGE_INTEGER none = {};
        if (SetFilePointerEx(system, none, &now, FILE_CURRENT) != 0)
            input_kind = Ahead::FILE;
        break;
    }
    default: break;
    }
    return input_kind;
}

// PeekNamedPipe never waits: a pipe with nothing in it yet is read one byte
// as asked, which waits for the writer, so that a line passes at once. A
// pipe whose first peek fails cannot be peeked at (a socket, a Unix pipe
// under Wine) and is read as asked, which meets any error itself; a later
// failure, but for the writer's going, is the read's.
Seen ahead_look(int handle, unsigned char *area, std::size_t size, bool)
{
    HANDLE system = system_handle(handle);
    if (input_kind == Ahead::FILE)
        return seen_from_count(read_system(system, area, size, false));
    DWORD got = 0;
    DWORD available = 0;
    if (PeekNamedPipe(system, area, static_cast<DWORD>(size), &got, &available, nullptr) == 0) {
        if (GetLastError() == ERROR_BROKEN_PIPE)
            return Seen{Sight::END, 0};
        return Seen{peeked_once ? Sight::FAILED : Sight::NO_LOOK, 0};
    }
    peeked_once = true;
    return got == 0 ? Seen{Sight::NOTHING_NOW, 0} : Seen{Sight::BYTES, got};
}

// A ReadFile waits while the pipe is empty: only the bytes that a peek shows
// there are asked for. (Another reader may still take them in between: then
// the read waits for the writer's next bytes.) A pipe whose writer went and
// that holds nothing has none of them; any other failure is the read's.
long ahead_take(int handle, unsigned char *area, std::size_t size)
{
    HANDLE system = system_handle(handle);
    DWORD available = 0;
    if (PeekNamedPipe(system, nullptr, 0, nullptr, &available, nullptr) == 0)
        return GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
    if (available == 0)
        return 0;
    // The bytes are known to be there: a read that an interrupt cuts short
    // is made again, so that the window stays whole.
    return read_system(system, area, size < available ? size : available, true);
}

bool ahead_grow(WindowRoom *, std::size_t)
{
    return false;  // a message pipe is read as a pipe: its messages need no whole look
}

void ahead_move_back(int handle, std::size_t count)
{
    LARGE_INTEGER back;
    back.QuadPart = -static_cast<LONGLONG>(count);
    SetFilePointerEx(system_handle(handle), back, nullptr, FILE_CURRENT);
}

void ahead_end_looks(int)
{
    input_kind = Ahead::NONE;
}

void ahead_forget(int handle)
{
    ahead_end_looks(handle);
}

long platform_read(int handle, void *area, std::size_t size)
{
    if (handle == STANDARD_INPUT)
        end_messages();
    HANDLE system = system_handle(handle);
    if (system == INVALID_HANDLE_VALUE)
        return -1;
    return read_system(system, area, size, false);
}
