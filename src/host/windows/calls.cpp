// The calls of the Windows host over Win32: the handle table, opening,
// reading, writing, moving, the kinds of handle, commit and close. With the
// other files of this folder (the arguments and names, the console, the end
// and its console control, what standard input's read-ahead window needs),
// the only code of wib on Windows that calls the system or reads
// GetLastError.
#include <cstdlib>
#include <windows.h>

#include "host/host.h"
#include "host/read_ahead.h"
#include "host/windows/host_internal.h"

// ntdll's volume query, declared as far as wib uses it: its header is the
// driver kit's, not the compiler's.
struct IoStatus {
    void *status;  // an NTSTATUS, or a pointer: as wide as a pointer
    ULONG_PTR information;
};
struct VolumeDevice {  // what FileFsDeviceInformation gives
    ULONG type;
    ULONG characteristics;
};
// The name is the system's, not in wib's style.
using QueryVolume = LONG WINAPI(HANDLE file, IoStatus *status, void *information, ULONG length, int kind);
extern "C" __declspec(dllimport) QueryVolume NtQueryVolumeInformationFile;  // NOLINT(readability-identifier-naming)

namespace {

// wib's small handles: 0, 1 and 2 are the standard handles, which the system
// keeps; an opened file gets the lowest free number from 3 on, so an open
// never gives a standard handle, even one the process was started without.
// The table holds as many as the stream layer has slots for.
constexpr int HANDLE_SLOTS = LOW_HANDLE_COUNT;
constexpr DWORD STANDARD_HANDLE_IDS[FIRST_PRIVATE_HANDLE] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};

// Everyone may read, write, rename and delete the file while wib holds it,
// so that a log can be watched and rotated.
constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The most that one system call is asked to move.
constexpr std::size_t LARGEST_TRANSFER = 0x40000000;

// The volume query's class for the device of a volume, the characteristic
// of a network file system's volume, and the type of its device.
constexpr int FS_DEVICE_INFORMATION = 4;     // FileFsDeviceInformation
constexpr ULONG REMOTE_DEVICE = 0x10;        // FILE_REMOTE_DEVICE
constexpr ULONG NETWORK_FILE_SYSTEM = 0x14;  // FILE_DEVICE_NETWORK_FILE_SYSTEM

// Disk quota errors that MinGW's headers do not name.
constexpr DWORD DISK_QUOTA_EXCEEDED = 1295;  // ERROR_DISK_QUOTA_EXCEEDED

// An offset that makes a write land at the end of the file, wherever that is
// when the system does the write.
constexpr DWORD END_OF_FILE_OFFSET = 0xFFFFFFFF;

// A handle that wib opened.
struct OpenedHandle {
    HANDLE system;       // the system's handle, or null for a free slot
    bool append_at_end;  // a disk file opened for "a": every write lands at its end
};

OpenedHandle opened[HANDLE_SLOTS];

// The size to ask of one system call for a transfer of size bytes.
DWORD clamp(std::size_t size)
{
    return static_cast<DWORD>(size < LARGEST_TRANSFER ? size : LARGEST_TRANSFER);
}

// The table's entry for a handle that wib opened; null for any other.
OpenedHandle *opened_handle(int handle)
{
    if (handle < FIRST_PRIVATE_HANDLE || handle >= HANDLE_SLOTS || opened[handle].system == nullptr)
        return nullptr;
    return &opened[handle];
}

// A file on a disk, local or remote: the only kind with data to commit.
bool is_disk(HANDLE handle)
{
    return GetFileType(handle) == FILE_TYPE_DISK;
}

// A named or an anonymous pipe: sockets, which also report the pipe type,
// are not.
bool is_system_pipe(HANDLE handle)
{
    DWORD flags;
    return GetNamedPipeInfo(handle, &flags, nullptr, nullptr, nullptr) != 0;
}

// A file on another machine: its volume's device says so. Where the volume
// cannot be asked, the file counts as local: taken for remote, a local file
// would end the input at any 0x1A in it, while taken for local, a remote one
// only has standard output buffered.
bool is_remote(HANDLE handle)
{
    IoStatus status = {};
    VolumeDevice device = {};
    if (NtQueryVolumeInformationFile(handle, &status, &device, sizeof device, FS_DEVICE_INFORMATION) < 0)
        return false;
    return (device.characteristics & REMOTE_DEVICE) != 0 || device.type == NETWORK_FILE_SYSTEM;
}

// The console refuses to be opened for reading and writing at once, as an
// append asks, and so does a named pipe that only takes writes; a device or
// a pipe has no end marks to cut, so writing alone does there, as the plain
// open does. A disk file is closed again: it is never appended to without
// the cut, and nothing is created.
HANDLE open_device_for_writing(const wchar_t *name)
{
    HANDLE device = CreateFileW(name, GENERIC_WRITE, SHARE_ALL, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (device != INVALID_HANDLE_VALUE && GetFileType(device) == FILE_TYPE_DISK) {
        CloseHandle(device);
        device = INVALID_HANDLE_VALUE;
    }
    return device;
}

// A slot for the system's handle, the lowest free from 3 on: gives the
// small handle, or -1 (the system's handle closed) where all are taken.
int take_slot(HANDLE file, bool append_at_end)
{
    for (int handle = FIRST_PRIVATE_HANDLE; handle < HANDLE_SLOTS; ++handle)
        if (opened[handle].system == nullptr) {
            opened[handle] = OpenedHandle{file, append_at_end};
            return handle;
        }
    CloseHandle(file);
    return -1;
}

// One ReadFile. Gives the count, 0 at the end of data, -1 on refusal, and
// sets *cancelled where the call was cut short and took nothing.
long read_once(HANDLE handle, void *area, std::size_t size, bool *cancelled)
{
    DWORD got = 0;
    BOOL done;
    DWORD error;
    // On a named or anonymous pipe, a read that succeeds with nothing brings
    // a writer's empty write (or message), not the end: the end is the
    // writer's going. Elsewhere it is the end: a file's, a socket's, and
    // that of a pipe the system does not keep itself (Wine's Unix pipes).
    do {
        SetLastError(ERROR_SUCCESS);
        done = ReadFile(handle, area, clamp(size), &got, nullptr);
        error = GetLastError();
    } while (done != 0 && got == 0 && size > 0 && is_system_pipe(handle));
    *cancelled = false;
    if (got > 0)
        return static_cast<long>(got);  // a part of a pipe message (ERROR_MORE_DATA) too
    // A console ends a read that Ctrl+C cut short before the handler runs,
    // at times with 0 bytes and success; wait a moment for the handler.
    if (error == ERROR_OPERATION_ABORTED) {
        *cancelled = true;
        await_interrupt_notice();
        return -1;
    }
    if (done != 0)
        return 0;
    // The end of a pipe is the writer's going; a file read at its end.
    if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF)
        return 0;
    return -1;
}

}  // namespace

HANDLE system_handle(int handle)
{
    if (handle >= 0 && handle < FIRST_PRIVATE_HANDLE) {
        HANDLE standard = GetStdHandle(STANDARD_HANDLE_IDS[handle]);
        return standard == nullptr ? INVALID_HANDLE_VALUE : standard;
    }
    const OpenedHandle *slot = opened_handle(handle);
    return slot != nullptr ? slot->system : INVALID_HANDLE_VALUE;
}

long read_system(HANDLE handle, void *area, std::size_t size, bool known)
{
    for (;;) {
        bool cancelled;
        const long got = read_once(handle, area, size, &cancelled);
        if (!cancelled)
            return got;
        if (!known && host_end_requested())
            return 0;  // asked to end: the end of data, with the window whole
    }
}

void host_start()
{
    // A missing floppy or a crash must not wait for someone to click a box.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    watch_console_control();
}

int platform_open(const char *name, OpenRequest request)
{
    wchar_t *wide = wide_name(name);
    if (wide == nullptr)
        return -1;
    DWORD access = 0;
    switch (request.access) {
    case Access::READING: access = GENERIC_READ; break;
    case Access::WRITING: access = GENERIC_WRITE; break;
    case Access::READING_WRITING: access = GENERIC_READ | GENERIC_WRITE; break;
    }
    const DWORD disposition = request.replace ? CREATE_ALWAYS : OPEN_ALWAYS;
    HANDLE file = CreateFileW(wide, access, SHARE_ALL, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE && request.access == Access::READING_WRITING)
        file = open_device_for_writing(wide);
    std::free(wide);
    if (file == INVALID_HANDLE_VALUE)
        return -1;
    // Appending: one handle that may read, move and set the size, for the
    // cut of the trailing end marks, whose writes all go at the end-of-file
    // offset. The system then finds the end as it writes, so two appenders
    // never write over each other's pieces, as a handle opened for
    // appending alone would do; a second handle or a reopen by name could
    // meet another file after a rename. The stream layer's move to the end
    // before each write changes nothing.
    return take_slot(file, request.append && is_disk(file));
}

int platform_duplicate(int handle)
{
    HANDLE system = system_handle(handle);
    HANDLE copy = nullptr;
    if (system == INVALID_HANDLE_VALUE ||
        DuplicateHandle(GetCurrentProcess(), system, GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS) == 0)
        return -1;
    const OpenedHandle *slot = opened_handle(handle);
    return take_slot(copy, slot != nullptr && slot->append_at_end);
}

// The same volume and file index.
bool platform_same_file(int handle, int other)
{
    BY_HANDLE_FILE_INFORMATION one;
    BY_HANDLE_FILE_INFORMATION two;
    HANDLE first = system_handle(handle);
    HANDLE second = system_handle(other);
    return first != INVALID_HANDLE_VALUE && second != INVALID_HANDLE_VALUE && is_disk(first) && is_disk(second) &&
           GetFileInformationByHandle(first, &one) != 0 && GetFileInformationByHandle(second, &two) != 0 &&
           one.dwVolumeSerialNumber == two.dwVolumeSerialNumber && one.nFileIndexHigh == two.nFileIndexHigh &&
           one.nFileIndexLow == two.nFileIndexLow;
}

// After a console interrupt the piece in hand still goes to both outputs;
// a write that has to wait is cut short and gives what was taken before.
long host_write(int handle, const void *data, std::size_t count)
{
    HANDLE system = system_handle(handle);
    if (system == INVALID_HANDLE_VALUE)
        return -1;
    const auto *bytes = static_cast<const unsigned char *>(data);
    if (shows_messages(handle, system))
        return write_console_text(system, bytes, count);
    const OpenedHandle *slot = opened_handle(handle);
    OVERLAPPED at_end = {};
    at_end.Offset = END_OF_FILE_OFFSET;
    at_end.OffsetHigh = END_OF_FILE_OFFSET;
    std::size_t taken = 0;
    while (taken < count) {
        DWORD wrote = 0;
        OVERLAPPED *where = slot != nullptr && slot->append_at_end ? &at_end : nullptr;
        if (WriteFile(system, bytes + taken, clamp(count - taken), &wrote, where) == 0) {
            const DWORD error = GetLastError();
            // A full disk or a spent quota: no room for more.
            if (error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL || error == DISK_QUOTA_EXCEEDED ||
                error == ERROR_NOT_ENOUGH_QUOTA)
                return static_cast<long>(taken + wrote);
            if (error == ERROR_OPERATION_ABORTED && taken + wrote > 0)
                return static_cast<long>(taken + wrote);
            // A pipe whose reader went (ERROR_NO_DATA, ERROR_BROKEN_PIPE), and the rest.
            return -1;
        }
        if (wrote == 0)
            break;
        taken += wrote;
    }
    return static_cast<long>(taken);
}

std::int64_t platform_seek(int handle, std::int64_t distance, Origin from)
{
    HANDLE system = system_handle(handle);
    // A pipe has no position; the system would keep one all the same.
    if (system == INVALID_HANDLE_VALUE || GetFileType(system) == FILE_TYPE_PIPE)
        return -1;
    const DWORD method = from == Origin::START ? FILE_BEGIN : from == Origin::CURRENT ? FILE_CURRENT : FILE_END;
    LARGE_INTEGER move;
    move.QuadPart = distance;
    LARGE_INTEGER now;
    if (SetFilePointerEx(system, move, &now, method) == 0)
        return -1;
    return now.QuadPart;
}

int platform_set_size(int handle, std::int64_t size)
{
    HANDLE system = system_handle(handle);
    if (system == INVALID_HANDLE_VALUE)
        return -1;
    LARGE_INTEGER where;
    where.QuadPart = size;
    return SetFilePointerEx(system, where, nullptr, FILE_BEGIN) != 0 && SetEndOfFile(system) != 0 ? 0 : -1;
}

HandleKind host_handle_kind(int handle)
{
    HANDLE system = system_handle(handle);
    if (system == INVALID_HANDLE_VALUE)
        return HandleKind::UNKNOWN;
    switch (GetFileType(system)) {
    case FILE_TYPE_DISK: return is_remote(system) ? HandleKind::REMOTE_FILE : HandleKind::LOCAL_FILE;
    case FILE_TYPE_CHAR: return HandleKind::DEVICE;  // console, NUL, COM ports
    case FILE_TYPE_PIPE: return HandleKind::PIPE;    // anonymous and named pipes, and sockets
    default: return HandleKind::UNKNOWN;
    }
}

int host_commit(int handle)
{
    HANDLE system = system_handle(handle);
    if (system == INVALID_HANDLE_VALUE)
        return -1;
    // A console, a pipe or NUL has nothing to commit; on a pipe the call
    // would even wait until the reader has read everything.
    if (!is_disk(system))
        return 0;
    return FlushFileBuffers(system) != 0 ? 0 : -1;
}

int platform_close(int handle)
{
    HANDLE system = system_handle(handle);
    if (system == INVALID_HANDLE_VALUE)
        return -1;
    if (OpenedHandle *slot = opened_handle(handle))
        *slot = OpenedHandle{};
    return CloseHandle(system) != 0 ? 0 : -1;
}

int host_set_handle_limit(int)
{
    return 0;  // Windows sets no limit of the kind
}

ProcessorMode host_processor_mode()
{
    return ProcessorMode::PROTECTED;
}
