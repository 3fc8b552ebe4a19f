// A signal that ends wib part-way through its input: the next reader of the
// input starts where wib's copy stood, as after one-byte reads, and wib ends
// by that signal.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/dos_text.h"
#include "common/proc_state.h"
#include "run_wib.h"

namespace {

constexpr std::size_t BLOCK = 512;             // the stream layer's block on a local file
constexpr long OUTPUT_BEFORE_SIGNAL = 100000;  // past the first read-ahead window

const char *kind_name(InputKind kind)
{
    return kind == InputKind::PIPE ? "pipe" : kind == InputKind::SOCKET ? "socket" : "file";
}

// What standard output lacks of the log, where it is the log less one run
// of bytes (the writes after the end that found no room); npos where it has
// anything else.
std::string lacking_from(const std::string &logged, const std::string &out)
{
    if (out.size() > logged.size())
        return std::string(1, '\0') + "standard output has more than the log";
    std::size_t same = 0;
    while (same < out.size() && out[same] == logged[same])
        ++same;
    const std::size_t missing = logged.size() - out.size();
    if (logged.compare(same + missing, std::string::npos, out, same, std::string::npos) != 0)
        return std::string(1, '\0') + "standard output is not the log less one run of bytes";
    return logged.substr(same, missing);
}

struct LeaveCase {
    InputKind kind;
    int signal;
    bool one_byte = false;  // the build without read-ahead, which must meet the same rules
};

// wib waits on a full standard output when the signal comes. That write is
// cut short; the piece still goes to the log, and then the input ends: the
// log has whole pieces from the start, the piece in flight included (from a
// file, the rest of the stream layer's block, whatever it holds); standard
// output has the log's text less at most what followed the cut; the next
// reader starts right after the log's text.
void expect_input_left_where_the_copy_stood(const LeaveCase &c)
{
    const std::string input = numbered_lines("line", 5000);
    SCOPED_TRACE(std::string(kind_name(c.kind)) + ", " + strsignal(c.signal) + (c.one_byte ? ", one-byte build" : ""));
    TempDir dir;
    const WibRun run = run_wib({.args = {dir.path("log.txt")},
                                .input = input,
                                .input_kind = c.kind,
                                .read_output_bytes = OUTPUT_BEFORE_SIGNAL,
                                .binary = c.one_byte ? WIB_ONE_BYTE_BINARY : "",
                                .keep_rest = true,
                                .pause_signal = c.signal});
    EXPECT_EQ(run.signal, c.signal);

    const std::string logged = read_file(dir.path("log.txt"));
    const std::string copied = without_crs(logged);
    ASSERT_TRUE(input.compare(0, copied.size(), copied) == 0) << "the log is not the input's start";
    EXPECT_GT(copied.size(), static_cast<std::size_t>(OUTPUT_BEFORE_SIGNAL) / 2);
    ASSERT_LT(copied.size(), input.size()) << "the signal came after the end of the input";

    // What standard output lacks: the rest of the piece whose write was
    // cut, and from a file the pieces after it in the same block that
    // found no room in its pipe either.
    const std::string lacking = lacking_from(logged, run.out);
    ASSERT_TRUE(lacking.empty() || lacking[0] != '\0') << lacking.substr(1);
    if (c.kind == InputKind::FILE)
        EXPECT_LE(lacking.size(), 2 * BLOCK) << "standard output lacks more than the block in hand";
    else
        EXPECT_LE(std::count(lacking.begin(), lacking.end(), '\n'), 1)
            << "standard output lacks more than the piece in flight";

    const std::size_t consumed = input.size() - run.rest.size();
    ASSERT_TRUE(input.compare(consumed, std::string::npos, run.rest) == 0) << "the rest is not the input's end";
    EXPECT_EQ(consumed, copied.size()) << "the next reader does not start where the log ends";
    if (c.kind == InputKind::FILE)
        EXPECT_EQ(consumed % BLOCK, 0U);
    else
        EXPECT_TRUE(copied.back() == '\n') << "a piece is in the log in part";
}

}  // namespace

TEST(Signals, LeaveTheInputWhereTheCopyStood)
{
    const LeaveCase cases[] = {
        {InputKind::PIPE, SIGTERM},   {InputKind::PIPE, SIGINT},        {InputKind::PIPE, SIGHUP},
        {InputKind::SOCKET, SIGTERM}, {InputKind::SOCKET, SIGINT},      {InputKind::SOCKET, SIGHUP},
        {InputKind::FILE, SIGTERM},   {InputKind::FILE, SIGINT},        {InputKind::FILE, SIGHUP},
        {InputKind::FILE, SIGSTKFLT}, {InputKind::PIPE, SIGTERM, true}, {InputKind::FILE, SIGTERM, true},
    };
    for (const LeaveCase &c : cases)
        expect_input_left_where_the_copy_stood(c);
}

// The same for the real-time signals, which end wib as the others do.
TEST(Signals, RealTimeSignalsLeaveTheInputWhereTheCopyStood)
{
    if (UNDER_EMULATOR)
        GTEST_SKIP() << "qemu-user keeps some real-time signals for itself and renumbers the others, so the "
                        "signal sent is not the one wib gets";
    for (const LeaveCase &c : {LeaveCase{InputKind::FILE, SIGRTMIN + 1}, LeaveCase{InputKind::PIPE, SIGRTMAX}})
        expect_input_left_where_the_copy_stood(c);
}

// A signal that was ignored when wib started stays ignored: the copy goes on
// to the end.
TEST(Signals, IgnoredAtStartStayIgnored)
{
    const int signals[] = {SIGHUP, SIGINT};
    const std::string input = numbered_lines("line", 3000);
    for (int signal : signals) {
        SCOPED_TRACE(strsignal(signal));
        TempDir dir;
        const WibRun run = run_wib({.args = {dir.path("log.txt")},
                                    .input = input,
                                    .read_output_bytes = OUTPUT_BEFORE_SIGNAL,
                                    .keep_rest = true,
                                    .pause_signal = signal,
                                    .ignored_signal = signal});
        EXPECT_EQ(run.signal, 0);
        EXPECT_EQ(run.status, 0);
        EXPECT_TRUE(run.out == dos(input)) << run.out.size() << " bytes out";
        EXPECT_TRUE(read_file(dir.path("log.txt")) == dos(input));
        EXPECT_EQ(run.rest, "");
    }
}

namespace {

// Waits until wib sleeps in a system call (its read of more input) and the
// log holds what it should; false when that does not come.
bool waits_with_log(const WibProcess &wib, const std::string &log, const std::string &logged)
{
    constexpr int LOOKS = 20000;  // a millisecond each
    for (int look = 0; look < LOOKS; ++look) {
        if (read_file(log) == logged && waits_in_kernel("/proc/" + std::to_string(wib.pid) + "/stat"))
            return true;
        usleep(1000);
    }
    return false;
}

}  // namespace

// The signal comes while wib waits for more input. Every piece read reaches
// both outputs: standard output on a disk file is flushed, and a line
// without its LF goes out as it stands. What came after it (written while
// wib was stopped, so that its window may have seen it) stays for the next
// reader.
TEST(Signals, EveryPieceReadReachesBothOutputs)
{
    struct Case {
        const char *name;
        std::string before;  // fed, then wib waits for more
        std::string after;   // fed while wib is stopped, just before the signal
        bool output_file;    // standard output on a disk file, not a pipe
        bool one_byte;
    };
    const Case cases[] = {
        {"whole_lines_output_file", "one\ntwo\n", "three\n", true, false},
        {"whole_lines_output_file_one_byte", "one\ntwo\n", "three\n", true, true},
        {"unfinished_line", "one\ntw", "o\nthree\n", false, false},
        {"unfinished_line_output_file", "one\ntw", "o\nthree\n", true, false},
        {"unfinished_line_one_byte", "one\ntw", "o\nthree\n", false, true},
        {"unfinished_line_only", "tw", "o\n", false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string log = dir.path("log.txt");
        WibProcess wib = start_wib({.args = {log},
                                    .output_path = c.output_file ? dir.path("out.txt") : "",
                                    .binary = c.one_byte ? WIB_ONE_BYTE_BINARY : "",
                                    .keep_rest = true});
        std::string out = feed_and_read(wib, c.before);
        const std::string whole_lines = c.before.substr(0, c.before.rfind('\n') + 1);
        if (!c.output_file) {
            ASSERT_TRUE(read_until(wib, out, dos(whole_lines).size()));
        }
        const bool waits = waits_with_log(wib, log, dos(whole_lines));
        if (waits) {
            kill(wib.pid, SIGSTOP);
            int status;
            waitpid(wib.pid, &status, WUNTRACED);
            EXPECT_EQ(write(wib.input, c.after.data(), c.after.size()), static_cast<ssize_t>(c.after.size()));
            kill(wib.pid, SIGTERM);
            kill(wib.pid, SIGCONT);
        } else {
            kill(wib.pid, SIGKILL);
        }
        const WibRun run = finish_wib(wib, out);
        ASSERT_TRUE(waits) << "wib does not wait for more input";
        EXPECT_EQ(run.signal, SIGTERM);
        EXPECT_EQ(c.output_file ? read_file(dir.path("out.txt")) : run.out, dos(c.before));
        EXPECT_EQ(read_file(log), dos(c.before));
        EXPECT_EQ(run.rest, c.after);
    }
}

// A signal while the open of the output file waits (a FIFO without a
// reader) ends wib by that signal, and without a word: the open was cut
// short, not refused.
TEST(Signals, EndWhileTheOpenWaitsSaysNothing)
{
    TempDir dir;
    const std::string fifo = dir.path("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    WibProcess wib = start_wib({.args = {fifo}});
    bool waits = false;
    for (int look = 0; look < 20000 && !waits; ++look) {
        waits = waits_in_kernel("/proc/" + std::to_string(wib.pid) + "/stat");
        usleep(1000);
    }
    kill(wib.pid, SIGTERM);
    const WibRun run = finish_wib(wib);
    ASSERT_TRUE(waits);
    EXPECT_EQ(run.signal, SIGTERM);
    EXPECT_EQ(run.out, "");
}

// The signal comes while wib waits to write a piece to a full standard
// output, with more pieces of the input's block still to go. Once its reader
// has made room, standard output gets every piece that the log gets, the
// cut one too; where it has none, what would wait is dropped (the log has
// it all the same), and standard output is the log's start.
TEST(Signals, AfterTheEndEveryPieceWithRoomReachesStandardOutput)
{
    struct Case {
        const char *name;
        const char *binary;
        bool room;  // the reader empties the pipe before wib goes on
    };
    const Case cases[] = {
        {"room", WIB_BINARY, true},
        {"room_one_byte", WIB_ONE_BYTE_BINARY, true},
        {"no_room", WIB_BINARY, false},
        {"no_room_one_byte", WIB_ONE_BYTE_BINARY, false},
    };
    // Lines of 3000 characters: six pieces each, so that a block holds the
    // end of one piece and the start of the next.
    std::string input;
    for (int line = 0; line < 200; ++line)
        input += std::string(3000, static_cast<char>('a' + line % 26)) + "\n";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        write_file(dir.path("in.txt"), input);
        int out[2];
        ASSERT_EQ(pipe(out), 0);
        const pid_t pid = fork();
        if (pid == 0) {
            const int in = open(dir.path("in.txt").c_str(), O_RDONLY);
            dup2(in, STDIN_FILENO);
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            exec_wib(c.binary, {dir.path("log.txt")});
            _exit(127);
        }
        close(out[1]);
        // Let the pipe fill, then wait until wib waits on it.
        std::string got;
        char chunk[65536];
        while (got.size() < static_cast<std::size_t>(OUTPUT_BEFORE_SIGNAL)) {
            const ssize_t n = read(out[0], chunk, sizeof chunk);
            ASSERT_GT(n, 0);
            got.append(chunk, static_cast<std::size_t>(n));
        }
        bool waits = false;
        for (int look = 0; look < 20000 && !waits; ++look) {
            waits = waits_in_kernel("/proc/" + std::to_string(pid) + "/stat");
            usleep(1000);
        }
        kill(pid, SIGSTOP);
        int status;
        waitpid(pid, &status, WUNTRACED);
        kill(pid, SIGTERM);
        if (c.room) {
            fcntl(out[0], F_SETFL, O_NONBLOCK);
            for (ssize_t n; (n = read(out[0], chunk, sizeof chunk)) > 0;)
                got.append(chunk, static_cast<std::size_t>(n));
            fcntl(out[0], F_SETFL, 0);
        }
        kill(pid, SIGCONT);
        if (!c.room)
            waitpid(pid, &status, 0);  // wib ends without a reader
        for (ssize_t n; (n = read(out[0], chunk, sizeof chunk)) > 0;)
            got.append(chunk, static_cast<std::size_t>(n));
        close(out[0]);
        if (c.room)
            waitpid(pid, &status, 0);
        ASSERT_TRUE(waits) << "wib does not wait on standard output";
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
        const std::string logged = read_file(dir.path("log.txt"));
        ASSERT_LT(logged.size(), dos(input).size()) << "the signal came after the end of the input";
        if (c.room) {
            EXPECT_TRUE(got == logged) << got.size() << " bytes out, " << logged.size() << " in the log";
        } else {
            EXPECT_TRUE(logged.compare(0, got.size(), got) == 0) << "standard output is not the log's start";
            EXPECT_LE(logged.size() - got.size(), 2 * BLOCK);
        }
    }
}

// SIGKILL cannot be caught. While wib waits for the rest of a line, it has
// taken the bytes it served off the pipe, so the piece that it was
// collecting is lost: in neither output, nor left for the next reader.
// Nothing else is: the whole lines are in the log, and what comes after
// the kill is the next reader's. The manual states this bound. The build
// that reads one byte per system read loses the same: it holds the piece's
// bytes read so far.
TEST(Signals, AHardKillLosesThePieceInHandAtMost)
{
    struct Case {
        const char *name;
        const char *binary;
        std::size_t in_hand;  // characters of the unfinished line
        std::size_t lost;     // what neither the log nor the next reader has
    };
    const Case cases[] = {
        {"one_character", WIB_BINARY, 1, 1},
        {"part_of_a_piece", WIB_BINARY, 300, 300},
        {"long_line", WIB_BINARY, 20000, 20000 % 511},  // the whole pieces of it are in the log
        {"part_of_a_piece_one_byte", WIB_ONE_BYTE_BINARY, 300, 300},
        {"long_line_one_byte", WIB_ONE_BYTE_BINARY, 20000, 20000 % 511},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string log = dir.path("log.txt");
        WibProcess wib = start_wib({.args = {log}, .binary = c.binary, .keep_rest = true});
        const std::string line(c.in_hand, 'X');
        std::string out = feed_and_read(wib, "abc\n" + line);
        const std::string logged = "abc\r\n" + line.substr(0, c.in_hand - c.lost);
        ASSERT_TRUE(read_until(wib, out, logged.size()));
        const bool waits = waits_with_log(wib, log, logged);
        kill(wib.pid, SIGKILL);
        // Gone before the next bytes come: a read that the kill wakes may still take them.
        siginfo_t gone{};
        waitid(P_PID, static_cast<id_t>(wib.pid), &gone, WEXITED | WNOWAIT);
        EXPECT_EQ(write(wib.input, "tail\n", 5), 5);
        const WibRun run = finish_wib(wib, out);
        ASSERT_TRUE(waits) << "wib does not wait for more input";
        EXPECT_EQ(run.signal, SIGKILL);
        EXPECT_TRUE(read_file(log) == logged) << read_file(log).size() << " bytes in the log";
        EXPECT_EQ(run.rest, "tail\n");
    }
}
