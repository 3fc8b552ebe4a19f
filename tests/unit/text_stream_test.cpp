// The stream layer over the fake host: what reaches the caller, and what the
// system is asked to do.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "common/dos_text.h"
#include "fake_host.h"
#include "streams/stream_internal.h"
#include "streams/text_stream.h"

namespace {

using Pieces = std::vector<std::string>;

std::string repeat(const std::string &text, std::size_t times)
{
    std::string result;
    for (std::size_t i = 0; i < times; ++i)
        result += text;
    return result;
}

// Standard input of the kind and content, standard output a device.
void start_with_input(HandleKind kind, const std::string &input)
{
    fake_reset();
    fake_handle(0, kind, input);
    fake_handle(1, HandleKind::DEVICE);
    start_streams();
}

Pieces read_all(TextStream *stream)
{
    Pieces pieces;
    char piece[LINE_PIECE_SIZE];
    while (std::size_t length = read_line(piece, sizeof piece, stream))
        pieces.emplace_back(piece, length);
    return pieces;
}

bool write(const std::string &text, TextStream *stream)
{
    return write_text(text.data(), text.size(), stream);
}

// ---------------------------------------------------------------------------
// Reading

struct ReadCase {
    const char *name;
    std::string input;
    Pieces from_file;  // standard input a local disk file (buffered)
    Pieces from_pipe;  // standard input a pipe (one byte per read)
};

const std::string LONG_LINE(1000, 'x');
// A CR that ends the first 512-byte block and an LF that starts the second.
const std::string CR_AT_BLOCK_END = std::string(300, 'x') + "\n" + std::string(210, 'y') + "\r\ny\n";
// A run of 0x1A that ends the first block, with more text after it.
const std::string RUN_AT_BLOCK_END = std::string(200, 'x') + "\n" + std::string(300, 'y') + std::string(11, '\x1a') +
                                     "z\n";
const std::string RUN_WITH_CRS_AT_BLOCK_END = std::string(200, 'x') + "\n" + std::string(300, 'y') + "\x1a\r\x1a" +
                                              std::string(8, '\x1a') + "z\n";

// CR bytes dropped by runs: CR LF lines across blocks, CRs back to back
// between runs of every length, a block that ends in a run of CRs.
const std::string CRLF_LINES = repeat(std::string(37, 'a') + "\r\n", 30);
const std::string CRS_BACK_TO_BACK = std::string(40, 'a') + "\r\r\r" + std::string(17, 'b') + "\r" +
                                     std::string(16, 'c') + "\r\r" + std::string(15, 'd') + "\r\r\n";
const std::string CRS_ENDING_A_BLOCK = std::string(480, 'x') + std::string(32, '\r') + std::string(20, 'y') + "\r\n";

const ReadCase READ_CASES[] = {
    // the text form
    {"crlf_becomes_lf", "a\r\nb\r\n", {"a\n", "b\n"}, {"a\n", "b\n"}},
    {"lone_cr_vanishes", "a\rb\n", {"ab\n"}, {"ab\n"}},
    {"only_crs_end_input", std::string(1500, '\r'), {}, {}},
    {"crs_before_text", std::string(513, '\r') + "a\n", {"a\n"}, {"a\n"}},
    {"byte_ff_is_data", "\xff\xff\n\xff", {"\xff\xff\n", "\xff"}, {"\xff\xff\n", "\xff"}},
    {"nul_is_data", std::string("a\0b\n", 4), {std::string("a\0b\n", 4)}, {std::string("a\0b\n", 4)}},
    {"last_line_without_lf", "a\nbc", {"a\n", "bc"}, {"a\n", "bc"}},
    {"long_line_in_two_pieces",
     LONG_LINE + "\n",
     {std::string(511, 'x'), std::string(489, 'x') + "\n"},
     {std::string(511, 'x'), std::string(489, 'x') + "\n"}},
    {"cr_at_block_end",
     CR_AT_BLOCK_END,
     {std::string(300, 'x') + "\n", std::string(210, 'y') + "\n", "y\n"},
     {std::string(300, 'x') + "\n", std::string(210, 'y') + "\n", "y\n"}},
    {"crlf_lines_across_blocks", CRLF_LINES, Pieces(30, std::string(37, 'a') + "\n"),
     Pieces(30, std::string(37, 'a') + "\n")},
    {"crs_back_to_back",
     CRS_BACK_TO_BACK,
     {std::string(40, 'a') + std::string(17, 'b') + std::string(16, 'c') + std::string(15, 'd') + "\n"},
     {std::string(40, 'a') + std::string(17, 'b') + std::string(16, 'c') + std::string(15, 'd') + "\n"}},
    {"crs_ending_a_block",
     CRS_ENDING_A_BLOCK,
     {std::string(480, 'x') + std::string(20, 'y') + "\n"},
     {std::string(480, 'x') + std::string(20, 'y') + "\n"}},
    // the end-of-file mark: a pipe ends at any 0x1A, a disk file only at a
    // run that ends the text
    {"mark_inside_line", "x\x1ay\n", {"x\x1ay\n"}, {"x"}},
    {"marks_at_end", "abc\x1a\x1a", {"abc"}, {"abc"}},
    {"mark_then_cr_at_end", "a\n\x1a\r", {"a\n"}, {"a\n"}},
    {"mark_then_crlf_at_end", "a\n\x1a\r\n", {"a\n", "\x1a\n"}, {"a\n"}},
    {"run_at_block_end_then_text",
     RUN_AT_BLOCK_END,
     {std::string(200, 'x') + "\n", std::string(300, 'y') + std::string(11, '\x1a') + "z\n"},
     {std::string(200, 'x') + "\n", std::string(300, 'y')}},
    {"run_with_crs_at_block_end",
     RUN_WITH_CRS_AT_BLOCK_END,
     {std::string(200, 'x') + "\n", std::string(300, 'y') + std::string(10, '\x1a') + "z\n"},
     {std::string(200, 'x') + "\n", std::string(300, 'y')}},
    {"run_filling_a_block_ends_input", "a\n" + std::string(512, '\x1a') + "z\n", {"a\n"}, {"a\n"}},
    {"empty_input", "", {}, {}},
};

TEST(ReadLine, PiecesFromFileAndPipe)
{
    for (const ReadCase &c : READ_CASES) {
        SCOPED_TRACE(c.name);
        start_with_input(HandleKind::LOCAL_FILE, c.input);
        EXPECT_EQ(read_all(standard_input()), c.from_file) << "from a file";
        EXPECT_TRUE(standard_input()->at_end);
        EXPECT_FALSE(standard_input()->in_error);

        start_with_input(HandleKind::PIPE, c.input);
        EXPECT_EQ(read_all(standard_input()), c.from_pipe) << "from a pipe";
        EXPECT_TRUE(standard_input()->at_end);
        const std::int64_t unread_from = fake.handles[0].position;

        // A host that holds the bytes ahead changes nothing.
        start_with_input(HandleKind::PIPE, c.input);
        fake.handles[0].read_ahead = true;
        EXPECT_EQ(read_all(standard_input()), c.from_pipe) << "from a pipe read ahead";
        EXPECT_TRUE(standard_input()->at_end);
        EXPECT_EQ(fake.handles[0].position, unread_from) << "the same bytes stay unread";
    }
}

TEST(ReadLine, RemoteFileIsReadLikeAPipe)
{
    start_with_input(HandleKind::REMOTE_FILE, "x\x1ay\n");
    EXPECT_TRUE(standard_input()->unbuffered);
    EXPECT_EQ(read_all(standard_input()), Pieces{"x"});
    // The mark was given back: the next reader of the file starts at it.
    EXPECT_EQ(fake.handles[0].position, 1);
}

TEST(ReadLine, FileIsReadInBlocksPipeByteByByte)
{
    start_with_input(HandleKind::LOCAL_FILE, std::string(600, 'a'));
    read_all(standard_input());
    for (const FakeCall &call : fake_calls("read"))
        EXPECT_EQ(call.argument, 512);
    EXPECT_EQ(fake_calls("read").size(), 3u);  // 512, 88, end of data

    start_with_input(HandleKind::PIPE, "ab\r\n");
    read_all(standard_input());
    const auto reads = fake_calls("read");
    ASSERT_EQ(reads.size(), 5u);  // a, b, CR and the LF read into its place, end
    for (const FakeCall &call : reads)
        EXPECT_EQ(call.argument, 1);
}

// Held bytes give what a pipe read one byte per request gives at each rule
// whose bytes must come alone (a 0x1A, a CR that would end a request and its
// look-ahead byte): the same pieces, and the same bytes taken off the input
// for the next reader. Only the number of requests differs: a long line
// does not take one per byte.
TEST(ReadLine, HeldBytesKeepTheRulesOfBytesThatComeAlone)
{
    struct Case {
        const char *name;
        std::string input;
        Pieces pieces;
        std::int64_t taken;  // bytes taken off the input
    };
    const Case cases[] = {
        {"lines_then_a_mark", "ab\r\ncd\n\x1arest\n", {"ab\n", "cd\n"}, 8},
        {"cr_at_the_end", "ab\r", {"ab"}, 3},
        {"crs_before_the_end", "a\r\rb\r\r", {"ab"}, 6},
        {"cr_then_mark",
         "a\r\x1a"
         "b\n",
         {"a"},
         3},
        {"long_line", LONG_LINE, {std::string(511, 'x'), std::string(489, 'x')}, 1000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool held : {false, true}) {
            SCOPED_TRACE(held ? "read ahead" : "one byte per request");
            start_with_input(HandleKind::PIPE, c.input);
            fake.handles[0].read_ahead = held;
            EXPECT_EQ(read_all(standard_input()), c.pieces);
            EXPECT_EQ(fake.handles[0].position, c.taken);
        }
    }
    start_with_input(HandleKind::PIPE, LONG_LINE);
    fake.handles[0].read_ahead = true;
    read_all(standard_input());
    EXPECT_LT(fake_calls("read").size(), 10u) << "held bytes go in runs";
}

// A held line in CR LF form goes in one request with its CR dropped; where
// the host gives only part of it, that part gets the whole conversion (a CR
// at its end takes the LF after it).
TEST(ReadLine, HeldCrLfLineGivenInPartIsConvertedAsAnyBlock)
{
    start_with_input(HandleKind::PIPE, "ab\r\ncd\r\n");
    fake.handles[0].read_ahead = true;
    EXPECT_EQ(read_all(standard_input()), (Pieces{"ab\n", "cd\n"}));
    EXPECT_EQ(fake_calls("read").size(), 3u) << "a request per line, then the end";

    start_with_input(HandleKind::PIPE, "\r\ncd\r\n");
    fake.handles[0].read_ahead = true;
    fake.faults[fake.calls.size()] = FakeFault::PART;  // the line's read gives its CR alone
    EXPECT_EQ(read_all(standard_input()), (Pieces{"\n", "cd\n"}));
    EXPECT_EQ(fake.handles[0].position, 6);
}

// The scan of held bytes finds the first byte that the read routine looks
// at wherever it stands in a run, short runs included, and lets every other
// control byte pass as data: the pieces, and the bytes left unread, are
// those of a pipe read one byte per request.
TEST(ReadLine, HeldRunsGiveWhatOneByteReadsGive)
{
    const char specials[] = {'\n', '\r', '\x1a', '\t', '\0', '\x19', '\x1b'};
    const std::string tails[] = {"", "bc", "bc\n" + std::string(40, 'd') + "\n"};
    for (const char special : specials) {
        for (std::size_t at = 0; at < 70; ++at) {
            for (const std::string &tail : tails) {
                const std::string input = std::string(at, 'a') + special + tail;
                SCOPED_TRACE("byte " + std::to_string(static_cast<unsigned char>(special)) + " at " +
                             std::to_string(at) + ", tail of " + std::to_string(tail.size()));
                start_with_input(HandleKind::PIPE, input);
                const Pieces one_byte = read_all(standard_input());
                const std::int64_t unread_from = fake.handles[0].position;

                start_with_input(HandleKind::PIPE, input);
                fake.handles[0].read_ahead = true;
                EXPECT_EQ(read_all(standard_input()), one_byte);
                EXPECT_EQ(fake.handles[0].position, unread_from);
            }
        }
    }
}

// The move back counts every byte read from the run's first mark on, CR
// bytes included, and the CR whose place the look-ahead byte took.
TEST(ReadLine, RunAtBlockEndMovesPositionBackToIt)
{
    struct Case {
        const char *name;
        std::string input;
        std::int64_t distance;
        std::int64_t run_at;  // where the next request begins
        Pieces pieces;
    };
    const std::string head = std::string(200, 'x') + "\n" + std::string(300, 'y');
    const Case cases[] = {
        {"crs_among_marks",
         RUN_WITH_CRS_AT_BLOCK_END,
         -11,
         501,
         {std::string(200, 'x') + "\n", std::string(300, 'y') + std::string(10, '\x1a') + "z\n"}},
        {"look_ahead_after_cr_is_a_mark",
         head + std::string(10, '\x1a') + "\r\x1az\n",
         -12,
         501,
         {std::string(200, 'x') + "\n", std::string(300, 'y') + std::string(11, '\x1a') + "z\n"}},
        {"look_ahead_is_the_first_mark",
         head + std::string(10, 'w') + "\r\x1az\n",
         -1,
         512,
         {std::string(200, 'x') + "\n", std::string(300, 'y') + std::string(10, 'w') + "\x1az\n"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        start_with_input(HandleKind::LOCAL_FILE, c.input);
        EXPECT_EQ(read_all(standard_input()), c.pieces);
        const auto moves = fake_calls("seek_current");
        ASSERT_EQ(moves.size(), 1u);
        EXPECT_EQ(moves[0].argument, c.distance);
        EXPECT_EQ(moves[0].result, c.run_at);
    }
}

TEST(ReadLine, RefusedReadOnBufferedStreamDropsThePiece)
{
    start_with_input(HandleKind::LOCAL_FILE, "abcdef\n");
    fake.handles[0].reads = {3, -1};
    EXPECT_EQ(read_all(standard_input()), Pieces{});
    EXPECT_TRUE(standard_input()->in_error);
    EXPECT_FALSE(standard_input()->at_end);
}

TEST(ReadLine, RefusedReadOnUnbufferedStreamGivesWhatCame)
{
    start_with_input(HandleKind::PIPE, "abcdef\n");
    fake.handles[0].reads = {1, 1, -1};
    EXPECT_EQ(read_all(standard_input()), Pieces{"ab"});
    EXPECT_TRUE(standard_input()->in_error);
    // Sticky: the rest is never read.
    const std::size_t reads = fake_calls("read").size();
    char piece[LINE_PIECE_SIZE];
    EXPECT_EQ(read_line(piece, sizeof piece, standard_input()), 0u);
    EXPECT_EQ(fake_calls("read").size(), reads);
}

TEST(ReadLine, EndOfDataIsSticky)
{
    start_with_input(HandleKind::PIPE, "a\nb\n");
    fake.handles[0].reads = {1, 1, 0};
    EXPECT_EQ(read_all(standard_input()), Pieces{"a\n"});
    EXPECT_TRUE(standard_input()->at_end);
    EXPECT_EQ(read_all(standard_input()), Pieces{});
}

TEST(ReadLine, WritingStreamGivesNothing)
{
    start_with_input(HandleKind::PIPE, "a\n");
    EXPECT_EQ(read_all(standard_output()), Pieces{});
    EXPECT_TRUE(fake_calls("read").empty());
}

// ---------------------------------------------------------------------------
// Writing: the write routine's system writes

struct WriteCase {
    const char *name;
    std::string text;
    std::vector<std::string> writes;  // what each system write carried
};

const WriteCase WRITE_CASES[] = {
    {"line", "abc\n", {"abc\r\n"}},
    {"bytes_after_last_lf_go_alone", "ab\ncd", {"ab\r\n", "cd"}},
    {"empty_lines_in_one_write", "\n\n", {"\r\n\r\n"}},
    {"no_lf", "abc", {"abc"}},
    {"long_run_goes_directly", std::string(600, 'a') + "\nb\n", {std::string(600, 'a'), "\r\nb\r\n"}},
    {"run_of_512_is_staged", std::string(512, 'a') + "\n", {std::string(512, 'a'), "\r\n"}},
    {"staging_full_before_crlf", std::string(511, 'a') + "\n", {std::string(511, 'a'), "\r\n"}},
    {"one_write_per_staging_area", repeat("x\n", 200), {repeat("x\r\n", 170) + "x", repeat("\r\nx", 29) + "\r\n"}},
    {"nul_is_data", std::string("a\0b\n", 4), {std::string("a\0b\r\n", 5)}},
    {"line_of_511_in_one_write", std::string(510, 'a') + "\n", {std::string(510, 'a') + "\r\n"}},
    {"text_of_511_without_lf", std::string(511, 'a'), {std::string(511, 'a')}},
};

TEST(WriteText, SystemWritesOfUnbufferedStream)
{
    for (const WriteCase &c : WRITE_CASES) {
        SCOPED_TRACE(c.name);
        start_with_input(HandleKind::PIPE, "");
        EXPECT_TRUE(write(c.text, standard_output()));
        EXPECT_EQ(fake_writes(1), c.writes);
        EXPECT_EQ(fake_content(1), dos(c.text));
    }
}

// Short texts of every length with their one LF anywhere, or none: the
// staged lines go in one write, the bytes after the last LF in another.
TEST(WriteText, ShortTextsWithTheirLfAnywhere)
{
    for (std::size_t length = 1; length <= 70; ++length) {
        for (std::size_t lf = 0; lf <= length; ++lf) {
            std::string text(length, 'a');
            if (lf < length)
                text[lf] = '\n';
            SCOPED_TRACE(std::to_string(length) + " bytes, LF at " + std::to_string(lf));
            std::vector<std::string> writes{text};
            if (lf < length) {
                writes = {dos(text.substr(0, lf + 1))};
                if (lf + 1 < length)
                    writes.push_back(text.substr(lf + 1));
            }
            start_with_input(HandleKind::PIPE, "");
            EXPECT_TRUE(write(text, standard_output()));
            EXPECT_EQ(fake_writes(1), writes);
        }
    }
}

TEST(WriteText, EmptyTextDoesNothingEvenAfterFailure)
{
    start_with_input(HandleKind::PIPE, "");
    fake.handles[1].writes = {-1};
    EXPECT_FALSE(write("a", standard_output()));
    EXPECT_TRUE(write_text("", 0, standard_output()));
    EXPECT_TRUE(write_text("", 0, standard_input()));
}

TEST(WriteText, BufferedStreamHoldsShortTextsUntilFull)
{
    start_with_input(HandleKind::PIPE, "");
    fake.handles[1].kind = HandleKind::LOCAL_FILE;
    start_streams();
    const std::string text(128, 'a');
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(write(text, standard_output()));
    EXPECT_TRUE(fake_writes(1).empty()) << "a buffer that a text fills exactly stays full";
    EXPECT_TRUE(write("b\n", standard_output()));
    EXPECT_EQ(fake_writes(1), std::vector<std::string>{std::string(512, 'a')});
    EXPECT_TRUE(flush_stream(standard_output()));
    EXPECT_EQ(fake_writes(1).back(), "b\r\n");
}

TEST(WriteText, TextOver128BytesBypassesTheBuffer)
{
    start_with_input(HandleKind::PIPE, "");
    fake.handles[1].kind = HandleKind::LOCAL_FILE;
    start_streams();
    EXPECT_TRUE(write("a\n", standard_output()));
    EXPECT_TRUE(write(std::string(128, 'b'), standard_output()));
    EXPECT_TRUE(fake_writes(1).empty());
    EXPECT_TRUE(write(std::string(129, 'c'), standard_output()));
    // The buffer goes first: the write routine sends the bytes after its last LF on their own.
    EXPECT_EQ(fake_writes(1), (std::vector<std::string>{"a\r\n", std::string(128, 'b'), std::string(129, 'c')}));
}

TEST(WriteText, DirectWritesGoInChunks)
{
    start_with_input(HandleKind::PIPE, "");
    const std::string text(40000, 'a');
    EXPECT_TRUE(write(text, standard_output()));
    EXPECT_EQ(fake_writes(1), (std::vector<std::string>{std::string(32256, 'a'), std::string(40000 - 32256, 'a')}));
}

TEST(WriteText, AppendHandleMovesToTheEndBeforeEveryWrite)
{
    start_with_input(HandleKind::PIPE, "");
    fake.files["log"] = "old";
    TextStream *file = open_output_file("log", "a");
    ASSERT_NE(file, nullptr);
    fake.calls.clear();
    EXPECT_TRUE(write("one\n", file));
    EXPECT_TRUE(flush_stream(file));
    EXPECT_TRUE(write(std::string(200, 'x'), file));
    ASSERT_EQ(fake.calls.size(), 4u);
    EXPECT_EQ(fake.calls[0].service, "seek_end");
    EXPECT_EQ(fake.calls[1].service, "write");
    EXPECT_EQ(fake.calls[2].service, "seek_end");
    EXPECT_EQ(fake.calls[3].service, "write");
    EXPECT_EQ(fake.files["log"], "oldone\r\n" + std::string(200, 'x'));
}

// A flush hands the buffer to the write routine in one call: a line with
// its one LF last goes out in one write with CR LF, whatever else the
// buffer holds goes out as the write routine groups it, and a partial take
// counts exactly the data bytes that reached the file.
TEST(FlushStream, HandsTheBufferOverAsTheWriteRoutineGroupsIt)
{
    const std::string quarter(127, 'q');  // four of them and a short line nearly fill the buffer
    struct Case {
        const char *name;
        std::vector<std::string> texts;  // written to the file before the flush
        std::deque<long> takes;          // the file's writes
        std::vector<std::string> writes;
        bool flushed;
    };
    const Case cases[] = {
        {"one_line", {"abc\n"}, {}, {"abc\r\n"}, true},
        {"empty_line", {"\n"}, {}, {"\r\n"}, true},
        {"two_lines", {"a\n", "bc\n"}, {}, {"a\r\nbc\r\n"}, true},
        {"no_line_end", {"abc"}, {}, {"abc"}, true},
        {"line_end_inside", {"ab\ncd"}, {}, {"ab\r\n", "cd"}, true},
        {"line_of_511_bytes",
         {quarter, quarter, quarter, quarter, "xx\n"},
         {},
         {quarter + quarter + quarter + quarter + "xx\r\n"},
         true},
        // partial takes
        {"take_inside_the_line", {"abc\n"}, {2}, {"abc\r\n"}, false},
        {"take_between_cr_and_lf", {"abc\n"}, {4}, {"abc\r\n"}, false},
        {"take_of_nothing", {"abc\n"}, {0}, {"abc\r\n"}, false},
        {"refused", {"abc\n"}, {-1}, {"abc\r\n"}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        start_with_input(HandleKind::PIPE, "");
        TextStream *file = open_output_file("log", "w");
        ASSERT_NE(file, nullptr);
        for (const std::string &text : c.texts)
            ASSERT_TRUE(write(text, file));
        fake.handles[file->handle].writes = c.takes;
        EXPECT_EQ(flush_stream(file), c.flushed);
        EXPECT_EQ(fake_writes(file->handle), c.writes);
        const long taken = c.takes.empty() ? -2 : c.takes.front();
        EXPECT_EQ(file->in_error, taken == -1);
        EXPECT_EQ(file->at_end, taken >= 0);
        if (taken >= 0) {
            EXPECT_EQ(fake.files["log"], c.writes[0].substr(0, static_cast<std::size_t>(taken)));
        }
        EXPECT_TRUE(write("z\n", file) == c.flushed) << "conditions are sticky";
    }
}

// What writing a run of pieces to one stream left: the results, the
// system's calls, the conditions and the handle's content.
struct WriteOutcome {
    std::vector<bool> results;  // each write or flush, in order
    std::vector<FakeCall> calls;
    bool at_end;
    bool in_error;
    std::string content;
    bool operator==(const WriteOutcome &) const = default;
};

enum class WriteTarget : unsigned char { DEVICE, DISK_OUTPUT, APPENDED_FILE };
constexpr WriteTarget WRITE_TARGETS[] = {WriteTarget::DEVICE, WriteTarget::DISK_OUTPUT, WriteTarget::APPENDED_FILE};

// Standard output on a device or a disk file, or a file extended over
// "old"; its writes are taken as `takes` says, and the log starts empty.
TextStream *open_write_target(WriteTarget target, const std::deque<long> &takes)
{
    start_with_input(HandleKind::PIPE, "");
    fake.handles[1].kind = target == WriteTarget::DISK_OUTPUT ? HandleKind::LOCAL_FILE : HandleKind::DEVICE;
    start_streams();
    fake.files["log"] = "old";
    TextStream *stream = target == WriteTarget::APPENDED_FILE ? open_output_file("log", "a") : standard_output();
    fake.handles[stream->handle].writes = takes;
    fake.calls.clear();
    return stream;
}

// A piece as read_line leaves it: the text, its NUL, and other bytes after.
LinePiece piece_of(const std::string &text)
{
    LinePiece piece;
    std::memset(piece.text, '#', sizeof piece.text);
    std::memcpy(piece.text, text.data(), text.size());
    piece.text[text.size()] = '\0';
    piece.length = text.size();
    return piece;
}

WriteOutcome outcome_of(const TextStream *stream, std::vector<bool> results)
{
    return {std::move(results), fake.calls, stream->at_end, stream->in_error, fake_content(stream->handle)};
}

// Pieces around the short write's bound (128) and the block's end.
const std::string WRITE_PIECES[] = {"abc\n",
                                    "\n",
                                    "abc",
                                    std::string(127, 'a') + "\n",
                                    std::string(128, 'b'),
                                    std::string(128, 'b') + "\n",
                                    std::string(129, 'c'),
                                    std::string(510, 'd') + "\n",
                                    std::string(511, 'e')};

// How the system takes the piece's write, after `before` for the writes
// ahead of it: everything, a refusal, nothing, and a take that ends at each
// byte of its converted form (between CR and LF included), then everything.
std::vector<std::deque<long>> takes_of_piece(const std::string &piece, const std::deque<long> &before)
{
    std::vector<std::deque<long>> takes_list{before, before, before};
    takes_list[1].push_back(-1);
    takes_list[2].push_back(0);
    for (std::size_t taken = 1; taken <= piece.size(); ++taken) {
        takes_list.push_back(before);
        takes_list.back().insert(takes_list.back().end(), {static_cast<long>(taken), 1000});
    }
    return takes_list;
}

// write_piece is write_text for a piece that read_line gave: for every
// shape of piece, kind of stream and take of the system, the same system
// writes and calls, results and conditions, and the piece's whole area (its
// NUL and every byte after it) as it was.
TEST(WritePiece, DoesWhatWriteTextDoes)
{
    // Writes the piece and then "z\n", each followed by a flush.
    const auto run = [](WriteTarget target, const std::string &text, const std::deque<long> &takes, bool as_piece) {
        TextStream *stream = open_write_target(target, takes);
        std::vector<bool> results;
        for (const std::string &text_piece : {text, std::string("z\n")}) {
            LinePiece piece = piece_of(text_piece);
            const std::string area(piece.text, sizeof piece.text);
            results.push_back(as_piece ? write_piece(&piece, stream) : write_text(piece.text, piece.length, stream));
            EXPECT_EQ(std::string(piece.text, sizeof piece.text), area);
            results.push_back(flush_stream(stream));
        }
        return outcome_of(stream, results);
    };
    for (const WriteTarget target : WRITE_TARGETS)
        for (const std::string &piece : WRITE_PIECES) {
            const std::vector<std::deque<long>> takes_list = takes_of_piece(piece, {});
            for (std::size_t i = 0; i < takes_list.size(); ++i) {
                SCOPED_TRACE(std::to_string(static_cast<int>(target)) + ", " + std::to_string(piece.size()) +
                             " bytes, takes " + std::to_string(i));
                EXPECT_EQ(run(target, piece, takes_list[i], true), run(target, piece, takes_list[i], false));
            }
        }
}

// write_piece_and_flush is write_piece and a flush: for every shape of
// piece, kind of stream and take of the system, after a first piece that
// leaves the file's buffer empty, the same system writes and calls, results
// (both of the pair's) and conditions, and the piece's area as it was.
TEST(WritePieceAndFlush, DoesWhatWritePieceAndTheFlushDo)
{
    // Writes "y\n", the piece and "z\n", each with its flush.
    const auto run = [](WriteTarget target, const std::string &text, const std::deque<long> &takes, bool together) {
        TextStream *stream = open_write_target(target, takes);
        std::vector<bool> results;
        for (const std::string &text_piece : {std::string("y\n"), text, std::string("z\n")}) {
            LinePiece piece = piece_of(text_piece);
            const std::string area(piece.text, sizeof piece.text);
            if (together) {
                results.push_back(write_piece_and_flush(&piece, stream));
            } else {
                const bool written = write_piece(&piece, stream);
                results.push_back(flush_stream(stream) && written);
            }
            EXPECT_EQ(std::string(piece.text, sizeof piece.text), area);
        }
        return outcome_of(stream, results);
    };
    for (const WriteTarget target : WRITE_TARGETS)
        for (const std::string &piece : WRITE_PIECES) {
            // The first piece is taken whole.
            const std::vector<std::deque<long>> takes_list = takes_of_piece(piece, {1000});
            for (std::size_t i = 0; i < takes_list.size(); ++i) {
                SCOPED_TRACE(std::to_string(static_cast<int>(target)) + ", " + std::to_string(piece.size()) +
                             " bytes, takes " + std::to_string(i));
                EXPECT_EQ(run(target, piece, takes_list[i], true), run(target, piece, takes_list[i], false));
            }
        }
}

// read_line fills a piece record as it fills any area, and the record keeps
// the length; no piece leaves it at 0.
TEST(ReadLine, FillsALinePiece)
{
    start_with_input(HandleKind::PIPE, "ab\r\ncd");
    LinePiece piece{};
    EXPECT_TRUE(read_line(&piece, standard_input()));
    EXPECT_EQ(std::string(piece.text, piece.length + 1), std::string("ab\n", 4));
    EXPECT_TRUE(read_line(&piece, standard_input()));
    EXPECT_EQ(std::string(piece.text, piece.length + 1), std::string("cd", 3));
    EXPECT_FALSE(read_line(&piece, standard_input()));
    EXPECT_EQ(piece.length, 0u);
}

// A record that breaks the rule, an LF before the last byte, would go out
// unconverted past its first line: a debug build stops at it.
TEST(WritePiece, DebugBuildStopsAtAnLfBeforeTheLastByte)
{
#if defined(NDEBUG) || !GTEST_HAS_DEATH_TEST
    GTEST_SKIP() << "the rule is checked only by a debug build with death tests";
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    start_with_input(HandleKind::PIPE, "");
    LinePiece piece{"a\nb", 3};
    EXPECT_DEATH(write_piece(&piece, standard_output()), "");
#endif
}

// A buffer that holds more than the piece goes out as the write routine
// groups any text: the LFs of what came after the piece are found.
TEST(WritePiece, MoreAfterThePieceIsSearchedAtTheFlush)
{
    start_with_input(HandleKind::PIPE, "");
    fake.handles[1].kind = HandleKind::LOCAL_FILE;
    start_streams();
    LinePiece piece{"ab\n", 3};
    EXPECT_TRUE(write_piece(&piece, standard_output()));
    EXPECT_TRUE(write("c\nd", standard_output()));
    EXPECT_TRUE(flush_stream(standard_output()));
    EXPECT_EQ(fake_writes(1), (std::vector<std::string>{"ab\r\nc\r\n", "d"}));
}

// ---------------------------------------------------------------------------
// Writing: partial takes and refusals

TEST(WriteText, RefusalSetsInErrorAndStopsAllLaterWrites)
{
    start_with_input(HandleKind::PIPE, "");
    fake.handles[1].writes = {-1};
    EXPECT_FALSE(write("a\n", standard_output()));
    EXPECT_TRUE(standard_output()->in_error);
    EXPECT_FALSE(standard_output()->at_end);
    EXPECT_FALSE(write("b\n", standard_output()));
    EXPECT_FALSE(flush_stream(standard_output()));
    EXPECT_EQ(fake_writes(1).size(), 1u);
}

TEST(WriteText, PartialDirectTakeOffersTheRestAgain)
{
    start_with_input(HandleKind::PIPE, "");
    fake.handles[1].writes = {2};
    EXPECT_TRUE(write("abcdef", standard_output()));
    EXPECT_TRUE(standard_output()->at_end);
    EXPECT_EQ(fake_writes(1), (std::vector<std::string>{"abcdef", "cdef"}));
    EXPECT_EQ(fake_content(1), "abcdef");
    EXPECT_FALSE(write("g", standard_output())) << "sticky";
    EXPECT_EQ(fake_writes(1).size(), 2u);
}

TEST(WriteText, NothingTakenEndsTheHandOver)
{
    start_with_input(HandleKind::PIPE, "");
    fake.handles[1].writes = {0};
    EXPECT_FALSE(write("abc\n", standard_output()));
    EXPECT_TRUE(standard_output()->at_end);
    EXPECT_EQ(fake_writes(1).size(), 1u);
}

// Whatever part of the converted text the system took, what is offered again
// follows on from it: no gap and no byte twice. Where the take ends between
// the CR and the LF of a pair, the LF follows alone, so the handle holds the
// converted text exactly, without a second CR.
TEST(WriteText, PartialTakeLeavesNoGap)
{
    const std::string text = repeat("x\n", 200) + std::string(600, 'y') + "\nz";
    for (long taken : {0L, 1L, 2L, 100L, 510L}) {
        for (std::size_t which = 0; which < 4; ++which) {
            SCOPED_TRACE("write " + std::to_string(which) + " takes " + std::to_string(taken));
            start_with_input(HandleKind::PIPE, "");
            fake.handles[1].writes.assign(which, 100000);
            fake.handles[1].writes.push_back(taken);
            write(text, standard_output());
            const std::string got = fake_content(1);
            if (taken == 0) {
                EXPECT_EQ(got, dos(text).substr(0, got.size())) << "a prefix";
                continue;
            }
            EXPECT_EQ(got, dos(text));
        }
    }
}

// A line that the system takes in part, at every count: the rest is offered
// again from the first data byte not taken whole, and a take that ends
// between CR and LF has the LF follow alone, so the handle holds the line
// exactly once.
TEST(WriteText, PartialTakeOfALine)
{
    const std::string line = "the quick brown fox jumps over the lazy dog\n";
    const std::size_t length = line.size();
    for (std::size_t taken = 0; taken <= length + 1; ++taken) {
        SCOPED_TRACE("takes " + std::to_string(taken));
        start_with_input(HandleKind::PIPE, "");
        fake.handles[1].writes = {static_cast<long>(taken)};
        const bool whole = write(line, standard_output());
        std::vector<std::string> writes{dos(line)};
        if (taken == length)
            writes.emplace_back("\n");
        else if (taken > 0 && taken < length)
            writes.push_back(dos(line.substr(taken)));
        EXPECT_EQ(fake_writes(1), writes);
        EXPECT_EQ(fake_content(1), taken == 0 ? "" : dos(line));
        EXPECT_EQ(whole, taken > 0);
        EXPECT_EQ(standard_output()->at_end, taken <= length);
    }
}

TEST(FlushStream, PartialTakeDropsTheRest)
{
    start_with_input(HandleKind::PIPE, "");
    fake.handles[1].kind = HandleKind::LOCAL_FILE;
    start_streams();
    fake.handles[1].writes = {2};
    EXPECT_TRUE(write("abc\n", standard_output()));
    EXPECT_FALSE(flush_stream(standard_output()));
    EXPECT_TRUE(standard_output()->at_end);
    EXPECT_EQ(fake_content(1), "ab");
    EXPECT_EQ(standard_output()->position, 0u) << "the buffer is empty";
    EXPECT_FALSE(flush_stream(standard_output()));
    EXPECT_EQ(fake_writes(1).size(), 1u);
}

TEST(FlushStream, FullMediumDuringLastStagingHandOverSetsAtEnd)
{
    start_with_input(HandleKind::PIPE, "");
    fake.handles[1].kind = HandleKind::LOCAL_FILE;
    start_streams();
    fake.handles[1].writes = {4};
    EXPECT_TRUE(write("ab\ncd\n", standard_output()));
    EXPECT_FALSE(flush_stream(standard_output()));
    EXPECT_TRUE(standard_output()->at_end);
    EXPECT_FALSE(standard_output()->in_error);
}

TEST(FlushStream, OnReadingStreamDropsBufferAndClearsAtEnd)
{
    start_with_input(HandleKind::LOCAL_FILE, "a\nb\n");
    read_all(standard_input());
    EXPECT_TRUE(standard_input()->at_end);
    EXPECT_TRUE(flush_stream(standard_input()));
    EXPECT_FALSE(standard_input()->at_end);
}

// ---------------------------------------------------------------------------
// Opening the output file

TEST(OpenOutputFile, ReplaceEmptiesAtOnce)
{
    start_with_input(HandleKind::PIPE, "");
    fake.files["log"] = "old text";
    TextStream *file = open_output_file("log", "w");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(fake.files["log"], "");
    EXPECT_EQ(file->access, Access::WRITING);
    EXPECT_FALSE(file->unbuffered);
    EXPECT_EQ(fake_calls("open")[0].argument, static_cast<std::int64_t>(Access::WRITING));
}

struct TrimCase {
    const char *name;
    std::string before;
    std::string after;
};

const TrimCase TRIM_CASES[] = {
    {"marks_at_end", "abc\x1a\x1a", "abc"},
    {"only_marks", "\x1a\x1a\x1a", ""},
    {"mark_not_at_end", "a\032b", "a\032b"},
    {"no_marks", "abc\r\n", "abc\r\n"},
    {"empty", "", ""},
    {"run_across_blocks", std::string(700, 'a') + std::string(1000, '\x1a'), std::string(700, 'a')},
    {"run_of_one_block", std::string(512, '\x1a'), ""},
    {"block_ends_in_mark", std::string(511, 'a') + std::string(513, '\x1a'), std::string(511, 'a')},
};

TEST(OpenOutputFile, AppendCutsTrailingMarks)
{
    for (const TrimCase &c : TRIM_CASES) {
        SCOPED_TRACE(c.name);
        start_with_input(HandleKind::PIPE, "");
        fake.files["log"] = c.before;
        TextStream *file = open_output_file("log", "a");
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(fake.files["log"], c.after);
        EXPECT_EQ(fake_calls("set_size").size(), c.before == c.after ? 0u : 1u);
        EXPECT_TRUE(write("new\n", file));
        EXPECT_TRUE(flush_stream(file));
        EXPECT_EQ(fake.files["log"], c.after + "new\r\n");
    }
}

TEST(OpenOutputFile, AppendToMissingFileCreatesIt)
{
    start_with_input(HandleKind::PIPE, "");
    TextStream *file = open_output_file("new", "a");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(fake.files.count("new"), 1u);
    EXPECT_EQ(fake_calls("open")[0].argument, static_cast<std::int64_t>(Access::READING_WRITING));
}

TEST(OpenOutputFile, AppendToDeviceCutsNothing)
{
    start_with_input(HandleKind::PIPE, "");
    fake.opened_kind = HandleKind::DEVICE;
    fake.seek_refused = true;
    fake.files["printer"] = "\x1a";
    TextStream *file = open_output_file("printer", "a");
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(file->unbuffered);
    EXPECT_EQ(fake.files["printer"], "\x1a");
}

int free_records()
{
    int count = 0;
    for (const TextStream *s = stream_list(); s != nullptr; s = s->next)
        count += s->free ? 1 : 0;
    return count;
}

// Marks that stay at the end of a file would hide what is appended: where
// the walk over them cannot finish, the open fails before anything is
// written, leaves the file as it was, and keeps no handle or record. A
// device may refuse to be read: there only the marks seen are cut.
TEST(OpenOutputFile, AppendWhoseMarksCannotBeWalkedFailsOnAFile)
{
    struct Case {
        const char *name;
        HandleKind kind;
        std::deque<long> reads;  // the walk's reads of the file
        bool opened;
        std::string after;
    };
    const std::string before = "abc" + std::string(600, '\x1a');
    const Case cases[] = {
        {"second_block_refused", HandleKind::LOCAL_FILE, {512, -1}, false, before},
        {"first_block_refused", HandleKind::REMOTE_FILE, {-1}, false, before},
        {"second_block_short", HandleKind::LOCAL_FILE, {512, 50}, false, before},
        {"device_refuses_a_block", HandleKind::DEVICE, {512, -1}, true, "abc" + std::string(88, '\x1a')},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        start_with_input(HandleKind::PIPE, "");
        fake.files["log"] = before;
        fake.opened_kind = c.kind;
        fake.next_handles = {3};
        fake.handles[3].reads = c.reads;
        const int free_before = free_records();
        TextStream *file = open_output_file("log", "a");
        EXPECT_EQ(file != nullptr, c.opened);
        EXPECT_EQ(fake.files["log"], c.after);
        if (c.opened)
            continue;
        EXPECT_EQ(handle_info(3), nullptr);
        ASSERT_EQ(fake_calls("close").size(), 1u);
        EXPECT_EQ(fake_calls("close")[0].handle, 3);
        EXPECT_EQ(free_records(), free_before) << "the record is free again";
    }
}

TEST(OpenOutputFile, RefusedOpenGivesNothingAndFreesTheRecord)
{
    start_with_input(HandleKind::PIPE, "");
    fake.refused_opens = {"nowhere"};
    EXPECT_EQ(open_output_file("nowhere", "w"), nullptr);
    EXPECT_EQ(open_output_file("log", "x"), nullptr) << "unknown mode";
    TextStream *file = open_output_file("log", "w");
    ASSERT_NE(file, nullptr);
    int records = 0;
    for (TextStream *s = stream_list(); s != nullptr; s = s->next)
        ++records;
    EXPECT_EQ(records, INITIAL_STREAM_RECORDS);
}

TEST(OpenOutputFile, HandleWhoseSlotIsTakenIsClosed)
{
    start_with_input(HandleKind::PIPE, "");
    fake.next_handles = {1};  // standard output's slot
    fake.handles.erase(1);
    EXPECT_EQ(open_output_file("log", "w"), nullptr);
    ASSERT_EQ(fake_calls("close").size(), 1u);
    EXPECT_EQ(fake_calls("close")[0].handle, 1);
}

TEST(OpenOutputFile, HighHandlesHaveFiveEntries)
{
    start_with_input(HandleKind::PIPE, "");
    fake.next_handles = {20, 31, 42, 53, 64, 75};
    for (int i = 0; i < HIGH_HANDLE_COUNT; ++i) {
        TextStream *file = open_output_file(("f" + std::to_string(i)).c_str(), "w");
        ASSERT_NE(file, nullptr);
        EXPECT_TRUE(write("x\n", file));
        EXPECT_TRUE(flush_stream(file));
    }
    EXPECT_EQ(fake.files["f4"], "x\r\n");
    EXPECT_EQ(open_output_file("f5", "w"), nullptr);
    EXPECT_EQ(fake_calls("close").back().handle, 75);
}

// ---------------------------------------------------------------------------
// Records, closing and the end of the program

// More files open at once than the spare records, then closed and opened
// again many times: every open works and every file gets its own text.
TEST(Records, OpensAndClosesBeyondTheSpareRecordsKeepWorking)
{
    start_with_input(HandleKind::PIPE, "");
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        TextStream *files[4] = {};
        for (int i = 0; i < 4; ++i) {
            files[i] = open_output_file(("f" + std::to_string(i)).c_str(), "w");
            ASSERT_NE(files[i], nullptr);
            EXPECT_TRUE(write(std::to_string(round) + " " + std::to_string(i) + "\n", files[i]));
        }
        for (int i = 0; i < 4; ++i) {
            EXPECT_TRUE(close_stream(files[i]));
            EXPECT_EQ(fake.files["f" + std::to_string(i)], std::to_string(round) + " " + std::to_string(i) + "\r\n");
        }
    }
}

TEST(CloseStream, FlushesCommitsAndCloses)
{
    start_with_input(HandleKind::PIPE, "");
    TextStream *file = open_output_file("log", "w");
    ASSERT_NE(file, nullptr);
    const int handle = file->handle;
    EXPECT_TRUE(write("abc\n", file));
    fake.calls.clear();
    EXPECT_TRUE(close_stream(file));
    ASSERT_EQ(fake.calls.size(), 3u);
    EXPECT_EQ(fake.calls[0].service, "write");
    EXPECT_EQ(fake.calls[1].service, "commit");
    EXPECT_EQ(fake.calls[2].service, "close");
    EXPECT_EQ(fake.calls[2].handle, handle);
    EXPECT_EQ(handle_info(handle), nullptr);
    EXPECT_TRUE(file->free);
}

TEST(CloseStream, FailsWhenCommitOrCloseFails)
{
    start_with_input(HandleKind::PIPE, "");
    fake.commit_result = -1;
    EXPECT_FALSE(close_stream(open_output_file("log", "w")));
    fake.commit_result = 0;
    fake.close_result = -1;
    EXPECT_FALSE(close_stream(open_output_file("log", "w")));
}

TEST(CloseStream, AfterFullMediumClosesAndFails)
{
    start_with_input(HandleKind::PIPE, "");
    TextStream *file = open_output_file("log", "w");
    ASSERT_NE(file, nullptr);
    fake.handles[file->handle].writes = {1};
    EXPECT_TRUE(write("abc\n", file));
    EXPECT_FALSE(flush_stream(file));
    EXPECT_FALSE(close_stream(file));
    EXPECT_EQ(fake_calls("close").size(), 1u);
    EXPECT_TRUE(file->free);
}

TEST(CloseStream, RealModeDoesNotCommit)
{
    start_with_input(HandleKind::PIPE, "");
    fake.mode = ProcessorMode::REAL;
    fake_handle(3, HandleKind::DEVICE);  // DOS gives every program the auxiliary device
    fake_handle(4, HandleKind::DEVICE);  // and the printer
    start_streams();
    TextStream *file = open_output_file("log", "w");
    ASSERT_NE(file, nullptr);
    EXPECT_GT(file->handle, 4);
    EXPECT_TRUE(close_stream(file));
    EXPECT_TRUE(fake_calls("commit").empty());
}

TEST(FinishStreams, FlushesBufferedOutputAndExits)
{
    start_with_input(HandleKind::PIPE, "");
    fake.handles[1].kind = HandleKind::LOCAL_FILE;
    start_streams();
    EXPECT_TRUE(write("tail\n", standard_output()));
    EXPECT_TRUE(fake_writes(1).empty());
    EXPECT_EQ(fake_run_until_exit([](void *) { finish_streams(3); }, nullptr), 3);
    EXPECT_EQ(fake_content(1), "tail\r\n");
    EXPECT_TRUE(fake_calls("close").empty()) << "the standard handles are left to the system";
}

TEST(StartStreams, SetsUpTheStandardStreams)
{
    start_with_input(HandleKind::LOCAL_FILE, "");
    EXPECT_EQ(fake_calls("handle_limit").at(0).argument, LOW_HANDLE_COUNT);
    EXPECT_FALSE(standard_input()->unbuffered);
    EXPECT_TRUE(standard_output()->unbuffered);
    EXPECT_EQ(handle_info(3), nullptr);
    EXPECT_EQ(handle_info(4), nullptr);
}

TEST(StartStreams, RealModeOpensPrinterAndAuxiliary)
{
    fake_reset();
    fake.mode = ProcessorMode::REAL;
    start_streams();
    const TextStream *printer = standard_output()->next->next;
    EXPECT_EQ(printer->handle, 4);
    EXPECT_EQ(printer->access, Access::WRITING);
    EXPECT_FALSE(printer->unbuffered);
    EXPECT_EQ(printer->next->handle, 3);
    EXPECT_EQ(printer->next->access, Access::READING_WRITING);
    ASSERT_NE(handle_info(3), nullptr);
    ASSERT_NE(handle_info(4), nullptr);
    for (const FakeCall &call : fake_calls("kind"))
        EXPECT_LT(call.handle, 3) << "nothing asks for their kind";
}

TEST(StartStreams, QueryFailureMeansUnbuffered)
{
    fake_reset();  // no handles at all: every query fails
    start_streams();
    EXPECT_TRUE(standard_input()->unbuffered);
    EXPECT_TRUE(standard_output()->unbuffered);
}

}  // namespace
