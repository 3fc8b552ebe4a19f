// The host over Win32. This is the only code of wib on Windows that calls the
// system or reads GetLastError.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <windows.h>

#include <shellapi.h>  // after windows.h, which it needs

#include "host/host.h"
#include "host/windows/host_internal.h"

namespace {

// wib's small handles: 0, 1 and 2 are the standard handles, which the system
// keeps; an opened file gets the lowest free number from 3 on. The stream
// layer keeps its handle information in a table of this many slots.
constexpr int HANDLE_SLOTS = 20;
constexpr int FIRST_PRIVATE_HANDLE = 3;
constexpr DWORD STANDARD_HANDLE_IDS[FIRST_PRIVATE_HANDLE] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};

// Everyone may read, write, rename and delete the file while wib holds it,
// so that a log can be watched and rotated.
constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The most that one system call is asked to move.
constexpr std::size_t LARGEST_TRANSFER = 0x40000000;

// Disk quota errors that MinGW's headers do not name.
constexpr DWORD DISK_QUOTA_EXCEEDED = 1295;  // ERROR_DISK_QUOTA_EXCEEDED

// An offset that makes a write land at the end of the file, wherever that is
// when the system does the write.
constexpr DWORD END_OF_FILE_OFFSET = 0xFFFFFFFF;

// How long a read that the console cut short waits for the control handler
// to say why: the console ends such a read before it runs the handler.
constexpr DWORD INTERRUPT_NOTICE_MS = 100;

// The control handler cancels the main thread's blocking call this often, for
// at most this many rounds, then leaves the end to the system's default.
constexpr DWORD CANCEL_INTERVAL_MS = 20;
constexpr int CANCEL_ROUNDS = 100;

// Longest path that GetFinalPathNameByHandleW gives, in UTF-16 units.
constexpr DWORD LONGEST_PATH = 32768;

// Bytes converted per WriteConsoleW call.
constexpr std::size_t CONSOLE_SLICE = 1024;
constexpr std::size_t LONGEST_UTF8_SEQUENCE = 4;

// A handle that wib opened.
struct OpenedHandle {
    HANDLE system;       // the system's handle, or null for a free slot
    bool append_at_end;  // a disk file opened for "a": every write lands at its end
};

OpenedHandle opened[HANDLE_SLOTS];

// Standard output on a console shows wib's messages as UTF-8 text until
// standard input is first read; see host_write.
bool messages_only = true;
unsigned char console_tail[LONGEST_UTF8_SEQUENCE];  // an unfinished UTF-8 sequence of the last write
std::size_t console_tail_length = 0;

// The console control handler's side of an interrupt.
std::atomic<bool> interrupt_requested{false};
HANDLE interrupt_event = nullptr;  // set with interrupt_requested, for reads the console ended first
HANDLE main_thread = nullptr;      // whose blocking call the handler cancels
SRWLOCK cancel_lock = SRWLOCK_INIT;
bool settling = false;  // under cancel_lock: the main thread is on its way out, cancel nothing more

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

// A console's screen buffer (or its input).
bool is_console(HANDLE handle)
{
    DWORD mode;
    return GetConsoleMode(handle, &mode) != 0;
}

// A named or an anonymous pipe: sockets, which also report the pipe type,
// are not.
bool is_system_pipe(HANDLE handle)
{
    DWORD flags;
    return GetNamedPipeInfo(handle, &flags, nullptr, nullptr, nullptr) != 0;
}

// A file on another machine: the redirector answers the remote-protocol
// query; otherwise the final path tells (a UNC path, or a drive letter that
// the system calls remote). Unknown counts as remote: not worth the risk of
// buffering.
bool is_remote(HANDLE handle)
{
    FILE_REMOTE_PROTOCOL_INFO protocol;
    if (GetFileInformationByHandleEx(handle, FileRemoteProtocolInfo, &protocol, sizeof protocol) != 0)
        return true;
    static wchar_t path[LONGEST_PATH];
    const DWORD length = GetFinalPathNameByHandleW(handle, path, LONGEST_PATH, VOLUME_NAME_DOS);
    if (length == 0 || length >= LONGEST_PATH)
        return true;
    constexpr wchar_t UNC_PREFIX[] = L"\\\\?\\UNC\\";
    constexpr wchar_t LOCAL_PREFIX[] = L"\\\\?\\";
    constexpr std::size_t UNC_LENGTH = sizeof UNC_PREFIX / sizeof UNC_PREFIX[0] - 1;
    constexpr std::size_t LOCAL_LENGTH = sizeof LOCAL_PREFIX / sizeof LOCAL_PREFIX[0] - 1;
    if (std::wcsncmp(path, UNC_PREFIX, UNC_LENGTH) == 0)
        return true;
    const wchar_t *drive = std::wcsncmp(path, LOCAL_PREFIX, LOCAL_LENGTH) == 0 ? path + LOCAL_LENGTH : path;
    if (drive[0] == L'\0' || drive[1] != L':')
        return true;
    const wchar_t root[] = {drive[0], L':', L'\\', L'\0'};
    return GetDriveTypeW(root) == DRIVE_REMOTE;
}

// UTF-16 surrogates: a high one and a low one make a pair.
constexpr unsigned FIRST_HIGH_SURROGATE = 0xD800;
constexpr unsigned FIRST_LOW_SURROGATE = 0xDC00;
constexpr unsigned PAST_SURROGATES = 0xE000;
constexpr unsigned FIRST_PAIRED_CODE = 0x10000;
constexpr unsigned SURROGATE_BITS = 10;
constexpr unsigned LAST_CODE = 0x10FFFF;
// UTF-8: the lead byte's marker and the continuation bytes' six bits.
constexpr unsigned CONTINUATION_BITS = 6;
constexpr unsigned CONTINUATION_MARK = 0x80;
constexpr unsigned CONTINUATION_VALUE = 0x3F;
constexpr unsigned TWO_BYTE_LEAD = 0xC0, THREE_BYTE_LEAD = 0xE0, FOUR_BYTE_LEAD = 0xF0;
constexpr unsigned PAST_ONE_BYTE = 0x80, PAST_TWO_BYTES = 0x800;

// A UTF-8 lead byte: the bits that tell its kind, how many continuations
// follow it, and the smallest code that needs them (anything below is a
// second spelling).
struct Lead {
    unsigned mask;           // the bits that tell the kind
    unsigned value;          // what they are for this kind
    unsigned continuations;  // bytes that follow
    unsigned least;          // smallest code of this length
};
constexpr Lead LEADS[] = {
    {0x80, 0x00, 0, 0},
    {0xE0, TWO_BYTE_LEAD, 1, PAST_ONE_BYTE},
    {0xF0, THREE_BYTE_LEAD, 2, PAST_TWO_BYTES},
    {0xF8, FOUR_BYTE_LEAD, 3, FIRST_PAIRED_CODE},
};

// The lead byte's kind, or null for a continuation or a byte UTF-8 never has.
const Lead *lead_of(unsigned char byte)
{
    for (const Lead &lead : LEADS)
        if ((byte & lead.mask) == lead.value)
            return &lead;
    return nullptr;
}

// The first unit of a surrogate pair.
bool is_high_surrogate(unsigned unit)
{
    return unit >= FIRST_HIGH_SURROGATE && unit < FIRST_LOW_SURROGATE;
}

// The second unit of a surrogate pair.
bool is_low_surrogate(unsigned unit)
{
    return unit >= FIRST_LOW_SURROGATE && unit < PAST_SURROGATES;
}

// The UTF-8 form of a UTF-16 argument, in memory of its own; null when
// memory ran out. Never a '?' for a character. A surrogate without its pair,
// which NTFS names allow and UTF-8 cannot carry, gets the three bytes that
// its code would have, so that host_open finds the same name again.
char *generalised_utf8(const wchar_t *argument)
{
    const std::size_t units = std::wcslen(argument);
    auto *text = static_cast<char *>(std::malloc(units * 3 + 1));  // at most three bytes per unit
    if (text == nullptr)
        return nullptr;
    auto *out = reinterpret_cast<unsigned char *>(text);
    for (std::size_t i = 0; i < units; ++i) {
        unsigned code = argument[i];
        if (is_high_surrogate(code) && i + 1 < units && is_low_surrogate(argument[i + 1])) {
            code = FIRST_PAIRED_CODE + ((code - FIRST_HIGH_SURROGATE) << SURROGATE_BITS) +
                   (argument[i + 1] - FIRST_LOW_SURROGATE);
            ++i;
        }
        const Lead *lead = LEADS;  // the longest kind whose smallest code this reaches
        for (const Lead &kind : LEADS)
            if (code >= kind.least)
                lead = &kind;
        unsigned continuations = lead->continuations;
        *out++ = static_cast<unsigned char>(lead->value | code >> (continuations * CONTINUATION_BITS));
        while (continuations-- > 0)
            *out++ = static_cast<unsigned char>(CONTINUATION_MARK |
                                                (code >> (continuations * CONTINUATION_BITS) & CONTINUATION_VALUE));
    }
    *out = '\0';
    return text;
}

// The UTF-16 form of what generalised_utf8 makes, lone surrogates included,
// into wide (room for one unit per byte and the NUL); false for bytes that
// no name can have given.
bool decode_generalised_utf8(const unsigned char *name, wchar_t *wide)
{
    while (*name != '\0') {
        const Lead *lead = lead_of(*name);
        if (lead == nullptr)
            return false;
        unsigned code = *name++ & ~lead->mask;
        for (unsigned i = 0; i < lead->continuations; ++i, ++name) {
            if ((*name & ~CONTINUATION_VALUE) != CONTINUATION_MARK)
                return false;  // the NUL at the end included
            code = code << CONTINUATION_BITS | (*name & CONTINUATION_VALUE);
        }
        if (code < lead->least || code > LAST_CODE)
            return false;
        if (code >= FIRST_PAIRED_CODE) {
            code -= FIRST_PAIRED_CODE;
            *wide++ = static_cast<wchar_t>(FIRST_HIGH_SURROGATE + (code >> SURROGATE_BITS));
            *wide++ = static_cast<wchar_t>(FIRST_LOW_SURROGATE + (code & ((1U << SURROGATE_BITS) - 1)));
        } else {
            *wide++ = static_cast<wchar_t>(code);
        }
    }
    *wide = L'\0';
    return true;
}

// The UTF-16 form of a UTF-8 name, in memory of its own; null when the bytes
// cannot be a name (not UTF-8, nor a lone surrogate in UTF-8's form).
wchar_t *wide_name(const char *name)
{
    auto *wide =
        static_cast<wchar_t *>(std::malloc((std::strlen(name) + 1) * sizeof(wchar_t)));  // a unit a byte at most
    if (wide != nullptr && !decode_generalised_utf8(reinterpret_cast<const unsigned char *>(name), wide)) {
        std::free(wide);
        wide = nullptr;
    }
    return wide;
}

// Bytes at the end of the text that begin a UTF-8 sequence it does not finish.
std::size_t unfinished_sequence(const unsigned char *text, std::size_t length)
{
    for (std::size_t back = 1; back <= length && back < LONGEST_UTF8_SEQUENCE; ++back) {
        if ((text[length - back] & ~CONTINUATION_VALUE) == CONTINUATION_MARK)
            continue;
        const Lead *lead = lead_of(text[length - back]);
        return lead != nullptr && lead->continuations >= back ? back : 0;
    }
    return 0;
}

// Shows UTF-8 bytes on the console as the characters they stand for; gives
// false when the console refuses them.
bool show_utf8(HANDLE console, const unsigned char *text, std::size_t length)
{
    wchar_t wide[CONSOLE_SLICE];
    const int units = MultiByteToWideChar(CP_UTF8, 0, reinterpret_cast<const char *>(text), static_cast<int>(length),
                                          wide, static_cast<int>(CONSOLE_SLICE));
    for (int done = 0; done < units;) {
        DWORD written = 0;
        if (WriteConsoleW(console, wide + done, static_cast<DWORD>(units - done), &written, nullptr) == 0 ||
            written == 0)
            return false;
        done += static_cast<int>(written);
    }
    return true;
}

// Writes to the console as text: a sequence cut by the end of one write is
// finished by the next.
long write_console_text(HANDLE console, const unsigned char *data, std::size_t count)
{
    unsigned char slice[CONSOLE_SLICE + LONGEST_UTF8_SEQUENCE];
    std::size_t at = 0;
    while (at < count) {
        std::size_t length = console_tail_length;
        std::memcpy(slice, console_tail, length);
        const std::size_t more = count - at < CONSOLE_SLICE - length ? count - at : CONSOLE_SLICE - length;
        std::memcpy(slice + length, data + at, more);
        length += more;
        at += more;
        console_tail_length = unfinished_sequence(slice, length);
        length -= console_tail_length;
        std::memcpy(console_tail, slice + length, console_tail_length);
        if (!show_utf8(console, slice, length))
            return -1;
    }
    return static_cast<long>(count);
}

// What a cut sequence left at the end is shown as it is.
void finish_console_text()
{
    if (console_tail_length > 0) {
        show_utf8(system_handle(STANDARD_OUTPUT), console_tail, console_tail_length);
        console_tail_length = 0;
    }
}

// From here on the main thread makes no call that the control handler should
// cut short: it is on its way out.
void stop_cancelling()
{
    AcquireSRWLockExclusive(&cancel_lock);
    settling = true;
    ReleaseSRWLockExclusive(&cancel_lock);
}

// Runs on a thread of its own. It must not touch the window: it only asks the
// main thread to end and cuts short the blocking read or write that keeps it
// from a safe point. A call may begin just after a cancel, so cancels go on
// until the main thread has ended the process; a main thread that never gets
// there is left to the system's default end.
BOOL WINAPI on_console_control(DWORD event)
{
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT)
        return FALSE;
    interrupt_requested.store(true);
    SetEvent(interrupt_event);
    for (int round = 0; round < CANCEL_ROUNDS; ++round) {
        AcquireSRWLockExclusive(&cancel_lock);
        if (!settling)
            CancelSynchronousIo(main_thread);
        ReleaseSRWLockExclusive(&cancel_lock);
        Sleep(CANCEL_INTERVAL_MS);
    }
    return FALSE;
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
        if (!interrupt_requested.load())
            WaitForSingleObject(interrupt_event, INTERRUPT_NOTICE_MS);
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

long read_system(HANDLE handle, void *area, std::size_t size)
{
    for (;;) {
        bool cancelled;
        const long got = read_once(handle, area, size, &cancelled);
        if (!cancelled)
            return got;
        leave_if_interrupted();
    }
}

long read_known(HANDLE handle, void *area, std::size_t size)
{
    for (;;) {
        bool cancelled;
        const long got = read_once(handle, area, size, &cancelled);
        if (!cancelled)
            return got;
    }
}

void watch_console_control()
{
    interrupt_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &main_thread, 0, FALSE,
                        DUPLICATE_SAME_ACCESS) != 0 &&
        interrupt_event != nullptr)
        SetConsoleCtrlHandler(on_console_control, TRUE);
}

namespace {

// Ends the process with the status once standard input is in line with what
// was served and the console has the rest of its text.
[[noreturn]] void leave(UINT status)
{
    stop_cancelling();
    window_settle(STANDARD_INPUT);
    finish_console_text();
    ExitProcess(status);
}

}  // namespace

void leave_if_interrupted()
{
    if (interrupt_requested.load())
        leave(STATUS_CONTROL_C_EXIT);
}

char **host_arguments(int *count, char **argv)
{
    int wide_count = 0;
    LPWSTR *wide = CommandLineToArgvW(GetCommandLineW(), &wide_count);
    if (wide == nullptr)
        return argv;
    auto **arguments = static_cast<char **>(std::calloc(static_cast<std::size_t>(wide_count) + 1, sizeof(char *)));
    for (int i = 0; arguments != nullptr && i < wide_count; ++i) {
        arguments[i] = generalised_utf8(wide[i]);
        if (arguments[i] == nullptr)
            arguments = nullptr;  // kept for the program's life all the same
    }
    LocalFree(wide);
    if (arguments == nullptr)
        return argv;
    *count = wide_count;
    return arguments;
}

void host_start()
{
    // A missing floppy or a crash must not wait for someone to click a box.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    watch_console_control();
}

int host_open(const char *name, OpenRequest request)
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
    std::free(wide);
    if (file == INVALID_HANDLE_VALUE)
        return -1;
    for (int handle = FIRST_PRIVATE_HANDLE; handle < HANDLE_SLOTS; ++handle)
        if (opened[handle].system == nullptr) {
            // Appending: one handle that may read, move and set the size, for
            // the cut of the trailing end marks, whose writes all go at the
            // end-of-file offset. The system then finds the end as it writes,
            // so two appenders never write over each other's pieces, as a
            // handle opened for appending alone would do; a second handle or
            // a reopen by name could meet another file after a rename. The
            // stream layer's move to the end before each write changes
            // nothing.
            opened[handle] = OpenedHandle{file, request.append && is_disk(file)};
            return handle;
        }
    CloseHandle(file);
    return -1;
}

long host_read(int handle, void *area, std::size_t size)
{
    if (handle == STANDARD_INPUT) {
        messages_only = false;
        finish_console_text();
        leave_if_interrupted();  // a safe point: the window is whole
    }
    return window_read(handle, area, size);
}

std::size_t host_held(int handle, const unsigned char **bytes)
{
    return window_held(handle, bytes);
}

// On a console, the writes to standard output before standard input is
// first read can only be messages (the usage, a file that would not open).
// Those are shown as the UTF-8 text they are, so that a name reads as typed;
// from the first read on, the bytes go out as they are, shown as the console
// shows any program's output, a message after the copy included. Pipes and
// files always get the bytes unchanged.
// After a console interrupt the piece in hand still goes to both outputs,
// unless a write of it has to wait: the process ends at the next read.
long host_write(int handle, const void *data, std::size_t count)
{
    HANDLE system = system_handle(handle);
    if (system == INVALID_HANDLE_VALUE)
        return -1;
    const auto *bytes = static_cast<const unsigned char *>(data);
    if (handle == STANDARD_OUTPUT && messages_only && is_console(system))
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
            if (error == ERROR_OPERATION_ABORTED)
                leave_if_interrupted();
            // A pipe whose reader went (ERROR_NO_DATA, ERROR_BROKEN_PIPE), and the rest.
            return -1;
        }
        if (wrote == 0)
            break;
        taken += wrote;
    }
    return static_cast<long>(taken);
}

std::int64_t host_seek(int handle, std::int64_t distance, Origin from)
{
    window_settle(handle);  // a move counts from the last byte served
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

int host_set_size(int handle, std::int64_t size)
{
    HANDLE system = system_handle(handle);
    if (system == INVALID_HANDLE_VALUE)
        return -1;
    LARGE_INTEGER where;
    where.QuadPart = size;
    if (SetFilePointerEx(system, where, nullptr, FILE_BEGIN) == 0 || SetEndOfFile(system) == 0)
        return -1;
    return 0;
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

int host_close(int handle)
{
    window_close(handle);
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

bool host_end_requested()
{
    return interrupt_requested.load();
}

void host_exit(int status)
{
    leave_if_interrupted();
    // What standard input's window saw but did not serve stays for the next reader.
    leave(static_cast<UINT>(status));
}

ProcessorMode host_processor_mode()
{
    return ProcessorMode::PROTECTED;
}
