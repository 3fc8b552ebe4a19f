// Read-ahead of standard input on Windows: wib.exe must give what the build
// that reads one byte per system read (a block per read from a file) gives,
// and leave the same rest for the next reader.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "common/dos_text.h"
#include "run_wib_windows.h"

namespace {

constexpr std::size_t PIECE = 511;            // most characters of one line piece
constexpr std::size_t PIPE_LOAD = 65536;      // what the runner's pipe holds
constexpr std::uint32_t SEED = 20261222;      // fixed, so that every run sees the same inputs
constexpr int RANDOM_INPUTS = 24;             // kept few: the one-byte build is slow under Wine
constexpr std::size_t RANDOM_LONGEST = 3000;  // bytes of the longest random input

// Runs both builds on the same input and compares all that they leave.
void expect_same_as_one_byte_reads(WibSetup setup)
{
    TempDir dir;
    setup.keep_rest = !setup.echo_lines;
    setup.args = {dir.path("ahead.log")};
    const WibRun ahead = run_wib(setup);
    setup.args = {dir.path("one_byte.log")};
    setup.binary = system_path(WIB_ONE_BYTE_BINARY);
    const WibRun one_byte = run_wib(setup);

    EXPECT_FALSE(ahead.stalled) << "a line did not come out before the next was fed";
    EXPECT_FALSE(one_byte.stalled);
    EXPECT_EQ(ahead.status, one_byte.status);
    EXPECT_TRUE(ahead.out == one_byte.out) << ahead.out.size() << " against " << one_byte.out.size() << " bytes out";
    EXPECT_TRUE(read_file(dir.path("ahead.log")) == read_file(dir.path("one_byte.log")));
    EXPECT_TRUE(ahead.rest == one_byte.rest)
        << ahead.rest.size() << " against " << one_byte.rest.size() << " bytes left";
}

struct Case {
    const char *name;
    std::string input;
};

const std::vector<Case> &cases()
{
    const std::string line(PIECE, 'p');
    static const std::vector<Case> table = {
        // Long lines: pieces that end inside a line, and lines past a pipe load.
        {"line_of_a_piece", line + "\n" + line + "\n"},
        {"line_of_three_pieces_and_more", std::string(3 * PIECE + 7, 'l') + "\nshort\n"},
        {"line_past_a_pipe_load", std::string(PIPE_LOAD + 100, 'w') + "\nend\n"},
        {"last_line_without_lf", numbered_lines("last", 30) + "no end"},
        // CR LF, and CR bytes anywhere.
        {"crlf_lines", "one\r\ntwo\r\nthree\r\n"},
        {"cr_at_a_piece_end", std::string(PIECE - 1, 'c') + "\r\n" + std::string(PIECE, 'd') + "\r\r\n"},
        {"only_crs", std::string(2 * PIECE, '\r')},
        {"crlf_lines_past_a_pipe_load", dos(numbered_lines("dos", 1600))},
        // 0x1A in the middle: the end of a piped input, the rest stays.
        {"mark_in_a_line", "abc\x1A" + std::string("def\nghi\n")},
        {"mark_after_a_long_text", numbered_lines("before", 1200) + "\x1A" + numbered_lines("after", 300)},
        {"mark_after_cr", "ab\r\x1A\r\ncd\n"},
        {"marks_only", std::string(5, '\x1A')},
        {"nul_and_ff_are_data", std::string("a\0b\xff\n\0\n", 7)},
        {"empty", ""},
    };
    return table;
}

std::string random_input(std::mt19937 &random)
{
    const char bytes[] = {'a', 'b', 'a', 'b', 'a', 'b', 'a', 'b', 'a', '\n', '\n', '\r', '\0', '\xff', '\x1A'};
    std::string input(random() % RANDOM_LONGEST, 'a');
    // Most inputs have no 0x1A, so that they end at the end of the pipe.
    const std::size_t kinds = random() % 3 == 0 ? std::size(bytes) : std::size(bytes) - 1;
    for (char &byte : input)
        byte = bytes[random() % kinds];
    return input;
}

// Inputs past a pipe load take the one-byte build seconds under Wine: a test
// of their own, so that the two can run side by side.
void compare_through_a_pipe(bool past_a_pipe_load)
{
    for (const Case &c : cases()) {
        if ((c.input.size() > PIPE_LOAD) != past_a_pipe_load)
            continue;
        SCOPED_TRACE(c.name);
        expect_same_as_one_byte_reads({.input = c.input});
    }
}

}  // namespace

TEST(ReadAhead, SameAsOneByteReadsThroughAPipe)
{
    compare_through_a_pipe(false);
}

TEST(ReadAhead, SameAsOneByteReadsThroughAPipePastAPipeLoad)
{
    compare_through_a_pipe(true);
}

// A local file is read in blocks either way; what wib did not take is where
// the next reader of the same open file starts.
TEST(ReadAhead, SameAsTheOneByteBuildFromAFile)
{
    for (const Case &c : cases()) {
        SCOPED_TRACE(c.name);
        expect_same_as_one_byte_reads({.input = c.input, .input_kind = InputKind::FILE});
    }
}

TEST(ReadAhead, SameAsOneByteReadsOnRandomInputs)
{
    std::mt19937 random(SEED);
    for (int i = 0; i < RANDOM_INPUTS; ++i) {
        const std::string input = random_input(random);
        SCOPED_TRACE("input " + std::to_string(i) + ", " + std::to_string(input.size()) + " bytes");
        expect_same_as_one_byte_reads({.input = input});
        if (testing::Test::HasFailure())
            return;
    }
}

// A line reaches standard output before the next one is written: the peek
// never waits for bytes that are not there yet.
TEST(ReadAhead, PassesEachLineOnAtOnce)
{
    const std::string lines[] = {
        "first\nsecond\r\nthird\n",
        std::string(PIECE + 5, 'x') + "\n" + std::string(2 * PIECE, 'y') + "\n",
        "\n\n\r\n",
    };
    for (const std::string &input : lines) {
        SCOPED_TRACE(input.substr(0, 20));
        expect_same_as_one_byte_reads({.input = input, .echo_lines = true});
    }
}
