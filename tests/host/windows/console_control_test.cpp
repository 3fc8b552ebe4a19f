// The Windows host after a console interrupt: the call that waits comes back,
// standard input reads as ended with its window whole, and the process ends
// only at host_exit, by the interrupt. Wine sends no console control events,
// so the tests call the control handler as the console would, on a thread of
// its own. An interrupt lasts for the life of the process: each test runs in
// a process of its own (a death test), which says on its standard error how
// far it got and then ends through host_exit.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <windows.h>

#include "host/host.h"
#include "host/windows/host_internal.h"
#include "pipe_rest.h"

namespace {

constexpr std::size_t BIG_WRITE = 16 << 20;  // more than any pipe holds
const char *const REACHED_THE_END = "reached host_exit";

// Ends the test's process: with a word and the status of a failed check.
[[noreturn]] void fail(int status, const char *what)
{
    std::fprintf(stderr, "check failed: %s\n", what);
    std::fflush(stderr);
    ExitProcess(static_cast<UINT>(status));
}

// Ends the test's process through host_exit, after a word that says so.
[[noreturn]] void end_through_host(int status)
{
    std::fprintf(stderr, "%s\n", REACHED_THE_END);
    std::fflush(stderr);
    host_exit(status);
}

// Calls the control handler as the console does for Ctrl+C, after a pause in
// which the main thread may get to its wait. Whether it has got there or not,
// the outcome is the same: a wait that begins after the interrupt is cut
// short too.
HANDLE interrupt_later(DWORD pause_ms)
{
    return CreateThread(
        nullptr, 0,
        [](void *pause) -> DWORD {
            Sleep(static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(pause)));
            on_console_control(CTRL_C_EVENT);
            return 0;
        },
        reinterpret_cast<void *>(static_cast<ULONG_PTR>(pause_ms)), 0, nullptr);
}

// Calls the control handler and waits until the process knows of the end.
void interrupt_now()
{
    if (interrupt_later(0) == nullptr)
        fail(10, "no thread for the control handler");
    while (!host_end_requested())
        Sleep(1);
}

void write_all(HANDLE handle, const std::string &bytes)
{
    DWORD wrote = 0;
    if (!WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &wrote, nullptr) || wrote != bytes.size())
        fail(11, "the test's own write to the pipe");
}

// Standard input becomes the read end of a new pipe; gives the write end.
HANDLE pipe_as_input(HANDLE *reader)
{
    HANDLE writer = nullptr;
    if (!CreatePipe(reader, &writer, nullptr, PIPE_ROOM))
        fail(12, "no pipe");
    SetStdHandle(STD_INPUT_HANDLE, *reader);
    return writer;
}

// Serves standard input as the stream layer does, one byte per read.
std::string serve(std::size_t size)
{
    std::string served;
    char byte = 0;
    while (served.size() < size && host_read(0, &byte, 1) == 1)
        served += byte;
    return served;
}

// Standard input becomes a new pipe that holds input, of which the first
// count bytes are served already; gives the pipe's write end.
HANDLE input_partly_served(HANDLE *reader, const std::string &input, std::size_t count)
{
    HANDLE writer = pipe_as_input(reader);
    write_all(writer, input);
    if (serve(count) != input.substr(0, count))
        fail(1, "the first bytes are served");
    return writer;
}

// A read of standard input gives the end of data.
bool read_gives_end()
{
    char byte = 0;
    return host_read(0, &byte, 1) == 0;
}

// A read that waits on an empty pipe when the interrupt comes gives the end
// of data, and so does every later read, at once, though bytes came since;
// those stay in the pipe.
void read_waiting_on_an_empty_pipe()
{
    host_start();
    HANDLE reader = nullptr;
    HANDLE writer = input_partly_served(&reader, "one\n", 4);
    if (interrupt_later(100) == nullptr)
        fail(2, "no thread for the control handler");
    if (!read_gives_end())
        fail(3, "the waiting read gives the end of data");
    if (!host_end_requested())
        fail(4, "the end is requested");
    write_all(writer, "late\n");
    if (!read_gives_end())
        fail(5, "a later read gives the end of data at once");
    if (pipe_rest(reader) != "late\n")
        fail(6, "what came after the interrupt stays in the pipe");
    end_through_host(0);
}

// The interrupt comes while the window holds bytes not yet served: the next
// read gives the end of data, and a settle leaves exactly those bytes in the
// pipe for the next reader.
void window_holds_unserved_bytes()
{
    host_start();
    HANDLE reader = nullptr;
    HANDLE writer = input_partly_served(&reader, "one\ntwo\nthree\n", 6);
    interrupt_now();
    if (!read_gives_end())
        fail(2, "the read after the interrupt gives the end of data");
    if (host_seek(0, 0, Origin::CURRENT) != -1)  // settles the window; a pipe has no position
        fail(3, "a pipe has no position");
    if (pipe_rest(reader) != "o\nthree\n")
        fail(4, "the pipe holds exactly what was not served");
    CloseHandle(writer);
    end_through_host(0);
}

// A write to a pipe that nobody reads waits until the interrupt cuts it
// short: it gives what the pipe took before, and calls that do not wait
// still work, a disk file's writes, commit and close among them.
void write_waiting_on_a_full_pipe()
{
    host_start();
    HANDLE reader = nullptr;
    HANDLE writer = nullptr;
    if (!CreatePipe(&reader, &writer, nullptr, 4096))
        fail(1, "no pipe");
    SetStdHandle(STD_OUTPUT_HANDLE, writer);
    if (interrupt_later(100) == nullptr)
        fail(2, "no thread for the control handler");
    const std::string big(BIG_WRITE, 'x');
    const long taken = host_write(1, big.data(), big.size());
    if (taken >= static_cast<long>(big.size()))
        fail(3, "the write is cut short");
    if (!host_end_requested())
        fail(4, "the end is requested");
    char name[MAX_PATH];
    char folder[MAX_PATH];
    if (GetTempPathA(MAX_PATH, folder) == 0 || GetTempFileNameA(folder, "wib", 0, name) == 0)
        fail(5, "no scratch file");
    const int file = host_open(name, OpenRequest{Access::WRITING, true, false});
    if (file < 0)
        fail(6, "a file opens after the interrupt");
    if (host_write(file, "abc\r\n", 5) != 5 || host_commit(file) != 0 || host_close(file) != 0)
        fail(7, "a disk file is written, committed and closed after the interrupt");
    DeleteFileA(name);
    end_through_host(0);
}

}  // namespace

// The status that an unhandled Ctrl+C leaves, as an exit code.
const int INTERRUPTED_EXIT_CODE = static_cast<int>(STATUS_CONTROL_C_EXIT);

TEST(ConsoleInterrupt, ReadWaitingOnAnEmptyPipeGivesTheEndOfData)
{
    EXPECT_EXIT(read_waiting_on_an_empty_pipe(), testing::ExitedWithCode(INTERRUPTED_EXIT_CODE), REACHED_THE_END);
}

TEST(ConsoleInterrupt, WindowIsLeftWholeForTheNextReader)
{
    EXPECT_EXIT(window_holds_unserved_bytes(), testing::ExitedWithCode(INTERRUPTED_EXIT_CODE), REACHED_THE_END);
}

TEST(ConsoleInterrupt, WriteThatWaitsIsCutShortAndOtherCallsStillWork)
{
    EXPECT_EXIT(write_waiting_on_a_full_pipe(), testing::ExitedWithCode(INTERRUPTED_EXIT_CODE), REACHED_THE_END);
}

// Without an interrupt host_exit ends with the status given.
TEST(ConsoleInterrupt, NoneAskedEndsWithTheStatusGiven)
{
    EXPECT_EXIT(end_through_host(3), testing::ExitedWithCode(3), REACHED_THE_END);
}
