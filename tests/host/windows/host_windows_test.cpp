// The Windows host over real pipes and files. Standard input is swapped for a
// pipe or a file of the test's own, so that what the read-ahead takes off it
// can be seen from the other end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include <windows.h>

#include <shellapi.h>  // after windows.h, which it needs

#include "host/host.h"
#include "host/windows/host_internal.h"
#include "pipe_rest.h"

namespace {

constexpr std::size_t TAKE_STEP = 16384;
constexpr std::size_t LINE_LENGTH = 25;  // of each numbered line
constexpr std::size_t REST_AFTER = 1000;

// A line-numbered text, so that a byte's place in it can be told from the byte.
std::string numbered_lines(int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += "line " + std::to_string(100000 + i) + " of the input\n";  // LINE_LENGTH bytes
    return text;
}

void write_all(HANDLE handle, const std::string &bytes)
{
    DWORD wrote = 0;
    ASSERT_TRUE(WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &wrote, nullptr));
    ASSERT_EQ(wrote, bytes.size());
}

// Takes up to size bytes off the handle, as another process would.
std::string take(HANDLE handle, std::size_t size)
{
    std::string bytes(size, '\0');
    DWORD got = 0;
    if (!ReadFile(handle, bytes.data(), static_cast<DWORD>(size), &got, nullptr))
        got = 0;
    bytes.resize(got);
    return bytes;
}

// Reads standard input through the host as the stream layer would: each
// request asks for what the host holds up to an LF, or one byte; up to size
// bytes. With a pause, other threads get to run every so many requests.
std::string serve(std::size_t size, int pause = 0)
{
    std::string served;
    for (int request = 1; served.size() < size; ++request) {
        if (pause > 0 && request % pause == 0)
            Sleep(1);
        const unsigned char *held = nullptr;
        std::size_t ask = host_held(0, &held);
        const void *lf = std::memchr(held, '\n', ask);
        if (lf != nullptr)
            ask = static_cast<std::size_t>(static_cast<const unsigned char *>(lf) - held) + 1;  // a line at most
        if (ask == 0)
            ask = 1;
        if (ask > size - served.size())
            ask = size - served.size();
        std::string area(ask, '\0');
        const long got = host_read(0, area.data(), ask);
        EXPECT_GE(got, 0) << "no read failed";
        if (got <= 0)
            break;
        served.append(area, 0, static_cast<std::size_t>(got));
    }
    return served;
}

// Standard input is the read end of a pipe whose write end the test holds.
struct PipeInput : testing::Test {
    HANDLE reader = nullptr;
    HANDLE writer = nullptr;
    HANDLE saved = nullptr;

    void SetUp() override
    {
        ASSERT_TRUE(CreatePipe(&reader, &writer, nullptr, PIPE_ROOM));
        saved = GetStdHandle(STD_INPUT_HANDLE);
        SetStdHandle(STD_INPUT_HANDLE, reader);
    }
    void TearDown() override
    {
        host_close(0);  // the window is forgotten; the handle closed
        SetStdHandle(STD_INPUT_HANDLE, saved);
        if (writer != nullptr)
            CloseHandle(writer);
    }
    void end_input()
    {
        CloseHandle(writer);
        writer = nullptr;
    }
};

TEST_F(PipeInput, MoveLeavesExactlyTheUnservedBytes)
{
    const std::string input = numbered_lines(100);
    write_all(writer, input);
    EXPECT_EQ(serve(10), input.substr(0, 10));
    const unsigned char *held = nullptr;
    EXPECT_EQ(host_held(0, &held), input.size() - 10) << "the window shows what it has not served";
    EXPECT_EQ(host_seek(0, 0, Origin::CURRENT), -1) << "a pipe has no position";
    EXPECT_EQ(pipe_rest(reader), input.substr(10));
}

TEST_F(PipeInput, ServedBytesLeaveThePipeInTakeSteps)
{
    const std::string input = numbered_lines(3000);  // several take steps
    ASSERT_GT(input.size(), 3 * TAKE_STEP);
    write_all(writer, input);
    end_input();
    EXPECT_EQ(serve(input.size() + 1), input);
    EXPECT_EQ(pipe_rest(reader), "");
}

TEST_F(PipeInput, EndOfPipeIsEndOfData)
{
    write_all(writer, "ab");
    end_input();
    EXPECT_EQ(serve(10), "ab");
    char byte;
    EXPECT_EQ(host_read(0, &byte, 1), 0);
}

TEST_F(PipeInput, EmptyPipeWaitsForOneByteAndTakesNoMore)
{
    // A thread writes while the host waits on the empty pipe.
    HANDLE later = CreateThread(
        nullptr, 0,
        [](void *handle) -> DWORD {
            Sleep(100);
            DWORD wrote = 0;
            WriteFile(static_cast<HANDLE>(handle), "xyz\n", 4, &wrote, nullptr);
            return 0;
        },
        writer, 0, nullptr);
    ASSERT_NE(later, nullptr);
    char byte = 0;
    EXPECT_EQ(host_read(0, &byte, 1), 1);
    EXPECT_EQ(byte, 'x');
    WaitForSingleObject(later, INFINITE);
    CloseHandle(later);
    EXPECT_EQ(pipe_rest(reader), "yz\n");
}

// Another reader of the same pipe takes bytes while the host holds a window
// of them. The host goes on serving its window up to the next take step;
// there it notices, takes only the served bytes still in the pipe, and reads
// the rest as asked. So what the host serves is the input's beginning and
// then its end, every byte reaches a reader, none reaches the host twice, and
// the bytes both readers saw stay within one take step.
TEST_F(PipeInput, SecondReaderIsNoticedAndNothingIsLost)
{
    struct Case {
        const char *name;
        std::size_t served_first;  // bytes the host serves before the other reader comes
        std::size_t other_takes;   // bytes the other reader takes then
    };
    const Case cases[] = {
        {"other_takes_part_of_what_was_served", 100, 40}, {"other_takes_all_that_was_served", 100, 100},
        {"other_takes_served_and_unserved", 100, 250},    {"other_takes_past_the_take_step", 100, 20000},
        {"other_takes_past_the_window", 100, 70000},      {"other_comes_in_a_later_take_step", TAKE_STEP + 50, 30},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        // After it notices, the host reads one byte per request: a short rest.
        const std::size_t last_take = c.served_first / TAKE_STEP * TAKE_STEP;
        const std::size_t noticed = std::max(last_take + TAKE_STEP, last_take + c.other_takes);
        const std::string input = numbered_lines(static_cast<int>((noticed + REST_AFTER) / LINE_LENGTH));
        write_all(writer, input);
        std::string ours = serve(c.served_first);
        ASSERT_EQ(ours, input.substr(0, c.served_first));
        const std::string others = take(reader, c.other_takes);
        // The other reader gets the oldest bytes still in the pipe: from the
        // last take step on.
        ASSERT_EQ(others, input.substr(last_take, c.other_takes));
        const std::size_t other_end = last_take + others.size();
        end_input();
        ours += serve(input.size());

        std::size_t head = 0;  // the beginning of the input that the host served
        while (head < ours.size() && ours[head] == input[head])
            ++head;
        const std::size_t tail = ours.size() - head;
        ASSERT_LE(tail, input.size() - head) << "nothing reaches the host twice";
        const std::size_t resume = input.size() - tail;
        EXPECT_EQ(ours.substr(head), input.substr(resume)) << "the host's bytes are the input's beginning and end";
        EXPECT_LE(resume, std::max(head, other_end)) << "every byte reaches a reader";
        const std::size_t both = head > last_take ? std::min(head, other_end) - last_take : 0;
        EXPECT_LE(both, TAKE_STEP) << "bytes seen by both stay within one take step";
        const unsigned char *held = nullptr;
        EXPECT_EQ(host_held(0, &held), 0u);
    }
}

// Another reader that takes small bites all along, at moments that no test
// chooses, so that it may also come between the host's check and its take.
// Whatever the timing: no read fails, no byte is lost, and the bytes that
// both readers got stay within one take step.
TEST_F(PipeInput, ReaderTakingAllAlongLosesNothing)
{
    constexpr int ROUNDS = 3;
    constexpr int INPUT_LINES = 800;  // more than a take step
    constexpr DWORD BITE = 7;
    constexpr int PAUSE = 16;  // requests between the host's pauses
    struct Other {
        HANDLE pipe;      // the shared read end
        std::string got;  // what the other reader took
    };
    for (int round = 0; round < ROUNDS; ++round) {
        SCOPED_TRACE(round);
        TearDown();
        SetUp();
        const std::string input = numbered_lines(INPUT_LINES);
        write_all(writer, input);
        end_input();
        Other other{reader, {}};
        HANDLE thread = CreateThread(
            nullptr, 0,
            [](void *argument) -> DWORD {
                auto *other = static_cast<Other *>(argument);
                for (;;) {
                    char bite[BITE];
                    DWORD got = 0;
                    if (!ReadFile(other->pipe, bite, BITE, &got, nullptr) || got == 0)
                        return 0;
                    other->got.append(bite, got);
                    Sleep(1);
                }
            },
            &other, 0, nullptr);
        ASSERT_NE(thread, nullptr);
        const std::string ours = serve(input.size() + 1, PAUSE);
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
        EXPECT_GE(ours.size() + other.got.size(), input.size()) << "no byte is lost";
        EXPECT_LE(ours.size() + other.got.size(), input.size() + TAKE_STEP) << "both got at most one take step";
    }
}

// A reader that takes bytes between the host's check and its take leaves the
// host owing bytes that it took off the pipe but never served. A close must
// forget them with the handle: the next standard input starts afresh. Only a
// racing reader gets there, so rounds go on until one does.
TEST_F(PipeInput, CloseForgetsWhatARaceLeftOwed)
{
    constexpr int MOST_ROUNDS = 3000;
    constexpr DWORD BITE = 3;
    constexpr int SPIN_KINDS = 50;  // a different moment for the settle in each round
    constexpr int SPIN_STEP = 100;
    const std::string input = numbered_lines(80);
    for (int round = 0; round < MOST_ROUNDS; ++round) {
        TearDown();
        SetUp();
        write_all(writer, input);
        ASSERT_EQ(serve(100), input.substr(0, 100)) << "nothing of an earlier standard input is served";
        HANDLE thread = CreateThread(
            nullptr, 0,
            [](void *pipe) -> DWORD {
                char bite[BITE];
                DWORD got = 0;
                while (ReadFile(static_cast<HANDLE>(pipe), bite, BITE, &got, nullptr) && got > 0) {
                }
                return 0;
            },
            reader, 0, nullptr);
        ASSERT_NE(thread, nullptr);
        for (int spin = 0; spin < round % SPIN_KINDS * SPIN_STEP; ++spin)
            YieldProcessor();
        EXPECT_EQ(host_seek(0, 0, Origin::CURRENT), -1);  // settles: the served bytes leave the pipe
        const unsigned char *held = nullptr;
        const bool owes = host_held(0, &held) > 0;
        end_input();
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
        if (!owes)
            continue;
        TearDown();
        SetUp();
        write_all(writer, "fresh\n");
        EXPECT_EQ(serve(6), "fresh\n");
        EXPECT_EQ(host_held(0, &held), 0u);
        return;
    }
    GTEST_SKIP() << "no reader came between the check and the take in " << MOST_ROUNDS << " rounds";
}

// The other reader takes all that the host served, and the writer then
// writes a few bytes that repeat the end of what was served: a blank line
// after a line, say. So few bytes tell nothing of where the other reader
// stopped; they may be served again, but are never lost.
TEST_F(PipeInput, LosesNoShortWriteThatRepeatsWhatWasServed)
{
    struct Case {
        const char *name;
        std::string first;  // written, served and then taken by the other reader too
        std::string then;   // written once the other reader has it
    };
    const Case cases[] = {
        {"blank_line", "a\n", "\n"},
        {"end_of_the_line", "line 17\n", "7\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        write_all(writer, c.first);
        EXPECT_EQ(serve(c.first.size()), c.first);
        EXPECT_EQ(take(reader, c.first.size()), c.first);
        write_all(writer, c.then);
        end_input();
        const std::string rest = serve(c.first.size() + c.then.size());
        EXPECT_TRUE(rest.size() >= c.then.size() &&
                    rest.compare(rest.size() - c.then.size(), std::string::npos, c.then) == 0)
            << "served after the other reader: \"" << rest << "\"";
    }
}

// A writer may write nothing: on a pipe that is read by messages, its empty
// message ends a read with success and no bytes. The input goes on after it.
TEST(MessagePipeInput, EmptyMessageIsNoEnd)
{
    const wchar_t *name = L"\\\\.\\pipe\\wib-empty-message-test";
    HANDLE reader = CreateNamedPipeW(name, PIPE_ACCESS_INBOUND, PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT,
                                     1, PIPE_ROOM, PIPE_ROOM, 0, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    HANDLE writer = CreateFileW(name, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    const std::string messages[] = {"first ", "", "line\n", "", "", "second line\n"};
    for (const std::string &message : messages) {
        DWORD wrote = 0;
        ASSERT_TRUE(WriteFile(writer, message.data(), static_cast<DWORD>(message.size()), &wrote, nullptr));
    }
    CloseHandle(writer);
    HANDLE saved = GetStdHandle(STD_INPUT_HANDLE);
    SetStdHandle(STD_INPUT_HANDLE, reader);
    EXPECT_EQ(serve(PIPE_ROOM), "first line\nsecond line\n");
    host_close(0);
    SetStdHandle(STD_INPUT_HANDLE, saved);
}

TEST_F(PipeInput, WriteToPipeWithoutReaderIsRefused)
{
    HANDLE pipe_reader = nullptr;
    HANDLE pipe_writer = nullptr;
    ASSERT_TRUE(CreatePipe(&pipe_reader, &pipe_writer, nullptr, 0));
    CloseHandle(pipe_reader);
    HANDLE saved_output = GetStdHandle(STD_OUTPUT_HANDLE);
    SetStdHandle(STD_OUTPUT_HANDLE, pipe_writer);
    EXPECT_EQ(host_handle_kind(1), HandleKind::PIPE);
    EXPECT_EQ(host_write(1, "abc", 3), -1);
    EXPECT_EQ(host_commit(1), 0) << "a pipe has nothing to commit";
    SetStdHandle(STD_OUTPUT_HANDLE, saved_output);
    CloseHandle(pipe_writer);
}

// A scratch directory, emptied and removed at the end.
struct Files : testing::Test {
    std::wstring directory;

    void SetUp() override
    {
        wchar_t base[MAX_PATH];
        ASSERT_GT(GetTempPathW(MAX_PATH, base), 0u);
        directory = std::wstring(base) + L"wib-host-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                    std::to_wstring(GetTickCount64());
        ASSERT_TRUE(CreateDirectoryW(directory.c_str(), nullptr));
    }
    void TearDown() override
    {
        WIN32_FIND_DATAW found;
        HANDLE search = FindFirstFileW((directory + L"\\*").c_str(), &found);
        if (search != INVALID_HANDLE_VALUE) {
            do
                DeleteFileW((directory + L"\\" + found.cFileName).c_str());
            while (FindNextFileW(search, &found));
            FindClose(search);
        }
        RemoveDirectoryW(directory.c_str());
    }
    std::string utf8(const std::wstring &wide) const
    {
        const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
        std::string text(static_cast<std::size_t>(bytes), '\0');
        WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, text.data(), bytes, nullptr, nullptr);
        text.resize(static_cast<std::size_t>(bytes) - 1);
        return text;
    }
    std::string content(const std::wstring &name) const
    {
        HANDLE file = CreateFileW((directory + L"\\" + name).c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0,
                                  nullptr);
        if (file == INVALID_HANDLE_VALUE)
            return "<missing>";
        const std::string bytes = take(file, PIPE_ROOM);
        CloseHandle(file);
        return bytes;
    }
};

TEST_F(Files, UnicodeNameOpensExactlyThatFile)
{
    const std::wstring name = L"\u0416\u0443\u0440 \u043d\u0430\u043b \U0001F600\u65e5\u672c.log";
    const int handle = host_open(utf8(directory + L"\\" + name).c_str(), OpenRequest{Access::WRITING, true, false});
    ASSERT_GE(handle, 3) << "opened files stay off the standard handles";
    EXPECT_EQ(host_write(handle, "hi\r\n", 4), 4);
    EXPECT_EQ(host_handle_kind(handle), HandleKind::LOCAL_FILE);
    EXPECT_EQ(host_commit(handle), 0);
    EXPECT_EQ(host_close(handle), 0);
    EXPECT_EQ(content(name), "hi\r\n");
}

// A surrogate without its pair (which NTFS names may hold) comes as the three
// bytes its code would have in UTF-8; anything else that is not UTF-8 can
// name no file.
TEST_F(Files, NamesThatAreNotUtf8)
{
    struct Case {
        const char *name;
        const char *bytes;      // after the directory
        const wchar_t *opened;  // the file made, or null for a refused open
    };
    const Case cases[] = {
        {"lone_high_surrogate", "\\a\xED\xA0\x80z.log", L"a\xD800z.log"},
        {"lone_low_surrogate_at_end", "\\b\xED\xBF\xBF", L"b\xDFFF"},
        {"invalid_bytes_refused", "\\bad\xff\xfe.log", nullptr},
        {"overlong_slash_refused", "\\x\xC0\xAFy.log", nullptr},
        {"cut_sequence_refused", "\\cut\xE2\x82", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = utf8(directory) + c.bytes;
        if (c.opened == nullptr) {
            EXPECT_EQ(host_open(name.c_str(), OpenRequest{Access::WRITING, true, false}), -1);
            continue;
        }
        // Not every file system takes such a name (Wine's do not): the host
        // must hand the system the same name that a wide open names.
        const std::wstring path = directory + L"\\" + c.opened;
        HANDLE direct = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
        const DWORD refusal = GetLastError();
        if (direct != INVALID_HANDLE_VALUE) {
            CloseHandle(direct);
            DeleteFileW(path.c_str());
        }
        const int handle = host_open(name.c_str(), OpenRequest{Access::WRITING, true, false});
        if (direct == INVALID_HANDLE_VALUE) {
            EXPECT_EQ(handle, -1);
            EXPECT_EQ(GetLastError(), refusal) << "the system refused the same name";
            continue;
        }
        ASSERT_GE(handle, 3);
        EXPECT_EQ(host_close(handle), 0);
        EXPECT_NE(GetFileAttributesW(path.c_str()), INVALID_FILE_ATTRIBUTES);
    }
}

TEST_F(Files, AppendWritesLandAtTheEndOfFile)
{
    const std::string name = utf8(directory + L"\\shared.log");
    const int first = host_open(name.c_str(), OpenRequest{Access::READING_WRITING, false, true});
    const int second = host_open(name.c_str(), OpenRequest{Access::READING_WRITING, false, true});
    ASSERT_GE(first, 3);
    ASSERT_GE(second, 3);
    EXPECT_NE(first, second);
    EXPECT_EQ(host_write(first, "one\r\n", 5), 5);
    EXPECT_EQ(host_write(second, "two\r\n", 5), 5);
    EXPECT_EQ(host_seek(first, 0, Origin::START), 0);
    EXPECT_EQ(host_write(first, "three\r\n", 7), 7);
    EXPECT_EQ(host_set_size(second, 3), 0) << "the cut of the end marks sets the size";
    EXPECT_EQ(host_write(second, "!\r\n", 3), 3);
    EXPECT_EQ(host_close(first), 0);
    EXPECT_EQ(host_close(second), 0);
    EXPECT_EQ(content(L"shared.log"), "one!\r\n");
}

TEST_F(Files, ReplaceEmptiesAndOthersMayShareDeleteAndRename)
{
    const std::wstring path = directory + L"\\log.txt";
    const int handle = host_open(utf8(path).c_str(), OpenRequest{Access::WRITING, true, false});
    ASSERT_GE(handle, 3);
    EXPECT_EQ(host_write(handle, "abc", 3), 3);
    // Another process reading and writing the log, then rotating it.
    HANDLE other = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0,
                               nullptr);
    EXPECT_NE(other, INVALID_HANDLE_VALUE);
    CloseHandle(other);
    EXPECT_TRUE(MoveFileW(path.c_str(), (directory + L"\\log.old").c_str()));
    EXPECT_EQ(host_write(handle, "d", 1), 1);
    EXPECT_EQ(host_close(handle), 0);
    EXPECT_EQ(content(L"log.old"), "abcd");
    const int again = host_open(utf8(directory + L"\\log.old").c_str(), OpenRequest{Access::WRITING, true, false});
    EXPECT_EQ(host_close(again), 0);
    EXPECT_EQ(content(L"log.old"), "");
}

TEST_F(Files, FileInputGoesBackOverWhatWasNotServed)
{
    const std::wstring path = directory + L"\\input.txt";
    const std::string input = numbered_lines(200);
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    write_all(file, input);
    SetFilePointer(file, 0, nullptr, FILE_BEGIN);
    HANDLE saved = GetStdHandle(STD_INPUT_HANDLE);
    SetStdHandle(STD_INPUT_HANDLE, file);
    EXPECT_EQ(host_handle_kind(0), HandleKind::LOCAL_FILE);
    std::string area(512, '\0');
    EXPECT_EQ(host_read(0, area.data(), 512), 512);
    EXPECT_EQ(area, input.substr(0, 512));
    EXPECT_EQ(host_seek(0, 0, Origin::CURRENT), 512) << "the position counts from the last byte served";
    EXPECT_EQ(host_seek(0, -2, Origin::CURRENT), 510);
    EXPECT_EQ(host_read(0, area.data(), 4), 4);
    EXPECT_EQ(area.substr(0, 4), input.substr(510, 4));
    host_close(0);
    SetStdHandle(STD_INPUT_HANDLE, saved);
}

TEST(HandleKinds, NulIsADeviceAndCommitsNothing)
{
    const int handle = host_open("NUL", OpenRequest{Access::WRITING, true, false});
    ASSERT_GE(handle, 3);
    EXPECT_EQ(host_handle_kind(handle), HandleKind::DEVICE);
    EXPECT_EQ(host_write(handle, "abc", 3), 3);
    EXPECT_EQ(host_commit(handle), 0);
    EXPECT_EQ(host_close(handle), 0);
    EXPECT_EQ(host_set_handle_limit(20), 0);
    EXPECT_EQ(host_processor_mode(), ProcessorMode::PROTECTED);
}

// An append asks to read and write. Where that is refused, writing alone
// does for anything but a disk file, as the plain open does: a pipe that
// takes writers only has no end marks to cut. Of its two instances, one
// shows that a writer gets in; the other is left for the append, whose
// write reaches the pipe's server.
TEST(HandleKinds, AppendToAPipeThatTakesOnlyWritersWritesToIt)
{
    const std::string name = "\\\\.\\pipe\\wib-inbound-" + std::to_string(GetCurrentProcessId());
    HANDLE servers[2];
    for (HANDLE &server : servers) {
        server =
            CreateNamedPipeA(name.c_str(), PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE | PIPE_NOWAIT, 2, 0, 4096, 0, nullptr);
        ASSERT_NE(server, INVALID_HANDLE_VALUE);
    }
    HANDLE writer = CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(writer, INVALID_HANDLE_VALUE) << "the pipe takes a writer";
    CloseHandle(writer);
    const int handle = host_open(name.c_str(), OpenRequest{Access::READING_WRITING, false, true});
    ASSERT_GE(handle, 3);
    EXPECT_EQ(host_handle_kind(handle), HandleKind::PIPE);
    EXPECT_EQ(host_write(handle, "abc", 3), 3);
    std::string got;
    for (HANDLE server : servers) {
        char chunk[16];
        DWORD count = 0;
        if (ReadFile(server, chunk, sizeof chunk, &count, nullptr) != 0)
            got.append(chunk, count);
    }
    EXPECT_EQ(got, "abc");
    EXPECT_EQ(host_close(handle), 0);
    for (HANDLE server : servers)
        CloseHandle(server);
}

// --- The command line -------------------------------------------------------

// The arguments as split_command_line gives them, and as the system's own
// CommandLineToArgvW does, which wib.exe used before. For an empty line the
// system names the program from its module instead: there only the count is
// compared.
std::vector<std::wstring> split_by_wib(const std::wstring &line)
{
    int count = 0;
    wchar_t **arguments = split_command_line(line.c_str(), &count);
    std::vector<std::wstring> split;
    for (int i = 0; arguments != nullptr && i < count; ++i)
        split.emplace_back(arguments[i]);
    if (arguments != nullptr && arguments[count] != nullptr)
        split.emplace_back(L"<no null after the last>");
    std::free(arguments);
    return split;
}

// An ASCII line as a test's message shows it, a tab as \t, in brackets.
std::string shown(const std::wstring &line)
{
    std::string text = "[";
    for (wchar_t unit : line)
        text += unit == L'\t' ? std::string("\\t") : std::string(1, static_cast<char>(unit));
    return text + "]";
}

std::vector<std::wstring> split_by_system(const std::wstring &line)
{
    int count = 0;
    wchar_t **arguments = CommandLineToArgvW(line.c_str(), &count);
    std::vector<std::wstring> split(arguments, arguments + (arguments != nullptr ? count : 0));
    LocalFree(arguments);
    if (line.empty() && !split.empty())
        split[0].clear();
    return split;
}

// Named lines that users type, then every line of up to seven units made of
// the units that the rules treat apart, alone and after a program's name:
// backslashes before a quote and elsewhere, runs of quotes inside and
// outside quotes, blanks within quotes and at either end.
TEST(CommandLine, SplitsAsTheSystemDoes)
{
    const wchar_t *const named[] = {
        L"wib.exe log.txt",
        L"\"C:\\Program Files\\wib\\wib.exe\" -a \"my log.txt\"",
        L"wib \"missing dir\\\\\" ignored",
        L"wib no\\\\\\\"such\\\" dir",
        L"wib \"a\"\"b c\" \"\"\"x\"\"\"",
        L"  wib\tlog.txt  ",
        L"\"wib\"log.txt",
        L"w\"i b\" x",
        L"wib \"\" \"\"",
        L"",
    };
    for (const wchar_t *line : named) {
        SCOPED_TRACE(shown(line));
        EXPECT_EQ(split_by_wib(line), split_by_system(line));
    }
    constexpr wchar_t UNITS[] = {L'a', L' ', L'\t', L'"', L'\\'};
    constexpr std::size_t LONGEST = 7;
    int differing = 0;
    std::vector<std::size_t> digits;
    for (;;) {
        std::wstring made;
        for (std::size_t digit : digits)
            made += UNITS[digit];
        for (const std::wstring &line : {made, L"p " + made}) {
            if (split_by_wib(line) != split_by_system(line) && ++differing <= 5)
                ADD_FAILURE() << "split differently: " << shown(line);
        }
        std::size_t place = 0;  // the next line: count in base five
        while (place < digits.size() && ++digits[place] == std::size(UNITS))
            digits[place++] = 0;
        if (place == digits.size()) {
            if (digits.size() == LONGEST)
                break;
            digits.push_back(0);
        }
    }
    EXPECT_EQ(differing, 0);
}

}  // namespace
