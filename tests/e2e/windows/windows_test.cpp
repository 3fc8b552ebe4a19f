// wib.exe where Windows differs from other systems: UTF-16 names, sharing,
// the read-only attribute, full media, pipes whose reader went, NUL, and
// appenders on one file.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "common/dos_text.h"
#include "e2e/shared_cases.h"
#include "run_wib_windows.h"

namespace {

constexpr int MANY_LINES = 20000;                           // far more than a pipe holds
constexpr std::size_t PIPE_LOAD = 65536;                    // what the runner's pipe holds
constexpr LONGLONG BEYOND_4_GIB = (LONGLONG{1} << 32) + 5;  // wraps to 5 in 32 bits
// The directory of a small file system that the test fixture mounted, as a
// path of the Unix tree; beside it, DIR.status says "mounted" or why not.
constexpr char SMALL_MEDIUM_VARIABLE[] = "WIB_SMALL_MEDIUM";
constexpr char MOUNTED[] = "mounted";
constexpr auto FILE_WAIT = std::chrono::seconds(20);  // how long a piece may take to reach the file
constexpr auto FILE_POLL = std::chrono::milliseconds(10);

// A handle that the test holds on a file while wib runs.
struct HeldFile {
    HeldFile(const std::string &path, DWORD access, DWORD share, DWORD how = OPEN_EXISTING)
    {
        handle = CreateFileW(widen(path).c_str(), access, share, nullptr, how, FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    ~HeldFile()
    {
        if (handle != INVALID_HANDLE_VALUE)
            CloseHandle(handle);
    }
    HeldFile(const HeldFile &) = delete;
    HeldFile &operator=(const HeldFile &) = delete;
    HANDLE handle;
};

// Waits until the file holds exactly the text.
bool file_comes_to(const std::string &path, const std::string &text)
{
    const auto until = std::chrono::steady_clock::now() + FILE_WAIT;
    while (read_file(path) != text) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(FILE_POLL);
    }
    return true;
}

// --- Names ------------------------------------------------------------------

// Windows hands the arguments over in UTF-16: every name it can hold opens
// exactly that file, nothing replaced by '?' on the way.
TEST(UnicodeNames, FileIsCreatedWithExactlyTheNameGiven)
{
    const std::vector<std::string> names = {
        "Журнал.log",                                                     // Cyrillic
        "日志.txt",                                                       // CJK
        "\xF0\x9F\x93\x9C.log",                                           // an emoji: a surrogate pair in UTF-16
        "my \xD0\xB6\xD1\x83\xD1\x80 \xE6\x97\xA5 \xF0\x9F\x93\x9C log",  // all of them, with spaces
    };
    for (const std::string &name : names) {
        for (bool append : {false, true}) {
            SCOPED_TRACE(name + (append ? " appended" : ""));
            TempDir dir;
            if (append)
                write_file(dir.path(name), "old\r\n\x1A");
            const WibRun run = run_wib({.args = log_args(append, name), .input = "text\n", .cwd = dir.root});
            EXPECT_EQ(run.status, 0u);
            EXPECT_EQ(run.out, "text\r\n");
            EXPECT_EQ(entries(dir.root), std::vector<std::string>{name});
            EXPECT_EQ(read_file(dir.path(name)), (append ? "old\r\n" : "") + std::string("text\r\n"));
        }
    }
}

// The message names the file as it was typed: UTF-8 on a pipe.
TEST(UnicodeNames, OpenFailureMessageEchoesTheNameInUtf8)
{
    const std::vector<std::string> names = {
        "нет/Журнал.log",
        "无/日志 \xF0\x9F\x93\x9C.txt",
    };
    for (const std::string &name : names) {
        for (bool append : {false, true}) {
            SCOPED_TRACE(name + (append ? " appended" : ""));
            TempDir dir;
            const WibRun run = run_wib({.args = log_args(append, name), .input = "never read\n", .cwd = dir.root});
            EXPECT_EQ(run.status, 1u);
            EXPECT_EQ(run.out, open_failure_message(name));
            EXPECT_TRUE(entries(dir.root).empty()) << "nothing is created";
        }
    }
}

// Characters that no Windows name may hold: the open fails and the message
// names the file as given, quote and all.
TEST(UnicodeNames, NameThatWindowsRefusesIsAnOpenFailure)
{
    const std::vector<std::string> names = {"less<than", "greater>than", "what?",    "star*",
                                            "pipe|name", "quote\"d",     "tab\tname"};
    for (const std::string &name : names) {
        SCOPED_TRACE(name);
        TempDir dir;
        const WibRun run = run_wib({.args = {name}, .input = "never read\n", .cwd = dir.root});
        EXPECT_EQ(run.status, 1u);
        EXPECT_EQ(run.out, open_failure_message(name));
        EXPECT_TRUE(entries(dir.root).empty()) << "nothing is created";
    }
}

// The command line's quoting rules, backslashes before a quote and at the
// end of a quoted argument among them, give wib each name unchanged.
TEST(UnicodeNames, QuotedArgumentsReachWibUnchanged)
{
    const std::vector<std::string> names = {"missing dir\\", "missing\\dir\\\\", "no\\\"such\" dir", "no dir\\\\\"x",
                                            "\"quoted\""};
    for (const std::string &name : names) {
        SCOPED_TRACE(name);
        TempDir dir;
        const WibRun run = run_wib({.args = {name, "ignored"}, .input = "never read\n", .cwd = dir.root});
        EXPECT_EQ(run.status, 1u);
        EXPECT_EQ(run.out, open_failure_message(name));
        EXPECT_TRUE(entries(dir.root).empty()) << "nothing is created";
    }
}

// --- Sharing and attributes -------------------------------------------------

// Another process holds the file without sharing it: the open fails, and the
// file is left exactly as it was.
TEST(Sharing, FileHeldWithoutSharingIsAnOpenFailure)
{
    const DWORD holds[] = {GENERIC_READ, GENERIC_WRITE, GENERIC_READ | GENERIC_WRITE};
    for (DWORD access : holds) {
        for (bool append : {false, true}) {
            SCOPED_TRACE(std::to_string(access) + (append ? " append" : " replace"));
            TempDir dir;
            const std::string name = dir.path("log.txt");
            write_file(name, "old\r\n\x1A");
            {
                const HeldFile held(name, access, 0);
                ASSERT_NE(held.handle, INVALID_HANDLE_VALUE);
                const WibRun run = run_wib({.args = log_args(append, name), .input = "abc\n"});
                EXPECT_EQ(run.status, 1u);
                EXPECT_EQ(run.out, open_failure_message(name));
            }
            EXPECT_EQ(read_file(name), "old\r\n\x1A");
        }
    }
}

// wib shares the file with everybody: others may read and write it while
// wib runs, and rename it away, as a log rotation does.
TEST(Sharing, OthersMayReadWriteAndRenameTheFileWhileWibRuns)
{
    for (bool append : {false, true}) {
        SCOPED_TRACE(append ? "append" : "replace");
        TempDir dir;
        const std::string name = dir.path("log.txt");
        const std::string rotated = dir.path("log.1");
        write_file(name, "old\r\n");
        const std::string kept = append ? "old\r\n" : "";
        {
            // Held before wib starts, with every kind of sharing.
            const HeldFile reader(name, GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
            ASSERT_NE(reader.handle, INVALID_HANDLE_VALUE);
            WibProcess wib = start_wib({.args = log_args(append, name), .output_path = dir.path("out.txt")});
            feed(wib, "first\n");
            ASSERT_TRUE(file_comes_to(name, kept + "first\r\n")) << read_file(name);
            {
                const HeldFile writer(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
                EXPECT_NE(writer.handle, INVALID_HANDLE_VALUE) << "opened for writing while wib runs";
            }
            EXPECT_TRUE(MoveFileExW(widen(name).c_str(), widen(rotated).c_str(), 0))
                << "renamed while wib runs: error " << GetLastError();
            feed(wib, "second\n");
            EXPECT_EQ(finish_wib(wib), 0u);
        }
        EXPECT_EQ(read_file(dir.path("out.txt")), "first\r\nsecond\r\n");
        EXPECT_EQ(read_file(rotated), kept + "first\r\nsecond\r\n");
        EXPECT_FALSE(file_exists(name));
    }
}

TEST(Attributes, ReadOnlyFileIsAnOpenFailure)
{
    for (bool append : {false, true}) {
        SCOPED_TRACE(append ? "append" : "replace");
        TempDir dir;
        const std::string name = dir.path("log.txt");
        write_file(name, "old\x1A");
        ASSERT_TRUE(SetFileAttributesW(widen(name).c_str(), FILE_ATTRIBUTE_READONLY));
        {
            const HeldFile probe(name, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
            if (probe.handle != INVALID_HANDLE_VALUE)
                GTEST_SKIP() << "this system lets the test's own user write a read-only file (Wine keeps the "
                                "attribute as Unix permission bits, which root passes), so no refusal can be shown";
        }
        const WibRun run = run_wib({.args = log_args(append, name), .input = "abc\n"});
        EXPECT_EQ(run.status, 1u);
        EXPECT_EQ(run.out, open_failure_message(name));
        EXPECT_EQ(read_file(name), "old\x1A");
        EXPECT_EQ(GetFileAttributesW(widen(name).c_str()) & FILE_ATTRIBUTE_READONLY,
                  static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
    }
}

// A file that wib creates is an ordinary file: not read-only, not hidden.
TEST(Attributes, CreatedFileIsOrdinary)
{
    TempDir dir;
    const WibRun run = run_wib({.args = {"log.txt"}, .input = "abc\n", .cwd = dir.root});
    EXPECT_EQ(run.status, 0u);
    const DWORD attributes = GetFileAttributesW(widen(dir.path("log.txt")).c_str());
    ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                            FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_TEMPORARY),
              0u);
}

// Positions are 64-bit: a file beyond 4 GiB is cut and extended at its real
// end, not where a 32-bit offset would wrap to.
TEST(LargeFile, AppendCutsTheMarksBeyond4GiB)
{
    TempDir dir;
    const std::string name = dir.path("big.log");
    const std::string tail = "abc\x1A\x1A";
    {
        const HeldFile file(name, GENERIC_WRITE, 0, CREATE_ALWAYS);
        ASSERT_NE(file.handle, INVALID_HANDLE_VALUE);
        // Without it Windows would write 4 GiB of zeros before the tail.
        DWORD returned = 0;
        if (!DeviceIoControl(file.handle, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &returned, nullptr))
            GTEST_SKIP() << "the file system here keeps no sparse files: error " << GetLastError();
        LARGE_INTEGER at;
        at.QuadPart = BEYOND_4_GIB;
        DWORD put = 0;
        ASSERT_TRUE(SetFilePointerEx(file.handle, at, nullptr, FILE_BEGIN));
        ASSERT_TRUE(WriteFile(file.handle, tail.data(), static_cast<DWORD>(tail.size()), &put, nullptr));
    }

    const WibRun run = run_wib({.args = {"-a", name}, .input = "new\n"});
    EXPECT_EQ(run.status, 0u);
    EXPECT_EQ(run.out, "new\r\n");
    const std::string expected_tail = "abcnew\r\n";
    const HeldFile file(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE);
    ASSERT_NE(file.handle, INVALID_HANDLE_VALUE);
    LARGE_INTEGER size{};
    ASSERT_TRUE(GetFileSizeEx(file.handle, &size));
    EXPECT_EQ(size.QuadPart, BEYOND_4_GIB + static_cast<LONGLONG>(expected_tail.size()));
    LARGE_INTEGER at;
    at.QuadPart = BEYOND_4_GIB;
    ASSERT_TRUE(SetFilePointerEx(file.handle, at, nullptr, FILE_BEGIN));
    std::string got(expected_tail.size(), '\0');
    DWORD count = 0;
    ASSERT_TRUE(ReadFile(file.handle, got.data(), static_cast<DWORD>(got.size()), &count, nullptr));
    EXPECT_EQ(got, expected_tail);
}

// A file that another process has mapped cannot be made shorter: the cut
// of -a's end marks is refused, and marks left in place would hide the new
// text, so the open fails and the file is left as it was. A file without
// marks has nothing to cut and is extended as ever, mapped or not.
TEST(Append, MarksOfAMappedFileThatCannotBeCutFailTheOpen)
{
    for (const std::string before : {"old\r\n\x1A\x1A", "old\r\n"}) {
        const bool marked = before.back() == '\x1A';
        SCOPED_TRACE(marked ? "with marks" : "without marks");
        TempDir dir;
        const std::string name = dir.path("log.txt");
        write_file(name, before);
        const HeldFile file(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
        ASSERT_NE(file.handle, INVALID_HANDLE_VALUE);
        HANDLE mapping = CreateFileMappingW(file.handle, nullptr, PAGE_READONLY, 0, 0, nullptr);
        ASSERT_NE(mapping, nullptr) << GetLastError();
        void *view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
        EXPECT_NE(view, nullptr) << GetLastError();
        const WibRun run = run_wib({.args = {"-a", name}, .input = "new\n"});
        if (view != nullptr)
            UnmapViewOfFile(view);
        CloseHandle(mapping);
        if (marked) {
            EXPECT_EQ(run.status, 1u);
            EXPECT_EQ(run.out, open_failure_message(name));
            EXPECT_EQ(read_file(name), before);
        } else {
            EXPECT_EQ(run.status, 0u);
            EXPECT_EQ(run.out, "new\r\n");
            EXPECT_EQ(read_file(name), before + "new\r\n");
        }
    }
}

// --- Full media ---------------------------------------------------------------

// A small file system mounted by the test fixture (Wine cannot mount one
// itself), reached through the drive that holds the Unix tree.
TEST(FullMedium, SmallFileSystemFillsToItsSizeThenMessageAndStatus0)
{
    const char *where = std::getenv(SMALL_MEDIUM_VARIABLE);
    if (where == nullptr || *where == '\0')
        GTEST_SKIP() << SMALL_MEDIUM_VARIABLE << " is not set: ctest's fixture mounts the small file system";
    const std::string medium = system_path(where);
    std::string status = read_file(system_path(std::string(where) + ".status"));
    while (!status.empty() && (status.back() == '\n' || status.back() == '\r'))
        status.pop_back();
    if (status != MOUNTED)
        GTEST_SKIP() << "no small file system: "
                     << (status.empty() ? "its fixture did not run" : "mounting a tmpfs was refused: " + status);
    ULARGE_INTEGER total{};
    ASSERT_TRUE(GetDiskFreeSpaceExW(widen(medium).c_str(), nullptr, &total, nullptr));
    const auto capacity = static_cast<std::size_t>(total.QuadPart);

    for (const FullMediumCase &c : full_medium_cases()) {
        SCOPED_TRACE(c.name);
        const std::string file = medium + "\\log.txt";
        write_file(file, c.old_text);
        const WibRun run = run_wib({.args = log_args(c.append, file), .input = full_medium_input()});
        EXPECT_EQ(run.status, 0u);
        const std::string content = read_file(file);
        DeleteFileW(widen(file).c_str());
        expect_filled(c, capacity, content, run.out);
    }
}

// --- Standard handles ---------------------------------------------------------

// A pipe whose reader went refuses every later write: the file is the record
// and gets every line, and the status stays 0.
TEST(StandardOutput, ReaderThatWentLeavesTheFileWhole)
{
    const std::string input = numbered_lines("out", MANY_LINES);
    TempDir dir;
    const WibRun run = run_wib({.args = {dir.path("log.txt")}, .input = input, .read_output_bytes = 3});
    EXPECT_EQ(run.status, 0u);
    EXPECT_EQ(run.out, dos(input).substr(0, 3));
    EXPECT_TRUE(read_file(dir.path("log.txt")) == dos(input)) << "the file holds every line";
}

TEST(StandardOutput, NulTakesEverything)
{
    const std::string input = numbered_lines("nul", 200);
    TempDir dir;
    const WibRun run = run_wib({.args = {dir.path("log.txt")}, .input = input, .output_path = "NUL"});
    EXPECT_EQ(run.status, 0u);
    EXPECT_EQ(read_file(dir.path("log.txt")), dos(input));
}

// NUL as standard input is a device at its end: an empty input.
TEST(StandardInput, NulIsAnEmptyInput)
{
    for (bool append : {false, true}) {
        SCOPED_TRACE(append ? "append" : "replace");
        TempDir dir;
        write_file(dir.path("log.txt"), "old\r\n\x1A\x1A");
        const WibRun run =
            run_wib({.args = log_args(append, dir.path("log.txt")), .input_kind = InputKind::NUL_DEVICE});
        EXPECT_EQ(run.status, 0u);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(read_file(dir.path("log.txt")), append ? "old\r\n" : "");
    }
}

// What follows the 0x1A that ended a piped input is the next reader's, to the
// byte; so is what follows it several pipe loads away.
TEST(StandardInput, RestAfterAnEndMarkIsLeftForTheNextReader)
{
    const std::string distant(3 * PIPE_LOAD + 3, 'x');
    struct Case {
        const char *name;
        std::string input;
        std::string out;
        std::string rest;
    };
    const Case cases[] = {
        {"end_mark", "one\r\ntwo\n\x1athree\n", "one\r\ntwo\r\n", "three\n"},
        {"end_mark_after_cr", "ab\r\x1a\r\ncd", "ab", "\r\ncd"},
        {"end_mark_first", std::string(2, '\x1a') + "after\n", "", std::string(1, '\x1a') + "after\n"},
        {"end_mark_far_away", distant + "\x1a" + "rest\n", distant, "rest\n"},
        {"end_mark_then_much_more", "a\n\x1a" + distant, "a\r\n", distant},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const WibRun run = run_wib({.args = {dir.path("log.txt")}, .input = c.input, .keep_rest = true});
        EXPECT_EQ(run.status, 0u);
        EXPECT_TRUE(run.out == c.out) << run.out.size() << " bytes out";
        EXPECT_TRUE(read_file(dir.path("log.txt")) == c.out);
        EXPECT_TRUE(run.rest == c.rest) << run.rest.size() << " bytes left";
    }
}

// `wib -a f < f`: standard input is the file being extended (the same
// volume and file index). Its input ends where the file ended when wib
// opened it, less the end marks cut: the old text is copied once and the run
// ends, where it would otherwise read what it appends until the disk is
// full. `wib f < f` still empties the file first.
TEST(StandardInput, AppendToItsOwnFileCopiesTheOldTextOnce)
{
    const std::string text = numbered_lines("old", 3000);  // past a read-ahead window
    struct Case {
        const char *name;
        bool one_byte;
        bool append;
        std::string old_text;
        std::string file;  // afterwards
        std::string out;
    };
    const Case cases[] = {
        {"append", false, true, "abc\r\ndef\n", "abc\r\ndef\nabc\r\ndef\r\n", "abc\r\ndef\r\n"},
        {"append_one_byte", true, true, "abc\ndef\n", "abc\ndef\nabc\r\ndef\r\n", "abc\r\ndef\r\n"},
        {"append_after_marks", false, true, "abc\n\x1A\x1A", "abc\nabc\r\n", "abc\r\n"},
        {"append_long", false, true, text, text + dos(text), dos(text)},
        {"replace_empties_first", false, false, "abc\n", "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string file = dir.path("f.log");
        write_file(file, c.old_text);
        const WibRun run = run_wib({.args = log_args(c.append, file),
                                    .input_kind = InputKind::FILE,
                                    .input_path = file,
                                    .binary = c.one_byte ? system_path(WIB_ONE_BYTE_BINARY) : ""});
        EXPECT_EQ(run.status, 0u);
        EXPECT_TRUE(run.out == c.out) << run.out.size() << " bytes out";
        const std::string now = read_file(file);
        EXPECT_TRUE(now == c.file) << now.size() << " bytes in the file";
    }
}

// Extending a named pipe is writing to it: one that only takes writes
// refuses the reading and writing that -a asks for, and is then opened for
// writing alone, as the plain open does, with nothing to cut.
TEST(NamedPipe, AppendWritesToAPipeThatOnlyTakesWrites)
{
    for (bool append : {false, true}) {
        SCOPED_TRACE(append ? "append" : "replace");
        const std::string name = "\\\\.\\pipe\\wib-append-" + std::to_string(GetCurrentProcessId());
        HANDLE server = CreateNamedPipeW(widen(name).c_str(), PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1,
                                         PIPE_LOAD, PIPE_LOAD, 0, nullptr);
        ASSERT_NE(server, INVALID_HANDLE_VALUE);
        std::string got;
        std::thread reader([&] {
            ConnectNamedPipe(server, nullptr);
            char chunk[256];
            DWORD count = 0;
            while (ReadFile(server, chunk, sizeof chunk, &count, nullptr) != 0 && count > 0)
                got.append(chunk, count);
        });
        const WibRun run = run_wib({.args = log_args(append, name), .input = "line\n"});
        if (run.status != 0) {
            // Nobody connects: the reader thread is let go by a client of the test's own.
            CloseHandle(CreateFileW(widen(name).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        }
        reader.join();
        CloseHandle(server);
        EXPECT_EQ(run.status, 0u);
        EXPECT_EQ(run.out, "line\r\n");
        EXPECT_EQ(got, "line\r\n");
    }
}

// --- Concurrent appenders -----------------------------------------------------

}  // namespace
