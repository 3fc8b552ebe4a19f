// A signal that ends wib part-way through its input: the next reader of the
// input starts where wib's copy stood, as after one-byte reads, and wib ends
// by that signal.
#include <gtest/gtest.h>

#include <csignal>

#include "common/dos_text.h"
#include "run_wib.h"

namespace {

constexpr std::size_t BLOCK = 512;             // the stream layer's block on a local file
constexpr long OUTPUT_BEFORE_SIGNAL = 100000;  // past the first read-ahead window

const char *kind_name(InputKind kind)
{
    return kind == InputKind::PIPE ? "pipe" : kind == InputKind::SOCKET ? "socket" : "file";
}

}  // namespace

// wib waits on a full standard output when the signal comes. The log has
// whole pieces from the start; standard output has them and at most part of
// the next piece; the next reader starts after the logged pieces, or after
// the piece in flight, and on a file at the stream layer's block after it.
TEST(Signals, LeaveTheInputWhereTheCopyStood)
{
    struct Case {
        InputKind kind;
        int signal;
        bool one_byte = false;  // the build without read-ahead, which must meet the same rules
    };
    const Case cases[] = {
        {InputKind::PIPE, SIGTERM},       {InputKind::PIPE, SIGINT},        {InputKind::PIPE, SIGHUP},
        {InputKind::SOCKET, SIGTERM},     {InputKind::SOCKET, SIGINT},      {InputKind::SOCKET, SIGHUP},
        {InputKind::FILE, SIGTERM},       {InputKind::FILE, SIGINT},        {InputKind::FILE, SIGHUP},
        {InputKind::FILE, SIGRTMIN + 1},  {InputKind::PIPE, SIGRTMAX},      {InputKind::FILE, SIGSTKFLT},
        {InputKind::PIPE, SIGTERM, true}, {InputKind::FILE, SIGTERM, true},
    };
    const std::string input = numbered_lines("line", 5000);
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(kind_name(c.kind)) + ", " + strsignal(c.signal) +
                     (c.one_byte ? ", one-byte build" : ""));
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
        EXPECT_TRUE(copied.empty() || copied.back() == '\n') << "a piece is in the log in part";
        EXPECT_GT(copied.size(), static_cast<std::size_t>(OUTPUT_BEFORE_SIGNAL) / 2);
        const std::size_t next_end = input.find('\n', copied.size());
        ASSERT_NE(next_end, std::string::npos) << "the signal came after the end of the input";
        const std::string next = input.substr(copied.size(), next_end + 1 - copied.size());

        ASSERT_TRUE(run.out.compare(0, logged.size(), logged) == 0) << "standard output lacks logged text";
        const std::string in_flight = run.out.substr(logged.size());
        EXPECT_TRUE(dos(next).compare(0, in_flight.size(), in_flight) == 0)
            << in_flight.size() << " bytes out after the log are not the next piece";

        const std::size_t consumed = input.size() - run.rest.size();
        ASSERT_TRUE(input.compare(consumed, std::string::npos, run.rest) == 0) << "the rest is not the input's end";
        if (c.kind == InputKind::FILE) {
            EXPECT_EQ(consumed % BLOCK, 0U);
            EXPECT_GE(consumed, copied.size()) << "the next reader gets logged text again";
            EXPECT_LT(consumed, copied.size() + next.size() + BLOCK) << "the next reader misses text";
        } else {
            EXPECT_TRUE(consumed == copied.size() || consumed == copied.size() + next.size())
                << consumed << " bytes taken, " << copied.size() << " logged, the next piece " << next.size();
        }
    }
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
