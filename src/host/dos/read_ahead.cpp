// What DOS gives standard input's read-ahead window (see host/read_ahead.h):
// a redirected local file is read ahead 8 KiB at a time and moved back with
// a seek. DOS has no pipes (COMMAND.COM's are temporary files, read ahead
// like any other), and a device is read as asked, so that a read never
// waits for more than was asked of it.
#include <cstdlib>

#include "host/dos/host_internal.h"
#include "host/host.h"
#include "host/read_ahead.h"

namespace {

// A read costs DOS about as much as several pieces' writes: the stream
// layer's blocks of 512 bytes are served from reads of this size.
constexpr std::size_t WINDOW_SIZE = 8192;

constexpr std::uint32_t READ = 0x3F;  // the INT 21h function, in AH

// From the DOS heap while standard input is read ahead, so that a device
// leaves the memory to the rest.
unsigned char *room_bytes = nullptr;

}  // namespace

Ahead ahead_kind(int handle, WindowRoom *room, bool messages_only)
{
    *room = WindowRoom{nullptr, 0, nullptr, 0};
    // DOS has no messages: the build that reads one byte at a time reads as asked.
    if (messages_only || host_handle_kind(handle) != HandleKind::LOCAL_FILE ||
        platform_seek(handle, 0, Origin::CURRENT) < 0)
        return Ahead::NONE;
    room_bytes = static_cast<unsigned char *>(std::malloc(WINDOW_SIZE));
    if (room_bytes == nullptr)
        return Ahead::NONE;
    *room = WindowRoom{room_bytes, WINDOW_SIZE, nullptr, 0};
    return Ahead::FILE;
}

Seen ahead_look(int handle, unsigned char *area, std::size_t size, bool)
{
    return seen_from_count(platform_read(handle, area, size));
}

long ahead_take(int, unsigned char *, std::size_t)
{
    return 0;  // nothing is peeked at on DOS
}

bool ahead_grow(WindowRoom *, std::size_t)
{
    return false;  // nor read a message at a time
}

void ahead_move_back(int handle, std::size_t count)
{
    platform_seek(handle, -static_cast<std::int64_t>(count), Origin::CURRENT);
}

void ahead_end_looks(int) {}

// The room goes only with the handle: the window may still hold bytes in it.
void ahead_forget(int)
{
    std::free(room_bytes);
    room_bytes = nullptr;
}

// One read of DOS. Ctrl+C during a read of standard input ends the input;
// any other read that it cut short is made again, since DOS did nothing of it.
long platform_read(int handle, void *area, std::size_t size)
{
    DosRegisters registers{};
    registers.ax = READ << 8;
    registers.bx = static_cast<std::uint32_t>(handle);
    registers.cx = static_cast<std::uint32_t>(size > LOW_WORD ? LOW_WORD : size);
    registers.dx = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(area));
    const DosResult result = handle == STANDARD_INPUT ? dos_call(registers) : call_whole(registers);
    if (result == DosResult::INTERRUPTED)
        return 0;
    if (result == DosResult::FAILED)
        return -1;
    return static_cast<long>(registers.ax & LOW_WORD);
}
