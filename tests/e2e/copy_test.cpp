// The real binary, end to end: real pipes, files and faults.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/dos_text.h"
#include "run_wib.h"

using namespace std::string_literals;

namespace {

const std::string USAGE = "Usage: wib [-a] filename\r\n";
const std::string FULL = "Outpuf file is full\r\n";
const std::string READ_FAILED = "Could not read standard input\r\n";

constexpr std::size_t PIECE_CHARS = 511;       // most characters one line piece carries
constexpr std::size_t LONG_LINE_CHARS = 1000;  // a line that arrives as two pieces
constexpr std::size_t BLOCK_SIZE = 512;        // one read of a buffered standard input
constexpr int SEQ_LINES = 100000;              // as many lines as `seq 100000` prints
constexpr unsigned NOBODY = 65534;             // an unprivileged user for permission refusals
constexpr mode_t READ_ONLY = 0444;
constexpr mode_t REACHABLE_DIR = 0755;  // so that an unprivileged child gets into the test's directory
constexpr mode_t UNWRITABLE_DIR = 0555;
constexpr std::int64_t BEYOND_4_GIB = (std::int64_t{1} << 32) + 5;  // wraps to 5 in 32 bits

std::string open_failed(const std::string &name)
{
    return "Could not open output file: " + name + "\r\n";
}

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

std::vector<std::string> entries(const std::string &directory)
{
    std::vector<std::string> names;
    DIR *dir = opendir(directory.c_str());
    if (dir == nullptr)
        return names;
    while (const dirent *entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    closedir(dir);
    return names;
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

// Both kinds of standard input: a pipe is read one byte at a time, so any
// 0x1A ends it; a file is read in blocks, so only a 0x1A run at the end of a
// block counts as the end, and one followed by other data is delivered.
TEST(Copy, PipeAndFileInputGiveTheSameTextSave0x1A)
{
    const std::string long_line(LONG_LINE_CHARS, 'a');
    const std::string block_less_one(BLOCK_SIZE - 1, 'b');
    const std::string block_less_two(BLOCK_SIZE - 2, 'c');
    struct Case {
        const char *name;
        std::string input;
        std::string from_pipe;  // what both outputs hold
        std::string from_file;
    };
    const Case cases[] = {
        // CR handling
        {"crlf_becomes_crlf", "abc\r\nxyz\r\n", "abc\r\nxyz\r\n", "abc\r\nxyz\r\n"},
        {"lf_becomes_crlf", "a\nb\n", "a\r\nb\r\n", "a\r\nb\r\n"},
        {"lone_cr_vanishes", "a\rb\n", "ab\r\n", "ab\r\n"},
        {"only_crs_give_nothing", "\r\r\r\r", "", ""},
        {"many_crs_before_a_line", std::string(BLOCK_SIZE + 1, '\r') + "a\n", "a\r\n", "a\r\n"},
        {"cr_ends_a_block_lf_starts_the_next", block_less_one + "\r\nz\n", block_less_one + "\r\nz\r\n",
         block_less_one + "\r\nz\r\n"},
        // line pieces
        {"last_line_without_lf", "abc\r\nxyz", "abc\r\nxyz", "abc\r\nxyz"},
        {"line_of_1000_arrives_whole", long_line + "\n", long_line + "\r\n", long_line + "\r\n"},
        {"line_of_511_then_its_lf", std::string(PIECE_CHARS, 'd') + "\n", std::string(PIECE_CHARS, 'd') + "\r\n",
         std::string(PIECE_CHARS, 'd') + "\r\n"},
        {"nul_inside_a_line", "ab\0cd\n\0\n"s, "ab\0cd\r\n\0\r\n"s, "ab\0cd\r\n\0\r\n"s},
        {"byte_ff_is_data", "a\377b\n", "a\377b\r\n", "a\377b\r\n"},
        // 0x1A
        {"mark_inside_a_line", "x\x1Ay\n", "x", "x\x1Ay\r\n"},
        {"mark_run_at_the_end", "abc\n\x1A\x1A", "abc\r\n", "abc\r\n"},
        {"only_a_mark", "\x1A", "", ""},
        {"mark_then_cr_at_the_end", "abc\n\x1A\r", "abc\r\n", "abc\r\n"},
        {"mark_then_crlf_at_the_end", "abc\n\x1A\r\n", "abc\r\n", "abc\r\n\x1A\r\n"},
        {"mark_run_ends_a_block_then_data", block_less_two + "\x1A\x1Ay\n", block_less_two,
         block_less_two + "\x1A\x1Ay\r\n"},
        {"mark_run_fills_a_block", std::string(BLOCK_SIZE, '\x1A') + "y\n", "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (const InputKind kind : {InputKind::PIPE, InputKind::FILE}) {
            SCOPED_TRACE(kind == InputKind::PIPE ? "pipe" : "file");
            const std::string &expected = kind == InputKind::PIPE ? c.from_pipe : c.from_file;
            TempDir dir;
            const WibRun run = run_wib({.args = {dir.path("log.txt")}, .input = c.input, .input_kind = kind});
            EXPECT_EQ(run.status, 0);
            EXPECT_EQ(run.out, expected);
            EXPECT_EQ(read_file(dir.path("log.txt")), expected);
        }
    }
}

// Empty input still opens the file: mode "w" creates or empties it, mode
// "a" keeps what stands before the end marks.
TEST(Copy, EmptyInputCreatesOrEmptiesTheFile)
{
    struct Case {
        const char *name;
        std::vector<std::string> args;
        bool exists;
        std::string before;
        std::string after;
    };
    const Case cases[] = {
        {"missing_file_created", {"log.txt"}, false, "", ""},
        {"existing_file_emptied", {"log.txt"}, true, "old\r\n", ""},
        {"append_keeps_the_text", {"-a", "log.txt"}, true, "old\r\n", "old\r\n"},
        {"append_cuts_the_marks_at_the_open", {"-a", "log.txt"}, true, "old\x1A\x1A", "old"},
        {"append_creates_a_missing_file", {"-a", "log.txt"}, false, "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        if (c.exists)
            write_file(dir.path("log.txt"), c.before);
        const WibRun run = run_wib({.args = c.args, .cwd = dir.root});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, "");
        ASSERT_TRUE(file_exists(dir.path("log.txt")));
        EXPECT_EQ(read_file(dir.path("log.txt")), c.after);
    }
}

TEST(Copy, NoArgumentPrintsUsageAndCreatesNothing)
{
    TempDir dir;
    const WibRun run = run_wib({.input = "abc\n", .cwd = dir.root});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, USAGE);
    EXPECT_TRUE(entries(dir.root).empty());
}

// Only the first two arguments count, "-a" is matched byte for byte, and a
// name is used as given, even when it looks like an option or a format.
TEST(Copy, ArgumentRulesChooseTheFileAndMode)
{
    struct Case {
        const char *name;
        std::vector<std::string> args;
        const char *existing;   // a file present before the run, or null
        const char *written;    // the file that must hold the copy
        std::string expected;   // its content afterwards
        const char *untouched;  // a name that must not exist afterwards, or null
    };
    const Case cases[] = {
        {"only_dash_a_is_the_name", {"-a"}, nullptr, "-a", "new\r\n", nullptr},
        {"only_dash_a_replaces", {"-a"}, "-a", "-a", "new\r\n", nullptr},
        {"dash_a_then_name_extends", {"-a", "log"}, "log", "log", "old\r\nnew\r\n", "-a"},
        {"other_option_is_the_name", {"-x", "log"}, nullptr, "-x", "new\r\n", "log"},
        {"upper_case_a_is_the_name", {"-A", "log"}, nullptr, "-A", "new\r\n", "log"},
        {"extra_argument_ignored", {"log", "extra"}, "log", "log", "new\r\n", "extra"},
        {"extra_after_append_ignored", {"-a", "log", "extra"}, "log", "log", "old\r\nnew\r\n", "extra"},
        {"name_with_a_space", {"my log"}, nullptr, "my log", "new\r\n", "my"},
        {"name_that_looks_like_a_format", {"%s%n%x"}, nullptr, "%s%n%x", "new\r\n", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        if (c.existing != nullptr)
            write_file(dir.path(c.existing), "old\r\n");
        const WibRun run = run_wib({.args = c.args, .input = "new\n", .cwd = dir.root});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, "new\r\n");
        EXPECT_EQ(read_file(dir.path(c.written)), c.expected);
        if (c.untouched != nullptr) {
            EXPECT_FALSE(file_exists(dir.path(c.untouched)));
        }
    }
}

// "-a" cuts the run of 0x1A marks that ends the file, and only that run, so
// that the new text follows the old one.
TEST(Copy, AppendGoesOnBeforeTheTrailingMarks)
{
    struct Case {
        const char *name;
        bool exists;
        std::string before;
        std::string after;  // with "new\r\n" appended
    };
    const Case cases[] = {
        {"two_marks_cut", true, "abc\x1A\x1A", "abc"},
        {"one_mark_after_a_line_cut", true, "abc\r\n\x1A", "abc\r\n"},
        {"only_marks_emptied", true, "\x1A\x1A\x1A", ""},
        {"mark_not_at_the_end_kept", true, "ab\032cd", "ab\032cd"},
        {"marks_before_the_end_kept", true, "\032ab\032\032cd\032", "\032ab\032\032cd"},
        {"no_marks", true, "abc", "abc"},
        {"empty_file", true, "", ""},
        {"missing_file_created", false, "", ""},
        {"run_longer_than_a_block", true, "abc" + std::string(3 * BLOCK_SIZE + 7, '\x1A'), "abc"},
        {"run_of_exactly_a_block", true, "x" + std::string(BLOCK_SIZE, '\x1A'), "x"},
        {"only_marks_over_blocks", true, std::string(2 * BLOCK_SIZE, '\x1A'), ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string name = dir.path("log.txt");
        if (c.exists)
            write_file(name, c.before);
        const WibRun run = run_wib({.args = {"-a", name}, .input = "new\n"});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, "new\r\n");
        EXPECT_EQ(read_file(name), c.after + "new\r\n");
    }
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

// A file that cannot be opened is named in the message, exactly as given;
// nothing is created and what was there is left as it was.
TEST(Copy, UnopenableFileIsNamedInTheMessage)
{
    struct Case {
        const char *name;
        bool append;
        const char *file;  // as given, from inside an empty directory
    };
    const Case cases[] = {
        {"missing_directory", false, "/no/such/dir/x"},
        {"missing_relative_directory", false, "no/such/dir/x"},
        {"missing_directory_append", true, "no/such/dir/x"},
        {"directory", false, "."},
        {"directory_append", true, "."},
        {"empty_name", false, ""},
        {"name_that_looks_like_a_format", false, "no/%s%n%x"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::vector<std::string> args = {c.file};
        if (c.append)
            args.insert(args.begin(), "-a");
        const WibRun run = run_wib({.args = args, .input = "abc\n", .cwd = dir.root});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, open_failed(c.file));
        EXPECT_TRUE(entries(dir.root).empty());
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
        EXPECT_EQ(run.out, open_failed(name));
        if (c.read_only_file) {
            EXPECT_EQ(read_file(name), "old\x1A");
        } else {
            EXPECT_FALSE(file_exists(name));
        }
    }
}

// Standard output on a regular file is buffered: the text, short lines,
// lines that bypass the buffer and the message after them all arrive in
// order and complete by the end of the program.
TEST(Copy, BufferedStandardOutputHoldsTheWholeText)
{
    // Lines from empty to well over a block, some ending in CR LF already,
    // and a last line without LF.
    std::string mixed;
    std::string copied;
    for (std::size_t i = 0; i < 40; ++i) {
        const std::string line = std::to_string(i) + std::string(i * 37, 'x');
        mixed += line + (i % 2 == 0 ? "\n" : "\r\n");
        copied += line + "\r\n";
    }
    mixed += std::string(2000, 'y') + "\n\nlast";
    copied += std::string(2000, 'y') + "\r\n\r\nlast";
    struct Case {
        const char *name;
        std::vector<std::string> args;  // "LOG" stands for the output file
        std::string input;
        InputKind kind;
        std::string out;
        int status;
    };
    const Case cases[] = {
        {"mixed_text_from_a_pipe", {"LOG"}, mixed, InputKind::PIPE, copied, 0},
        {"mixed_text_from_a_file", {"LOG"}, mixed, InputKind::FILE, copied, 0},
        {"full_message_after_the_text", {"/dev/full"}, "abc\ndef\n", InputKind::PIPE, "abc\r\n" + FULL, 0},
        {"full_message_after_a_piece_that_bypassed_the_buffer",
         {"/dev/full"},
         std::string(LONG_LINE_CHARS, 'z') + "\n",
         InputKind::PIPE,
         std::string(PIECE_CHARS, 'z') + FULL,
         0},
        {"usage", {}, "abc\n", InputKind::PIPE, USAGE, 1},
        {"open_failure", {"/no/such/dir/x"}, "abc\n", InputKind::PIPE, open_failed("/no/such/dir/x"), 1},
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
