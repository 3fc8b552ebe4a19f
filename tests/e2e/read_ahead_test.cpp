// Read-ahead of standard input: wib must read exactly what the build that
// reads as the stream layer asks (one byte per system read from a pipe or a
// socket, a block per read from a file) reads, and leave the same rest.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "common/dos_text.h"
#include "run_wib.h"

namespace {

constexpr std::uint32_t SEED = 20240611;  // fixed, so that every run sees the same inputs
constexpr std::size_t PIECE_BOUNDARY = 512;
constexpr std::size_t WINDOW_BOUNDARY = 65536;
constexpr std::size_t BOUNDARY_SPREAD = 40;  // lengths this far either side of a boundary
constexpr std::size_t TAKE_STEP = 65536;     // the most of what wib copied that another reader may get too

// How often each byte turns up in one input, in parts of a million; the
// rest are a and b.
struct Mix {
    std::uint32_t lf;
    std::uint32_t cr;
    std::uint32_t eof_mark;
    std::uint32_t nul;
    std::uint32_t ff;
};
constexpr std::uint32_t MILLION = 1000000;

// From every byte as likely as any other, to long lines with a rare mark.
constexpr Mix MIXES[] = {
    {142857, 142857, 142857, 142857, 142857}, {100000, 50000, 0, 20000, 20000},
    {10000, 100000, 0, 5000, 5000},           {1500, 20000, 0, 1000, 1000},
    {80000, 30000, 30, 10000, 10000},         {2000, 50000, 5, 2000, 2000},
    {100000, 100000, 1000, 10000, 10000},
};

struct Generator {
    std::mt19937 random;

    std::uint32_t below(std::uint32_t bound)
    {
        return static_cast<std::uint32_t>(random() % bound);
    }

    std::size_t length_near(std::size_t boundary)
    {
        return boundary - BOUNDARY_SPREAD + below(2 * BOUNDARY_SPREAD + 1);
    }

    std::string input(std::size_t length)
    {
        const Mix &mix = MIXES[below(std::size(MIXES))];
        const std::pair<std::uint32_t, char> choices[] = {
            {mix.lf, '\n'}, {mix.cr, '\r'}, {mix.eof_mark, '\x1a'}, {mix.nul, '\0'}, {mix.ff, '\xff'}};
        std::string bytes(length, 'a');
        for (char &byte : bytes) {
            std::uint32_t roll = below(MILLION);
            byte = roll % 2 == 0 ? 'a' : 'b';
            for (const auto &[share, choice] : choices) {
                if (roll < share) {
                    byte = choice;
                    break;
                }
                roll -= share;
            }
        }
        return bytes;
    }
};

// Runs both builds on the same input and compares all that they leave.
void expect_same_as_one_byte_reads(const TempDir &dir, WibSetup setup)
{
    setup.keep_rest = true;
    setup.args = {dir.path("ahead.log")};
    const WibRun ahead = run_wib(setup);
    setup.args = {dir.path("one_byte.log")};
    setup.binary = WIB_ONE_BYTE_BINARY;
    const WibRun one_byte = run_wib(setup);

    EXPECT_EQ(ahead.signal, 0);
    EXPECT_EQ(ahead.status, one_byte.status);
    EXPECT_TRUE(ahead.out == one_byte.out) << ahead.out.size() << " against " << one_byte.out.size() << " bytes out";
    EXPECT_TRUE(read_file(dir.path("ahead.log")) == read_file(dir.path("one_byte.log")));
    EXPECT_TRUE(ahead.rest == one_byte.rest)
        << ahead.rest.size() << " against " << one_byte.rest.size() << " bytes left";
}

// Each band of lengths is a test of its own, so that they can run side by side.
void compare_band(std::uint32_t band, int inputs, std::size_t (*length)(Generator &), InputKind kind, bool fill_file)
{
    TempDir dir;
    Generator generator{std::mt19937(SEED + band)};
    for (int i = 0; i < inputs; ++i) {
        const std::size_t size = length(generator);
        WibSetup setup;
        setup.input = generator.input(size);
        setup.input_kind = kind;
        if (fill_file)
            setup.file_size_limit = 1 + generator.below(static_cast<std::uint32_t>(size + size / 4 + 1));
        SCOPED_TRACE("input " + std::to_string(i) + ", " + std::to_string(size) + " bytes, file limit " +
                     (fill_file ? std::to_string(setup.file_size_limit) : "none"));
        expect_same_as_one_byte_reads(dir, setup);
        if (testing::Test::HasFailure())
            return;
    }
}

std::size_t around_piece(Generator &g)
{
    return g.below(3) == 0 ? 1 + g.below(2 * PIECE_BOUNDARY) : g.length_near(PIECE_BOUNDARY);
}

std::size_t around_window(Generator &g)
{
    return g.below(3) == 0 ? WINDOW_BOUNDARY + g.below(WINDOW_BOUNDARY) : g.length_near(WINDOW_BOUNDARY);
}

std::size_t anywhere(Generator &g)
{
    return g.below(2) == 0 ? around_piece(g) : 1 + g.below(2 * WINDOW_BOUNDARY);
}

}  // namespace

TEST(ReadAhead, SameAsOneByteReadsAroundPieceSize)
{
    compare_band(1, 150, around_piece, InputKind::PIPE, false);
}

TEST(ReadAhead, SameAsOneByteReadsAroundWindowSize)
{
    compare_band(2, 50, around_window, InputKind::PIPE, false);
}

TEST(ReadAhead, SameAsOneByteReadsWhenTheFileFills)
{
    compare_band(3, 80, anywhere, InputKind::PIPE, true);
}

TEST(ReadAhead, SameAsOneByteReadsFromASocket)
{
    compare_band(4, 30, anywhere, InputKind::SOCKET, false);
}

// A local file is read in blocks as ever, through the window; what wib did
// not take is where the next reader of the same open file starts.
TEST(ReadAhead, SameAsTheOneByteBuildFromAFile)
{
    compare_band(5, 60, anywhere, InputKind::FILE, false);
    compare_band(6, 30, anywhere, InputKind::FILE, true);
}

// What follows an end mark, or the piece that filled the medium, is the next
// reader's, to the byte; across several windows too.
TEST(ReadAhead, LeavesTheRestForTheNextReader)
{
    const std::string far(2 * WINDOW_BOUNDARY + 3, 'x');
    struct Case {
        const char *name;
        std::string input;
        rlim_t file_size_limit;
        std::string out;
        std::string rest;
    };
    const Case cases[] = {
        {"end_mark", "one\r\ntwo\n\x1athree\n", RLIM_INFINITY, "one\r\ntwo\r\n", "three\n"},
        {"end_mark_after_cr", "ab\r\x1a\r\ncd", RLIM_INFINITY, "ab", "\r\ncd"},
        {"end_mark_windows_away", far + "\x1a" + "rest\n", RLIM_INFINITY, far, "rest\n"},
        {"full_file", "aaaaaaa\nbbbbbbb\nccccccc\nddddddd\n", 10, "aaaaaaa\r\nbbbbbbb\r\nOutpuf file is full\r\n",
         "ccccccc\nddddddd\n"},
    };
    const InputKind kinds[] = {InputKind::PIPE, InputKind::SOCKET};
    TempDir dir;
    for (const Case &c : cases)
        for (InputKind kind : kinds) {
            SCOPED_TRACE(std::string(c.name) + (kind == InputKind::PIPE ? " through a pipe" : " through a socket"));
            const WibRun run = run_wib({.args = {dir.path("log.txt")},
                                        .input = c.input,
                                        .input_kind = kind,
                                        .file_size_limit = c.file_size_limit,
                                        .keep_rest = true});
            EXPECT_EQ(run.status, 0);
            EXPECT_TRUE(run.out == c.out) << run.out.size() << " bytes out";
            EXPECT_TRUE(run.rest == c.rest) << run.rest.size() << " bytes left";
        }
}

// A line reaches standard output before the next one is written: a window
// never waits for bytes that are not there yet.
TEST(ReadAhead, PassesEachLineOnAtOnce)
{
    const InputKind kinds[] = {InputKind::PIPE, InputKind::SOCKET};
    for (InputKind kind : kinds) {
        SCOPED_TRACE(kind == InputKind::PIPE ? "pipe" : "socket");
        TempDir dir;
        const WibRun run = run_wib({.args = {dir.path("log.txt")},
                                    .input = "first\nsecond\r\nthird\n",
                                    .input_kind = kind,
                                    .echo_lines = true});
        EXPECT_FALSE(run.stalled);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, "first\r\nsecond\r\nthird\r\n");
        EXPECT_EQ(read_file(dir.path("log.txt")), "first\r\nsecond\r\nthird\r\n");
    }
}

// A read of one byte from a pipe in packet mode drops the rest of the packet;
// the window reads whole packets, so every byte arrives.
TEST(ReadAhead, DeliversEveryByteOfAPacketPipe)
{
    TempDir dir;
    const std::string line(3 * WINDOW_BOUNDARY, 'a');
    const WibRun run =
        run_wib({.args = {dir.path("log.txt")}, .input = line + "\n" + line + "\n", .packet_pipe = true});
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(run.out == line + "\r\n" + line + "\r\n") << run.out.size() << " bytes out";
}

// Served bytes are taken off a packet pipe in steps that end inside a packet
// and, at the end, just after the 0x1A: neither may drop the packet's rest.
TEST(ReadAhead, TakesPartOfAPacketWithoutDroppingItsRest)
{
    TempDir dir;
    const std::string copied = numbered_lines("packet", 40, 4000);
    const std::string after = numbered_lines("after", 20, 4000);
    const WibRun run = run_wib(
        {.args = {dir.path("log.txt")}, .input = copied + "\x1a" + after, .keep_rest = true, .packet_pipe = true});
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(run.out == dos(copied)) << run.out.size() << " bytes out";
    EXPECT_TRUE(run.rest == after) << run.rest.size() << " bytes left";
}

// Another reader takes bytes off wib's pipe or socket while wib holds a
// window of it (wib waits on a full standard output). wib goes on to the end
// without a word; the log is the input less a stretch inside what the other
// reader got, and at most a take step of that is in the log too.
TEST(ReadAhead, SharesItsInputWithAnotherReader)
{
    const std::string input = numbered_lines("shared", 5000);
    const InputKind kinds[] = {InputKind::PIPE, InputKind::SOCKET};
    for (InputKind kind : kinds) {
        SCOPED_TRACE(kind == InputKind::PIPE ? "pipe" : "socket");
        TempDir dir;
        const WibRun run = run_wib({.args = {dir.path("log.txt")},
                                    .input = input,
                                    .input_kind = kind,
                                    .read_output_bytes = 100000,
                                    .keep_rest = true,
                                    .steal_bytes = 10000});
        EXPECT_EQ(run.signal, 0);
        EXPECT_EQ(run.status, 0);
        const std::string logged = read_file(dir.path("log.txt"));
        EXPECT_TRUE(run.out == logged) << "a message, or output that is not in the log";
        EXPECT_EQ(run.rest, "");

        const std::string copied = without_crs(logged);
        const std::size_t other_at = input.find(run.stolen);
        ASSERT_FALSE(run.stolen.empty());
        ASSERT_NE(other_at, std::string::npos);
        ASSERT_LE(copied.size(), input.size()) << "wib copied text twice";
        const std::size_t gap = input.size() - copied.size();
        ASSERT_LE(gap, run.stolen.size()) << "lines that neither reader got";
        // The gap may start wherever both its sides match.
        std::size_t before = 0;
        while (before < copied.size() && copied[before] == input[before])
            ++before;
        std::size_t after = 0;
        while (after < copied.size() && copied[copied.size() - 1 - after] == input[input.size() - 1 - after])
            ++after;
        const std::size_t earliest = std::max(copied.size() - after, gap > 0 ? other_at : 0);
        const std::size_t latest = std::min(before, gap > 0 ? other_at + run.stolen.size() - gap : copied.size());
        EXPECT_LE(earliest, latest) << "the log is not the input less a part of what the other reader got";
        EXPECT_LE(run.stolen.size() - gap, TAKE_STEP) << "text that both readers got";
    }
}

// A parent may leave standard input or output non-blocking: an empty input
// or a full output is then no failure, and wib waits until it is ready.
TEST(ReadAhead, WaitsOnHandlesLeftNonBlocking)
{
    struct Case {
        const char *name;
        InputKind kind;
        bool nonblocking_input;
        bool nonblocking_output;
    };
    const Case cases[] = {
        {"input_pipe", InputKind::PIPE, true, false},
        {"input_socket", InputKind::SOCKET, true, false},
        {"input_datagrams", InputKind::DATAGRAM, true, false},
        {"output_pipe", InputKind::PIPE, false, true},
        {"both", InputKind::SOCKET, true, true},
    };
    const std::string lines = "first\nsecond\r\nthird\n";
    const std::string many = numbered_lines("many", 5000);  // more than standard output's pipe holds
    for (const char *binary : {WIB_BINARY, WIB_ONE_BYTE_BINARY})
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.name) + (binary == std::string(WIB_BINARY) ? "" : ", one-byte build"));
            TempDir dir;
            // An input that is fed a line at a time is empty at every read
            // between; an output that is not read for a while fills up.
            const std::string &input = c.nonblocking_output ? many : lines;
            const WibRun run = run_wib({.args = {dir.path("log.txt")},
                                        .input = input,
                                        .input_kind = c.kind,
                                        .read_output_bytes = c.nonblocking_output ? 20000 : -1,
                                        .binary = binary,
                                        .echo_lines = !c.nonblocking_output,
                                        .nonblocking_input = c.nonblocking_input,
                                        .nonblocking_output = c.nonblocking_output,
                                        .stall_output = c.nonblocking_output});
            EXPECT_FALSE(run.stalled);
            EXPECT_EQ(run.status, 0);
            EXPECT_TRUE(run.out == dos(without_crs(input))) << run.out.size() << " bytes out";
            EXPECT_TRUE(read_file(dir.path("log.txt")) == dos(without_crs(input)));
        }
}

// A datagram or sequenced-packet socket gives a whole message to each read,
// and drops what the read had no room for: wib is served a message at a
// time, and takes one off only once all of it was served. A message served
// in part (an end mark, a full medium) stays whole for the next reader.
TEST(ReadAhead, ServesAMessageAtATime)
{
    const std::string long_line(MESSAGE_SIZE - 1, 'l');
    const std::string two_pieces(600, 'x');
    struct Case {
        const char *name;
        std::string input;  // a message per line
        rlim_t file_size_limit;
        std::string out;
        std::string rest;
    };
    const Case cases[] = {
        {"lines", "hello\nworld\n", RLIM_INFINITY, "hello\r\nworld\r\n", ""},
        {"cr_ending_a_message", "a\r", RLIM_INFINITY, "a", ""},
        {"long_message", long_line + "\n" + "after\n", RLIM_INFINITY, dos(long_line + "\n" + "after\n"), ""},
        {"end_mark_inside", "one\ntwo\x1athree\nfour\n", RLIM_INFINITY, "one\r\ntwo", "two\x1athree\nfour\n"},
        {"end_mark_ends_message", "one\ntwo\x1a", RLIM_INFINITY, "one\r\ntwo", ""},
        {"full_file_inside", two_pieces + "\nnext\n", 300, two_pieces.substr(0, 511) + "Outpuf file is full\r\n",
         two_pieces + "\nnext\n"},
    };
    for (const InputKind kind : {InputKind::DATAGRAM, InputKind::SEQPACKET})
        for (const char *binary : {WIB_BINARY, WIB_ONE_BYTE_BINARY})
            for (const Case &c : cases) {
                SCOPED_TRACE(std::string(c.name) + (kind == InputKind::DATAGRAM ? ", datagrams" : ", packets") +
                             (binary == std::string(WIB_BINARY) ? "" : ", one-byte build"));
                TempDir dir;
                const WibRun run = run_wib({.args = {dir.path("log.txt")},
                                            .input = c.input,
                                            .input_kind = kind,
                                            .file_size_limit = c.file_size_limit,
                                            .binary = binary,
                                            .keep_rest = true});
                EXPECT_EQ(run.status, 0);
                EXPECT_TRUE(run.out == c.out) << run.out.size() << " bytes out: " << run.out.substr(0, 40);
                EXPECT_TRUE(run.rest == c.rest) << run.rest.size() << " bytes left: " << run.rest.substr(0, 40);
            }
}
