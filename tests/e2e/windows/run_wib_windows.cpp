#include "run_wib_windows.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace {

constexpr DWORD PIPE_SIZE = 65536;                       // what one of our pipes holds before a write waits
constexpr DWORD TRANSFER_SIZE = 65536;                   // bytes per read of an output or a rest
constexpr auto ECHO_TIMEOUT = std::chrono::seconds(20);  // echo_lines: how long one line may take to come out
constexpr int START_TRIES = 3;                           // starts of one child before its failure counts
constexpr UINT STALLED_EXIT_CODE = 254;                  // the code a stalled child is ended with

[[noreturn]] void fail(const std::string &what)
{
    throw std::runtime_error(what + ": error " + std::to_string(GetLastError()));
}

// A handle closed at the end of the scope unless released.
struct OwnedHandle {
    HANDLE handle = nullptr;
    OwnedHandle() = default;
    explicit OwnedHandle(HANDLE h) : handle(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
    ~OwnedHandle()
    {
        close();
    }
    OwnedHandle(const OwnedHandle &) = delete;
    OwnedHandle &operator=(const OwnedHandle &) = delete;
    void close()
    {
        if (handle != nullptr)
            CloseHandle(handle);
        handle = nullptr;
    }
    HANDLE release()
    {
        HANDLE h = handle;
        handle = nullptr;
        return h;
    }
};

void make_inheritable(HANDLE handle)
{
    if (!SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT))
        fail("SetHandleInformation");
}

// A second handle on the same object, not inherited by children.
HANDLE duplicate(HANDLE handle)
{
    HANDLE copy = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS))
        fail("DuplicateHandle");
    return copy;
}

// One argument as CommandLineToArgvW and the C run-time split it again:
// quoted when it is empty or holds blanks or quotes, backslashes doubled
// only where they precede a quote.
std::wstring quoted(const std::wstring &arg)
{
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos)
        return arg;
    std::wstring out = L"\"";
    for (std::size_t i = 0;; ++i) {
        std::size_t backslashes = 0;
        while (i < arg.size() && arg[i] == L'\\') {
            ++i;
            ++backslashes;
        }
        if (i == arg.size()) {
            out.append(2 * backslashes, L'\\');
            break;
        }
        if (arg[i] == L'"') {
            out.append(2 * backslashes + 1, L'\\');
        } else {
            out.append(backslashes, L'\\');
        }
        out += arg[i];
    }
    return out + L"\"";
}

// The program's name goes in quotes alone: the first word of a command line
// is split without backslash rules, and a path holds no quote.
std::wstring command_line(const std::wstring &program, const std::vector<std::string> &args)
{
    std::wstring line = L"\"" + program + L"\"";
    for (const std::string &arg : args)
        line += L" " + quoted(widen(arg));
    return line;
}

std::string binary_of(const WibSetup &setup)
{
    return setup.binary.empty() ? system_path(WIB_BINARY) : setup.binary;
}

HANDLE open_nul(DWORD access)
{
    HANDLE nul = CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (nul == INVALID_HANDLE_VALUE)
        fail("open NUL");
    return nul;
}

HANDLE create_output_file(const std::string &path)
{
    HANDLE file = CreateFileW(widen(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        fail("create " + path);
    return file;
}

// A file holding the input, at position 0, gone once every handle on it is
// closed.
HANDLE input_file(const std::string &content)
{
    wchar_t dir[MAX_PATH + 1];
    wchar_t name[MAX_PATH + 1];
    if (GetTempPathW(MAX_PATH + 1, dir) == 0 || GetTempFileNameW(dir, L"wib", 0, name) == 0)
        fail("GetTempFileNameW");
    HANDLE file = CreateFileW(name, GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        fail("create the input file");
    DWORD written = 0;
    if (!content.empty() && (!WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr) ||
                             written != content.size()))
        fail("write the input file");
    if (SetFilePointer(file, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER)
        fail("rewind the input file");
    return file;
}

// An existing file opened for reading, at position 0, shared every way.
HANDLE existing_input_file(const std::string &path)
{
    HANDLE file = CreateFileW(widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        fail("open the input file " + path);
    return file;
}

// Starts the program with exactly these three standard handles (null: none),
// each made inheritable for the start and nothing else of ours.
HANDLE start_child(const WibSetup &setup, HANDLE in, HANDLE out, HANDLE err)
{
    for (HANDLE h : {in, out, err})
        if (h != nullptr)
            make_inheritable(h);
    STARTUPINFOW start{};
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdInput = in;
    start.hStdOutput = out;
    start.hStdError = err;
    const std::wstring program = widen(binary_of(setup));
    std::wstring line = command_line(program, setup.args);
    const std::wstring cwd = widen(setup.cwd);
    PROCESS_INFORMATION child{};
    BOOL started = FALSE;
    // Wine now and then answers a start among many parallel ones with an
    // internal error; a second try starts the program.
    for (int tries = 0; !started && tries < START_TRIES; ++tries) {
        started = CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
                                 nullptr, cwd.empty() ? nullptr : cwd.c_str(), &start, &child);
        if (!started && GetLastError() != ERROR_INTERNAL_ERROR)
            break;
    }
    for (HANDLE h : {in, out, err})
        if (h != nullptr)
            SetHandleInformation(h, HANDLE_FLAG_INHERIT, 0);
    if (!started)
        fail("CreateProcessW " + binary_of(setup));
    CloseHandle(child.hThread);
    return child.hProcess;
}

// Reads until the end of the handle (a broken pipe ends a pipe); gives what
// came, at most limit bytes when limit is not negative.
std::string read_all(HANDLE handle, long limit = -1)
{
    std::string got;
    char buffer[TRANSFER_SIZE];
    for (;;) {
        DWORD want = TRANSFER_SIZE;
        if (limit >= 0)
            want = static_cast<DWORD>(std::min<std::size_t>(want, static_cast<std::size_t>(limit) - got.size()));
        DWORD count = 0;
        if (want == 0 || !ReadFile(handle, buffer, want, &count, nullptr) || count == 0)
            return got;
        got.append(buffer, count);
    }
}

// What the writer thread and the reader share for echo_lines.
struct Echo {
    std::mutex lock;
    std::condition_variable changed;
    std::size_t lines_out = 0;  // LFs that have come out on standard output
    bool output_ended = false;  // nothing more will come out
};

}  // namespace

WibRun run_wib(const WibSetup &setup)
{
    OwnedHandle in_read, in_write, out_read, out_write, own_rest;
    switch (setup.input_kind) {
    case InputKind::PIPE:
        if (!CreatePipe(&in_read.handle, &in_write.handle, nullptr, PIPE_SIZE))
            fail("CreatePipe for standard input");
        break;
    case InputKind::FILE:
        in_read.handle = setup.input_path.empty() ? input_file(setup.input) : existing_input_file(setup.input_path);
        break;
    case InputKind::NUL_DEVICE: in_read.handle = open_nul(GENERIC_READ); break;
    case InputKind::CLOSED: break;
    }
    if (setup.keep_rest && in_read.handle != nullptr)
        own_rest.handle = duplicate(in_read.handle);  // a file's copy shares the child's position
    if (!setup.output_path.empty()) {
        out_write.handle = create_output_file(setup.output_path);
    } else if (!setup.close_stdout) {
        if (!CreatePipe(&out_read.handle, &out_write.handle, nullptr, PIPE_SIZE))
            fail("CreatePipe for standard output");
    }
    OwnedHandle err(setup.close_stderr ? nullptr : open_nul(GENERIC_WRITE));

    OwnedHandle process(start_child(setup, in_read.handle, out_write.handle, err.handle));
    // Only the child holds these now: its end is what ends our reads and writes.
    in_read.close();
    out_write.close();
    err.close();

    WibRun run{"", 0};
    Echo echo;
    std::atomic<bool> stalled = false;
    std::thread writer;
    if (in_write.handle != nullptr) {
        writer = std::thread([&] {
            std::size_t fed = 0;
            std::size_t lines_fed = 0;
            while (fed < setup.input.size()) {
                std::size_t want = setup.input.size() - fed;
                if (setup.echo_lines) {
                    std::unique_lock<std::mutex> hold(echo.lock);
                    if (!echo.changed.wait_for(hold, ECHO_TIMEOUT,
                                               [&] { return echo.lines_out >= lines_fed || echo.output_ended; })) {
                        // The line did not come out: wib waits for input that is not due yet.
                        stalled = true;
                        TerminateProcess(process.handle, STALLED_EXIT_CODE);
                        break;
                    }
                    const std::size_t lf = setup.input.find('\n', fed);
                    if (lf != std::string::npos)
                        want = lf + 1 - fed;
                }
                DWORD put = 0;
                if (!WriteFile(in_write.handle, setup.input.data() + fed, static_cast<DWORD>(want), &put, nullptr))
                    break;  // wib has ended and nobody else reads
                lines_fed += static_cast<std::size_t>(
                    std::count(setup.input.data() + fed, setup.input.data() + fed + put, '\n'));
                fed += put;
            }
            in_write.close();
        });
    }

    if (out_read.handle != nullptr) {
        char buffer[TRANSFER_SIZE];
        for (;;) {
            DWORD want = TRANSFER_SIZE;
            if (setup.read_output_bytes >= 0)
                want = static_cast<DWORD>(
                    std::min<std::size_t>(want, static_cast<std::size_t>(setup.read_output_bytes) - run.out.size()));
            DWORD got = 0;
            if (want == 0 || !ReadFile(out_read.handle, buffer, want, &got, nullptr) || got == 0)
                break;
            run.out.append(buffer, got);
            const std::lock_guard<std::mutex> hold(echo.lock);
            echo.lines_out += static_cast<std::size_t>(std::count(buffer, buffer + got, '\n'));
            echo.changed.notify_all();
        }
        out_read.close();  // a reader that went: wib's later writes are refused
    }
    {
        const std::lock_guard<std::mutex> hold(echo.lock);
        echo.output_ended = true;
        echo.changed.notify_all();
    }
    WaitForSingleObject(process.handle, INFINITE);
    if (!GetExitCodeProcess(process.handle, &run.status))
        fail("GetExitCodeProcess");
    // wib has ended: what it did not take is the next reader's. The writer
    // may still be feeding the rest; its close ends the pipe.
    if (own_rest.handle != nullptr)
        run.rest = read_all(own_rest.handle);
    own_rest.close();  // without it a writer blocked on a full pipe gets its refusal
    if (writer.joinable())
        writer.join();
    run.stalled = stalled;
    if (!setup.output_path.empty())
        run.out = read_file(setup.output_path);
    return run;
}

WibProcess start_wib(const WibSetup &setup)
{
    OwnedHandle in_read, in_write;
    if (!CreatePipe(&in_read.handle, &in_write.handle, nullptr, PIPE_SIZE))
        fail("CreatePipe for standard input");
    OwnedHandle out(setup.output_path.empty() ? open_nul(GENERIC_WRITE) : create_output_file(setup.output_path));
    OwnedHandle err(open_nul(GENERIC_WRITE));
    HANDLE process = start_child(setup, in_read.handle, out.handle, err.handle);
    WibProcess started{process, in_write.release()};
    if (setup.keep_rest)
        started.rest = in_read.release();
    return started;
}

void feed(WibProcess &process, const std::string &bytes)
{
    std::size_t fed = 0;
    while (fed < bytes.size()) {
        DWORD put = 0;
        if (!WriteFile(process.input, bytes.data() + fed, static_cast<DWORD>(bytes.size() - fed), &put, nullptr))
            fail("write to wib");
        fed += put;
    }
}

unsigned long finish_wib(WibProcess &process)
{
    if (process.input != nullptr)
        CloseHandle(process.input);
    process.input = nullptr;
    if (process.rest != nullptr)
        CloseHandle(process.rest);
    process.rest = nullptr;
    WaitForSingleObject(process.process, INFINITE);
    DWORD status = 0;
    GetExitCodeProcess(process.process, &status);
    CloseHandle(process.process);
    process.process = nullptr;
    return status;
}

namespace {

// Removes the directory and everything under it, read-only files included.
void remove_tree(const std::wstring &dir)
{
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((dir + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = found.cFileName;
            if (name == L"." || name == L"..")
                continue;
            const std::wstring path = dir + L"\\" + name;
            if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
                remove_tree(path);
            } else {
                SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileW(path.c_str());
            }
        } while (FindNextFileW(search, &found));
        FindClose(search);
    }
    RemoveDirectoryW(dir.c_str());
}

}  // namespace

TempDir::TempDir()
{
    static unsigned made = 0;
    wchar_t temp[MAX_PATH + 1];
    if (GetTempPathW(MAX_PATH + 1, temp) == 0)
        fail("GetTempPathW");
    for (;;) {
        const std::wstring path = std::wstring(temp) + L"wib-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                                  std::to_wstring(++made);
        if (CreateDirectoryW(path.c_str(), nullptr)) {
            root = narrow(path);
            return;
        }
        if (GetLastError() != ERROR_ALREADY_EXISTS)
            fail("CreateDirectoryW");
    }
}

TempDir::~TempDir()
{
    remove_tree(widen(root));
}

std::string TempDir::path(const std::string &name) const
{
    return root + "\\" + name;
}

std::wstring widen(const std::string &text)
{
    if (text.empty())
        return L"";
    const int size =
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (size <= 0)
        throw std::runtime_error("not UTF-8: " + text);
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), wide.data(), size);
    return wide;
}

std::string narrow(const std::wstring &text)
{
    if (text.empty())
        return "";
    const int size = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
    if (size <= 0)
        throw std::runtime_error("not UTF-16");
    std::string bytes(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), bytes.data(), size,
                        nullptr, nullptr);
    return bytes;
}

std::string system_path(const std::string &built)
{
    std::string path = built;
    if (!path.empty() && path[0] == '/')
        path = "Z:" + path;
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

bool running_under_wine()
{
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

std::string read_file(const std::string &path)
{
    OwnedHandle file(CreateFileW(widen(path).c_str(), GENERIC_READ,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
    return file.handle == nullptr ? "" : read_all(file.handle);
}

void write_file(const std::string &path, const std::string &content)
{
    OwnedHandle file(create_output_file(path));
    DWORD written = 0;
    if (!content.empty() &&
        (!WriteFile(file.handle, content.data(), static_cast<DWORD>(content.size()), &written, nullptr) ||
         written != content.size()))
        fail("write " + path);
}

bool file_exists(const std::string &path)
{
    return GetFileAttributesW(widen(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::vector<std::string> entries(const std::string &directory)
{
    std::vector<std::string> names;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((widen(directory) + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return names;
    do {
        const std::wstring name = found.cFileName;
        if (name != L"." && name != L"..")
            names.push_back(narrow(name));
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return names;
}

std::string why_appenders_cannot_share()
{
    if (running_under_wine())
        return "Wine appends atomically neither through an append-only handle nor at the end-of-file offset (two "
               "processes appending 20,000 lines each kept 21,453 and 38,361 lines)";
    return "";
}

std::vector<int> append_at_once(const std::string &file, const std::vector<std::string> &inputs, std::size_t chunk)
{
    std::vector<WibProcess> wibs(inputs.size());
    for (WibProcess &wib : wibs)
        wib = start_wib({.args = {"-a", file}});
    for (std::size_t at = 0;; at += chunk) {
        bool fed = false;
        for (std::size_t i = 0; i < inputs.size(); ++i)
            if (at < inputs[i].size()) {
                feed(wibs[i], inputs[i].substr(at, chunk));
                fed = true;
            }
        if (!fed)
            break;
    }
    std::vector<int> statuses;
    for (WibProcess &wib : wibs)
        statuses.push_back(static_cast<int>(finish_wib(wib)));
    return statuses;
}
