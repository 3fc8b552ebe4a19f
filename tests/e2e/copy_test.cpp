// The real binary, end to end: real pipes, files and faults.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/dos_text.h"
#include "run_wib.h"
#include "shared_cases.h"

using namespace std::string_literals;

namespace {

const std::string FULL = "Outpuf file is full\r\n";
const std::string READ_FAILED = "Could not read standard input\r\n";

constexpr std::size_t PIECE_CHARS = 511;       // most characters one line piece carries
constexpr std::size_t LONG_LINE_CHARS = 1000;  // a line that arrives as two pieces
constexpr int SEQ_LINES = 100000;              // as many lines as `seq 100000` prints
constexpr unsigned NOBODY = 65534;             // an unprivileged user for permission refusals
constexpr mode_t READ_ONLY = 0444;
constexpr mode_t REACHABLE_DIR = 0755;  // so that an unprivileged child gets into the test's directory
constexpr mode_t UNWRITABLE_DIR = 0555;
constexpr std::int64_t BEYOND_4_GIB = (std::int64_t{1} << 32) + 5;  // wraps to 5 in 32 bits

// The lines "1\n" to "count\n", one piece each.
std::vector<std::string> seq_lines(int count)
{
    std::vector<std::string> lines;
    for (int i = 1; i <= count; ++i)
        lines.push_back(std::to_string(i) + "\n");
    return lines;
}

std::string joined(const std::vector<std::string> &pieces)
{
    std::string text;
    for (const std::string &piece : pieces)
        text += piece;
    return text;
}

}  // namespace

TEST(Copy, CrLfInBothOutputs)
{
    TempDir dir;
    const WibRun run = run_wib({.args = {dir.path("log.txt")}, .input = "abc\r\nxyz"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "abc\r\nxyz");
    EXPECT_EQ(read_file(dir.path("log.txt")), "abc\r\nxyz");
}

// Positions are 64-bit: a file beyond 4 GiB is cut and extended at its real
// end, not where a 32-bit offset would wrap to.
TEST(Copy, AppendCutsMarksBeyond4GiB)
{
    TempDir dir;
    const std::string name = dir.path("big.txt");
    const std::string tail = "abc\x1A\x1A";
    struct rlimit limit;
    if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        GTEST_SKIP() << "a file-size limit is set: a file beyond 4 GiB would end the test";
    const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    const bool sparse = ftruncate(fd, BEYOND_4_GIB) == 0 &&
                        pwrite(fd, tail.data(), tail.size(), BEYOND_4_GIB) == static_cast<ssize_t>(tail.size());
    close(fd);
    if (!sparse)
        GTEST_SKIP() << "this file system cannot hold a sparse file beyond 4 GiB";

    const WibRun run = run_wib({.args = {"-a", name}, .input = "new\n"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "new\r\n");
    const std::string expected_tail = "abcnew\r\n";
    struct stat info;
    ASSERT_EQ(stat(name.c_str(), &info), 0);
    EXPECT_EQ(info.st_size, BEYOND_4_GIB + static_cast<std::int64_t>(expected_tail.size()));
    std::string got(expected_tail.size(), '\0');
    const int in = open(name.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(in, 0);
    EXPECT_EQ(pread(in, got.data(), got.size(), BEYOND_4_GIB), static_cast<ssize_t>(got.size()));
    close(in);
    EXPECT_EQ(got, expected_tail);
}

// A full medium stops the copy after the piece during which it filled: that
// piece has reached standard output whole, the message follows, status 0.
TEST(Copy, FullDeviceStopsAfterTheFirstPiece)
{
    const std::string seq = joined(seq_lines(SEQ_LINES));
    const std::string long_line(LONG_LINE_CHARS, 'a');
    struct Case {
        const char *name;
        std::vector<std::string> args;
        std::string input;
        InputKind kind;
        std::string out;
    };
    const Case cases[] = {
        {"seq_from_a_pipe", {"/dev/full"}, seq, InputKind::PIPE, "1\r\n" + FULL},
        {"seq_from_a_file", {"/dev/full"}, seq, InputKind::FILE, "1\r\n" + FULL},
        {"append", {"-a", "/dev/full"}, seq, InputKind::PIPE, "1\r\n" + FULL},
        {"long_line_gives_its_first_piece",
         {"/dev/full"},
         long_line + "\n",
         InputKind::PIPE,
         std::string(PIECE_CHARS, 'a') + FULL},
        {"empty_input_fills_nothing", {"/dev/full"}, "", InputKind::PIPE, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const WibRun run = run_wib({.args = c.args, .input = c.input, .input_kind = c.kind});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.signal, 0);
        EXPECT_EQ(run.out, c.out);
    }
}

// A file-size limit is a full medium, not a signal: the file is cut at
// exactly the limit, and standard output holds every piece up to the one
// during which the file stopped, then the message.
TEST(Copy, FileSizeLimitIsAFullMedium)
{
    struct Case {
        const char *name;
        std::vector<std::string> pieces;  // as read_line gives them
        rlim_t limit;
        std::string before;  // an existing file extended with -a, or empty
    };
    const std::vector<std::string> seq = seq_lines(SEQ_LINES);
    const std::vector<std::string> long_line = {std::string(PIECE_CHARS, 'a'),
                                                std::string(LONG_LINE_CHARS - PIECE_CHARS, 'a') + "\n"};
    const Case cases[] = {
        {"limit_inside_a_piece", seq, 1000, ""},
        {"limit_at_a_piece_end", seq, 9 * 3, ""},  // "1" CR LF to "9" CR LF
        {"limit_zero", seq, 0, ""},
        {"limit_inside_the_first_piece_of_a_long_line", long_line, 100, ""},
        {"limit_at_the_end_of_the_first_piece", long_line, PIECE_CHARS, ""},
        {"limit_on_an_appended_file", seq, 200, "old text\r\n"},
        {"limit_not_reached", seq_lines(3), 1000, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // What the file would hold without a limit, and the outputs with it.
        std::string whole = c.before;
        std::string out;
        bool stopped = false;
        for (const std::string &piece : c.pieces) {
            out += dos(piece);
            whole += dos(piece);
            if (whole.size() > c.limit) {
                stopped = true;
                break;
            }
        }
        if (stopped)
            out += FULL;

        TempDir dir;
        std::vector<std::string> args = {dir.path("log.txt")};
        if (!c.before.empty()) {
            write_file(dir.path("log.txt"), c.before);
            args.insert(args.begin(), "-a");
        }
        const WibRun run = run_wib({.args = args, .input = joined(c.pieces), .file_size_limit = c.limit});
        EXPECT_EQ(run.signal, 0);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, out);
        EXPECT_EQ(read_file(dir.path("log.txt")), whole.substr(0, c.limit));
    }
}

// Standard output failing changes nothing: the file is the record and gets
// every line, and the status stays 0.
TEST(Copy, FailingStandardOutputLeavesTheFileWhole)
{
    const std::string seq = joined(seq_lines(SEQ_LINES));
    struct Case {
        const char *name;
        long read_output_bytes;
        bool close_stdout;
        std::string out;
    };
    const Case cases[] = {
        {"reader_takes_the_first_line", 3, false, "1\r\n"},  // "1" CR LF
        {"standard_output_closed_from_the_start", -1, true, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const WibRun run = run_wib({.args = {dir.path("log.txt")},
                                    .input = seq,
                                    .read_output_bytes = c.read_output_bytes,
                                    .close_stdout = c.close_stdout});
        EXPECT_EQ(run.signal, 0);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(read_file(dir.path("log.txt")), dos(seq));
    }
}

// A standard input that cannot be read is an error, not an empty input. The
// file is still opened as asked: it must not take the free handle 0 and be
// read as the input.
TEST(Copy, UnreadableStandardInputIsReported)
{
    struct Case {
        const char *name;
        InputKind kind;
        bool append;
    };
    const Case cases[] = {
        {"directory", InputKind::PATH, false},
        {"directory_append", InputKind::PATH, true},
        {"closed", InputKind::CLOSED, false},
        {"closed_append", InputKind::CLOSED, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        write_file(dir.path("log.txt"), "old\r\n\x1A");
        std::vector<std::string> args = {dir.path("log.txt")};
        if (c.append)
            args.insert(args.begin(), "-a");
        const WibRun run = run_wib({.args = args, .input_kind = c.kind, .input_path = dir.root});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, READ_FAILED);
        EXPECT_EQ(read_file(dir.path("log.txt")), c.append ? "old\r\n" : "");
    }
}

// A permission refusal needs a user that the system refuses: root writes
// anywhere, so a root test runs wib as an unprivileged user.
TEST(Copy, PermissionRefusalIsAnOpenFailure)
{
    unsigned drop_to = 0;
    if (geteuid() == 0) {
        if (!can_run_as(NOBODY))
            GTEST_SKIP() << "running as root and the system refuses a change to uid " << NOBODY
                         << ", so no permission refusal can be shown";
        drop_to = NOBODY;
    }
    // The build's directory may be closed to that user: run a copy.
    TempDir programs;
    ASSERT_EQ(chmod(programs.root.c_str(), REACHABLE_DIR), 0);
    const std::string wib = programs.path("wib");
    copy_wib_to(wib);
    struct Case {
        const char *name;
        bool append;
        bool read_only_file;  // else a new file in a directory without write permission
    };
    const Case cases[] = {
        {"read_only_file", false, true},
        {"read_only_file_append", true, true},
        {"unwritable_directory", false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        ASSERT_EQ(chmod(dir.root.c_str(), REACHABLE_DIR), 0);
        const std::string name = c.read_only_file ? dir.path("log.txt") : dir.path("locked/log.txt");
        if (c.read_only_file) {
            write_file(name, "old\x1A");
            ASSERT_EQ(chmod(name.c_str(), READ_ONLY), 0);
        } else {
            ASSERT_EQ(mkdir(dir.path("locked").c_str(), UNWRITABLE_DIR), 0);
        }
        std::vector<std::string> args = {name};
        if (c.append)
            args.insert(args.begin(), "-a");
        const WibRun run = run_wib({.args = args, .input = "abc\n", .unprivileged_uid = drop_to, .binary = wib});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, open_failure_message(name));
        if (c.read_only_file) {
            EXPECT_EQ(read_file(name), "old\x1A");
        } else {
            EXPECT_FALSE(file_exists(name));
        }
    }
}

// Standard output on a regular file is buffered: a message follows the text
// and any piece that bypassed the buffer, in order.
TEST(Copy, BufferedStandardOutputEndsWithTheMessage)
{
    struct Case {
        const char *name;
        std::vector<std::string> args;  // "LOG" stands for the output file
        std::string input;
        InputKind kind;
        std::string out;
        int status;
    };
    const Case cases[] = {
        {"full_message_after_the_text", {"/dev/full"}, "abc\ndef\n", InputKind::PIPE, "abc\r\n" + FULL, 0},
        {"full_message_after_a_piece_that_bypassed_the_buffer",
         {"/dev/full"},
         std::string(LONG_LINE_CHARS, 'z') + "\n",
         InputKind::PIPE,
         std::string(PIECE_CHARS, 'z') + FULL,
         0},
        {"read_failure_after_nothing", {"LOG"}, "", InputKind::PATH, READ_FAILED, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::vector<std::string> args = c.args;
        for (std::string &arg : args)
            if (arg == "LOG")
                arg = dir.path("log.txt");
        const WibRun run = run_wib({.args = args,
                                    .input = c.input,
                                    .input_kind = c.kind,
                                    .input_path = dir.root,
                                    .output_path = dir.path("out.txt")});
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.out, c.out);
        if (c.status == 0 && c.args == std::vector<std::string>{"LOG"}) {
            EXPECT_EQ(read_file(dir.path("log.txt")), c.out);
        }
    }
}

// A local file as standard input delivers an inner 0x1A; one on a network
// file system ends there. Where the system does not say which file system
// holds the file, it counts as local: a wrong "remote" would cut the input
// at the mark, a wrong "local" only buffers standard output.
TEST(Copy, AFileWhoseFileSystemIsUnknownCountsAsLocal)
{
    struct Case {
        const char *name;
        long refused_call;
        std::string out;
    };
    const Case cases[] = {
        {"known_local", -1, "x\x1ay\r\n"},
        {"unknown", SYS_fstatfs, "x\x1ay\r\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const WibRun run = run_wib({.args = {dir.path("log.txt")},
                                    .input = "x\x1ay\n",
                                    .input_kind = InputKind::FILE,
                                    .refused_call = c.refused_call});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(read_file(dir.path("log.txt")), c.out);
    }
}
