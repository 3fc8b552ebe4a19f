// The calls of the DOS host over INT 21h: opening, writing, moving, the
// size, the kinds of handle, commit, close and the handle limit, with a Fail
// that the INT 24h handler answered turned into a refusal. With the other
// files of this folder (the one way into DOS and its handlers, the devices'
// mode, the end, the arguments, what standard input's read-ahead window
// needs) the only code of the DOS build that asks DOS for anything but the
// start-up's own calls.
#include "host/dos/host_internal.h"
#include "host/host.h"
#include "host/read_ahead.h"

// DOS checks for Ctrl+C before it does anything: a call that it cut short did nothing.
DosResult call_whole(DosRegisters &registers)
{
    const DosRegisters asked = registers;
    DosResult result;
    while ((result = dos_call(registers)) == DosResult::INTERRUPTED)
        registers = asked;
    return result;
}

namespace {

// INT 21h functions, in AH (or, where said, the whole of AX).
enum DosFunction : std::uint32_t {
    DISK_RESET = 0x0D,
    DOS_VERSION = 0x30,
    CREATE = 0x3C,
    OPEN = 0x3D,
    CLOSE = 0x3E,
    WRITE = 0x40,
    SEEK = 0x42,  // AL: from the start (0), the position (1), the end (2)
    DUPLICATE = 0x45,
    IOCTL_GET_INFO = 0x4400,  // AX: device information of a handle
    SET_HANDLE_COUNT = 0x67,
    COMMIT = 0x68,
    EXTENDED_OPEN = 0x6C00,  // AX
};

// Open modes: the access, and sharing that denies others nothing (heeded
// where SHARE is loaded).
constexpr std::uint32_t ACCESS_WRITE = 0x01;
constexpr std::uint32_t ACCESS_READ_WRITE = 0x02;
constexpr std::uint32_t DENY_NONE = 0x40;
constexpr std::uint32_t ORDINARY_FILE = 0x00;  // attribute of a created file
// What the extended open does: with a file that exists (low nibble), with
// one that does not (high nibble).
constexpr std::uint32_t OPEN_EXISTING = 0x01;
constexpr std::uint32_t REPLACE_EXISTING = 0x02;
constexpr std::uint32_t CREATE_MISSING = 0x10;
constexpr unsigned EXTENDED_OPEN_VERSION = 4;  // the first DOS with it

constexpr std::uint32_t ERROR_INVALID_FUNCTION = 0x01;
constexpr std::uint32_t ERROR_FILE_NOT_FOUND = 0x02;

constexpr std::uint32_t INFO_REMOTE = 0x8000;  // of a file: on a network drive
constexpr std::uint32_t INFO_DRIVE = 0x003F;   // of a file: its drive, 0 for A:

constexpr int STANDARD_OUTPUT = 1;
// DOS's own fact, not the stream layer's count: the table in every
// program's PSP holds 20 handles, and a limit above it needs function 67h.
constexpr int DEFAULT_HANDLES = 20;
constexpr int HANDLE_LIMIT = 256;  // DOS's handles are bytes

unsigned dos_major = 0;

// A handle that a write filled: DOS took less than it was handed.
bool full[HANDLE_LIMIT];

bool valid(int handle)
{
    return handle >= 0 && handle < HANDLE_LIMIT;
}

std::uint32_t address(const void *pointer)
{
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(pointer));
}

// The drives for which the INT 24h handler answered Fail during the run, a
// bit each (A: is bit 0). What DOS could not write there is lost and may be
// a file's (FreeDOS holds a file's sectors in its buffers and meets the
// error later, during any handle's call), so a file that the run opened
// there is refused from then on; standard input and output, which the run
// was handed, only where Fail was answered during their own call.
std::uint32_t failed_drives = 0;
constexpr std::uint32_t DRIVE_BIT = 0x1F;  // a drive's bit in failed_drives: A: to Z: and a few more
bool opened[HANDLE_LIMIT];                 // a handle that host_open gave

// Whether the INT 24h handler answered Fail, since critical_failed was
// cleared (or before, for a file the run opened), for what the handle of
// that device information writes to: its drive, or a device. A Fail for
// another drive leaves the handle sound: FreeDOS may have met it while it
// sought a buffer for this one.
bool failed_for(int handle, long info)
{
    bool device_failed = false;
    std::uint32_t drives_failed = 0;
    if (critical_failed) {
        critical_failed = false;
        const std::uint32_t seen = critical_drives;
        device_failed = (seen & CRITICAL_DEVICE) != 0;
        drives_failed = seen & ~CRITICAL_DEVICE;
        failed_drives |= drives_failed;
    }
    if (info < 0)
        return true;
    const auto bits = static_cast<std::uint32_t>(info);
    if ((bits & INFO_DEVICE) != 0)
        return device_failed;
    const std::uint32_t refusing = valid(handle) && opened[handle] ? failed_drives : drives_failed;
    return (refusing & 1U << (bits & INFO_DRIVE & DRIVE_BIT)) != 0;
}

// Whether the call just made, on the handle, met a Fail that refuses it.
bool refused_by_failure(int handle)
{
    return (critical_failed || failed_drives != 0) && failed_for(handle, device_info(handle));
}

// Opens with the mode on a DOS without the extended open; gives the handle or -1.
int open_plain(const char *name, std::uint32_t mode)
{
    DosRegisters registers{};
    registers.ax = OPEN << 8 | mode;
    registers.dx = address(name);
    if (call_whole(registers) != DosResult::DONE)
        return registers.ax == ERROR_FILE_NOT_FOUND ? -2 : -1;
    return static_cast<int>(registers.ax & LOW_WORD);
}

// Creates the file, or empties it; the handle it gives is closed again, since
// its sharing cannot be chosen.
bool create_plain(const char *name)
{
    DosRegisters registers{};
    registers.ax = CREATE << 8;
    registers.cx = ORDINARY_FILE;
    registers.dx = address(name);
    if (call_whole(registers) != DosResult::DONE)
        return false;
    registers.bx = registers.ax & LOW_WORD;
    registers.ax = CLOSE << 8;
    call_whole(registers);
    return true;
}

}  // namespace

long device_info(int handle)
{
    DosRegisters registers{};
    registers.ax = IOCTL_GET_INFO;
    registers.bx = static_cast<std::uint32_t>(handle);
    if (call_whole(registers) != DosResult::DONE)
        return -1;
    return static_cast<long>(registers.dx & LOW_WORD);
}

void host_start()
{
    DosRegisters registers{};
    registers.ax = DOS_VERSION << 8;
    call_whole(registers);
    dos_major = registers.ax & 0xFF;
    install_break_handlers();
    make_raw(STANDARD_INPUT);
    make_raw(STANDARD_OUTPUT);
}

// The name goes to DOS as given: DOS folds its case, and what it does with
// a name longer than 8.3 is its own rule.
int platform_open(const char *name, OpenRequest request)
{
    const std::uint32_t mode = (request.access == Access::WRITING ? ACCESS_WRITE : ACCESS_READ_WRITE) | DENY_NONE;
    critical_failed = false;
    int handle;
    if (dos_major >= EXTENDED_OPEN_VERSION) {
        DosRegisters registers{};
        registers.ax = EXTENDED_OPEN;
        registers.bx = mode;
        registers.cx = ORDINARY_FILE;
        registers.dx = (request.replace ? REPLACE_EXISTING : OPEN_EXISTING) | CREATE_MISSING;
        registers.si = address(name);
        if (call_whole(registers) != DosResult::DONE)
            return -1;
        handle = static_cast<int>(registers.ax & LOW_WORD);
    } else {
        if (request.replace && !create_plain(name))
            return -1;
        handle = open_plain(name, mode);
        if (handle == -2 && create_plain(name))
            handle = open_plain(name, mode);
        if (handle < 0)
            return -1;
    }
    // An open that DOS gave after a Fail on the file's drive (a replaced
    // file's directory entry that could not be written) is refused.
    if (valid(handle))
        opened[handle] = true;
    if (refused_by_failure(handle)) {
        if (valid(handle))
            opened[handle] = false;
        DosRegisters registers{};
        registers.ax = CLOSE << 8;
        registers.bx = static_cast<std::uint32_t>(handle);
        call_whole(registers);
        return -1;
    }
    if (valid(handle))
        full[handle] = false;
    make_raw(handle);
    return handle;
}

// DOS gives the copy the lowest free handle; it takes over the mode that
// the run gave the device and the handle's records, so that the close of
// the first leaves them.
int platform_duplicate(int handle)
{
    DosRegisters registers{};
    registers.ax = DUPLICATE << 8;
    registers.bx = static_cast<std::uint32_t>(handle);
    if (call_whole(registers) != DosResult::DONE)
        return -1;
    const auto copy = static_cast<int>(registers.ax & LOW_WORD);
    if (valid(copy) && valid(handle)) {
        opened[copy] = opened[handle];
        full[copy] = full[handle];
    }
    move_mode(handle, copy);
    return copy;
}

// DOS tells nothing of the file behind a handle but its drive.
bool platform_same_file(int, int)
{
    return false;
}

namespace {

// The registers of a write of size bytes from bytes.
DosRegisters write_request(int handle, const unsigned char *bytes, std::size_t size)
{
    return DosRegisters{
        WRITE << 8, static_cast<std::uint32_t>(handle), static_cast<std::uint32_t>(size), address(bytes), 0, 0};
}

// One write, with the INT 24h handler's record cleared first.
DosResult write_once(DosRegisters &registers)
{
    critical_failed = false;
    return dos_call(registers);
}

// The rest of a write whose first call, with the result and the registers
// it gave, did not take everything, or met Ctrl+C or a Fail. Out of line:
// nearly every write takes all at once.
[[gnu::noinline]] long finish_write(int handle, const unsigned char *bytes, std::size_t count, DosResult result,
                                    DosRegisters registers)
{
    const std::size_t limit = count > LOW_WORD ? LOW_WORD : count;
    std::size_t done = 0;
    bool reset = false;
    for (;;) {
        while (result == DosResult::INTERRUPTED) {
            // On a device Ctrl+C may come halfway: what was shown stays shown.
            if (host_handle_kind(handle) == HandleKind::DEVICE)
                return done > 0 ? static_cast<long>(done) : -1;
            registers = write_request(handle, bytes + done, limit - done);
            result = dos_call(registers);
        }
        const bool met_failure = critical_failed;
        if (refused_by_failure(handle) || result == DosResult::FAILED)  // the Fail noted either way
            return -1;
        const std::size_t taken = registers.ax & LOW_WORD;
        done += taken;
        if (met_failure && done < limit && !reset) {
            DosRegisters disk_reset{};
            disk_reset.ax = DISK_RESET << 8;
            call_whole(disk_reset);
            // The reset writes every drive's waiting sectors, the handle's own
            // among them: a Fail there refuses the write as any other does.
            if (refused_by_failure(handle))
                return -1;
            reset = true;
        } else if (taken == 0 || done >= limit) {
            break;
        }
        registers = write_request(handle, bytes + done, limit - done);
        result = write_once(registers);
    }
    if (done < limit && valid(handle))
        full[handle] = true;
    return static_cast<long>(done);
}

}  // namespace

// A write during which the INT 24h handler answered Fail for the handle's
// drive is refused, whatever count DOS gives (FreeDOS gives a short one).
// Any other short count is offered again: DOS may take part of a write for
// want of a free buffer, and where its buffers hold another drive's sectors
// that it could not write (a Fail met during this write), a disk reset
// gives them up first. A take of 0 has filled the medium. DOS may take a
// byte or so of a later write all the same (DOSBox does, every other
// write), which would put stray bytes after the gap: the handle takes
// nothing more.
long host_write(int handle, const void *data, std::size_t count)
{
    if (valid(handle) && full[handle])
        return 0;
    const auto *bytes = static_cast<const unsigned char *>(data);
    DosRegisters registers = write_request(handle, bytes, count > LOW_WORD ? LOW_WORD : count);
    const DosResult result = write_once(registers);
    // Taken whole, with no Fail met in the run: nothing more to tell.
    if (result == DosResult::DONE && !critical_failed && failed_drives == 0 && (registers.ax & LOW_WORD) == count)
        return static_cast<long>(count);
    return finish_write(handle, bytes, count, result, registers);
}

// The move's origin goes to DOS as AL, as it is.
static_assert(static_cast<int>(Origin::START) == 0 && static_cast<int>(Origin::CURRENT) == 1 &&
              static_cast<int>(Origin::END) == 2);

std::int64_t platform_seek(int handle, std::int64_t distance, Origin from)
{
    const auto offset = static_cast<std::uint32_t>(distance);
    DosRegisters registers{};
    registers.ax = SEEK << 8 | static_cast<std::uint32_t>(from);
    registers.bx = static_cast<std::uint32_t>(handle);
    registers.cx = offset >> 16;
    registers.dx = offset & LOW_WORD;
    if (call_whole(registers) != DosResult::DONE)
        return -1;
    return static_cast<std::int64_t>((registers.dx & LOW_WORD) << 16 | (registers.ax & LOW_WORD));
}

// DOS sets a file's size with a write of no bytes at the position.
int platform_set_size(int handle, std::int64_t size)
{
    if (size < 0 || platform_seek(handle, size, Origin::START) != size)
        return -1;
    DosRegisters registers{};
    registers.ax = WRITE << 8;
    registers.bx = static_cast<std::uint32_t>(handle);
    critical_failed = false;
    const DosResult result = call_whole(registers);
    const bool refused = refused_by_failure(handle);
    return result == DosResult::DONE && !refused ? 0 : -1;
}

// DOS has no pipes: COMMAND.COM's are files in its temporary folder, local
// files like any other.
HandleKind host_handle_kind(int handle)
{
    const long info = device_info(handle);
    if (info < 0)
        return HandleKind::UNKNOWN;
    if ((static_cast<std::uint32_t>(info) & INFO_DEVICE) != 0)
        return HandleKind::DEVICE;
    return (static_cast<std::uint32_t>(info) & INFO_REMOTE) != 0 ? HandleKind::REMOTE_FILE : HandleKind::LOCAL_FILE;
}

int host_commit(int handle)
{
    if (host_handle_kind(handle) == HandleKind::DEVICE)
        return 0;
    DosRegisters registers{};
    registers.ax = COMMIT << 8;
    registers.bx = static_cast<std::uint32_t>(handle);
    if (call_whole(registers) == DosResult::DONE)
        return 0;
    return registers.ax == ERROR_INVALID_FUNCTION ? 0 : -1;  // a DOS before 3.3 has no commit
}

// A close makes DOS write what its buffers hold of the file and its
// directory entry (size and time), so a closed file is on the disk whole.
int platform_close(int handle)
{
    restore_mode(handle);
    const long info = device_info(handle);  // the handle's drive, which the close writes to
    DosRegisters registers{};
    registers.ax = CLOSE << 8;
    registers.bx = static_cast<std::uint32_t>(handle);
    if (valid(handle))
        full[handle] = false;
    critical_failed = false;
    const DosResult result = call_whole(registers);
    const bool refused = (critical_failed || failed_drives != 0) && failed_for(handle, info);
    if (valid(handle))
        opened[handle] = false;
    return result == DosResult::DONE && !refused ? 0 : -1;
}

int host_set_handle_limit(int count)
{
    if (count <= DEFAULT_HANDLES)
        return 0;
    DosRegisters registers{};
    registers.ax = SET_HANDLE_COUNT << 8;
    registers.bx = static_cast<std::uint32_t>(count);
    return call_whole(registers) == DosResult::DONE ? 0 : -1;
}

ProcessorMode host_processor_mode()
{
    return ProcessorMode::REAL;
}
