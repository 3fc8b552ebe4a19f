// Every fault point of whole-program runs over the fake host: each scenario
// is run once clean, then once more for every system call it makes, with
// that one call refused, taken in part, and (for writes) reported full. Each
// faulty run is held to what its fault promises: message, status, the
// conditions of the standard streams, the bytes of both outputs, the file's
// handle closed once, and nothing offered again or skipped on the file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "common/dos_text.h"
#include "fake_host.h"
#include "streams/text_stream.h"

namespace {

constexpr int IN = 0;
constexpr int OUT = 1;
constexpr char EOF_MARK_BYTE = '\x1A';
constexpr std::size_t PIECE_LIMIT = LINE_PIECE_SIZE - 1;
constexpr std::size_t LONG_NAME_LENGTH = 200;  // its messages need two 128-byte hand-overs
constexpr std::size_t MARK_RUN_LENGTH = 600;   // longer than one block of the walk back

struct Scenario {
    const char *name;
    std::vector<std::string> args;  // after the program name; the last is the file
    HandleKind in_kind;
    std::string input;
    HandleKind out_kind;
    HandleKind file_kind;
    std::string old_content;  // the file before the run
    bool open_refused;        // the system will not open the file at all
};

// What one run left behind.
struct Outcome {
    int status;
    std::string out;
    std::string file;
    std::vector<FakeCall> calls;
    bool in_at_end, in_error, out_at_end, out_error;
};

// What the faulty call does to the run, told by the call and its place.
enum class Effect {
    NONE,          // nothing the user can see changes
    OPEN_FAILED,   // the open: the open-failure message
    READ_FAILED,   // a read of standard input: the copy stops, its message
    TRIM_CUT,      // the walk back over a device's old end marks stops early
    OUT_FAILED,    // standard output fails: nothing else changes
    FILE_FULL,     // the file's medium is full
    FILE_REFUSED,  // the system refuses a write to the file
    CLOSE_FAILED,  // commit or close fails
};

std::string repeat(const std::string &text, std::size_t times)
{
    std::string out;
    for (std::size_t i = 0; i < times; ++i)
        out += text;
    return out;
}

const std::string &file_name(const Scenario &s)
{
    return s.args.back();
}

bool appends(const Scenario &s)
{
    return s.args.size() == 2 && s.args[0] == "-a";
}

// The old content as the open leaves it: the run of end marks cut.
std::string trimmed(const std::string &old)
{
    std::size_t end = old.size();
    while (end > 0 && old[end - 1] == EOF_MARK_BYTE)
        --end;
    return old.substr(0, end);
}

Outcome run(const Scenario &s, const std::map<std::size_t, FakeFault> &faults)
{
    fake_reset();
    fake_handle(IN, s.in_kind, s.input);
    fake_handle(OUT, s.out_kind);
    fake.opened_kind = s.file_kind;
    fake.files[file_name(s)] = s.old_content;
    if (s.open_refused)
        fake.refused_opens = {file_name(s)};
    fake.faults = faults;
    std::vector<std::string> args{"wib"};
    args.insert(args.end(), s.args.begin(), s.args.end());
    Outcome o;
    o.status = fake_run_program(args);
    o.out = fake_content(OUT);
    o.file = fake.files[file_name(s)];
    o.calls = fake.calls;
    o.in_at_end = standard_input()->at_end;
    o.in_error = standard_input()->in_error;
    o.out_at_end = standard_output()->at_end;
    o.out_error = standard_output()->in_error;
    return o;
}

int opened_handle(const std::vector<FakeCall> &calls)
{
    for (const FakeCall &call : calls)
        if (call.service == "open")
            return static_cast<int>(call.result);
    return -1;
}

// Reads of standard input that only fetch the byte after a block's last CR.
std::vector<bool> extra_reads(const std::vector<FakeCall> &calls)
{
    std::vector<bool> extra(calls.size(), false);
    bool after_cr = false;
    for (std::size_t i = 0; i < calls.size(); ++i) {
        const FakeCall &call = calls[i];
        if (call.service != "read" || call.handle != IN)
            continue;
        extra[i] = after_cr;
        after_cr = !after_cr && call.result > 0 && call.bytes.back() == '\r';
    }
    return extra;
}

std::size_t first_input_read(const std::vector<FakeCall> &calls)
{
    for (std::size_t i = 0; i < calls.size(); ++i)
        if (calls[i].service == "read" && calls[i].handle == IN)
            return i;
    return calls.size();
}

// Whether the scenario's file is a file, whose end marks must go.
bool is_file(HandleKind kind)
{
    return kind == HandleKind::LOCAL_FILE || kind == HandleKind::REMOTE_FILE;
}

Effect effect_of(const Scenario &s, const std::vector<FakeCall> &clean, std::size_t at, FakeFault fault)
{
    const FakeCall &call = clean[at];
    const int file = opened_handle(clean);
    const bool in_trim = file >= 0 && call.handle == file && at < first_input_read(clean);
    if (call.service == "open")
        return Effect::OPEN_FAILED;
    if (call.service == "read" && call.handle == IN)
        return fault == FakeFault::REFUSED && !extra_reads(clean)[at] ? Effect::READ_FAILED : Effect::NONE;
    if (in_trim && (call.service == "read" || call.service.rfind("seek", 0) == 0 || call.service == "set_size"))
        return is_file(s.file_kind) ? Effect::OPEN_FAILED : Effect::TRIM_CUT;
    if (call.service == "write" && call.handle == OUT)
        return Effect::OUT_FAILED;
    if (call.service == "write" && call.handle == file)
        return fault == FakeFault::REFUSED ? Effect::FILE_REFUSED : Effect::FILE_FULL;
    if (call.service == "commit" || call.service == "close")
        return Effect::CLOSE_FAILED;
    return Effect::NONE;  // handle kinds, the handle limit, moves to the end before a write
}

// The faults that mean something for the call.
std::vector<FakeFault> faults_for(const FakeCall &call)
{
    static const std::vector<std::string> refusable = {"open",         "read",     "write",       "seek_start",
                                                       "seek_current", "seek_end", "set_size",    "kind",
                                                       "commit",       "close",    "handle_limit"};
    std::vector<FakeFault> faults;
    if (std::find(refusable.begin(), refusable.end(), call.service) == refusable.end())
        return faults;
    faults.push_back(FakeFault::REFUSED);
    // Half of one byte would be no byte: the end of data, or a full medium.
    if ((call.service == "read" && call.result >= 2) || (call.service == "write" && call.argument >= 2))
        faults.push_back(FakeFault::PART);
    if (call.service == "write")
        faults.push_back(FakeFault::FULL);
    return faults;
}

const char *fault_name(FakeFault fault)
{
    return fault == FakeFault::REFUSED ? "refused" : fault == FakeFault::PART ? "part" : "full";
}

// Ends of the line pieces in the converted text: pieces end after an LF or
// after PIECE_LIMIT data bytes.
std::vector<std::size_t> piece_ends(const std::string &converted)
{
    std::vector<std::size_t> ends{0};
    std::size_t data = 0;
    for (std::size_t i = 0; i < converted.size(); ++i) {
        if (converted[i] == '\r')
            continue;
        ++data;
        if (converted[i] == '\n' || data == PIECE_LIMIT) {
            ends.push_back(i + 1);
            data = 0;
        }
    }
    if (ends.back() != converted.size())
        ends.push_back(converted.size());
    return ends;
}

// Every write on the handle offers the bytes right after those the system
// took before: nothing skipped, nothing taken offered again.
void expect_continuous_writes(const std::vector<FakeCall> &calls, int handle, const std::string &expected)
{
    std::size_t taken = 0;
    for (const FakeCall &call : calls) {
        if (call.service != "write" || call.handle != handle)
            continue;
        ASSERT_EQ(call.bytes, expected.substr(taken, call.bytes.size()))
            << "write on handle " << handle << " after " << taken << " bytes taken";
        if (call.result > 0)
            taken += static_cast<std::size_t>(call.result);
    }
}

void expect_handles_closed_once(const std::vector<FakeCall> &calls)
{
    std::map<int, int> opens, closes;
    for (const FakeCall &call : calls) {
        if (call.service == "open" && call.result >= 0)
            ++opens[static_cast<int>(call.result)];
        if (call.service == "close")
            ++closes[call.handle];
    }
    EXPECT_EQ(opens, closes) << "every opened handle is closed once, and no other";
}

bool has_call_after(const std::vector<FakeCall> &calls, std::size_t at, const char *service, int handle)
{
    for (std::size_t i = at + 1; i < calls.size(); ++i)
        if (calls[i].service == service && calls[i].handle == handle)
            return true;
    return false;
}

void check(const Scenario &s, const Outcome &clean, std::size_t at, FakeFault fault, const Outcome &o)
{
    const std::string name_message = dos("Could not open output file: " + file_name(s) + "\n");
    const std::string write_message = dos("Could not write output file: " + file_name(s) + "\n");
    const std::string full_message = dos("Outpuf file is full\n");
    const std::string read_message = dos("Could not read standard input\n");
    const std::string old_kept = appends(s) ? trimmed(s.old_content) : "";
    const int file = opened_handle(clean.calls);
    // What the copy added to the file, where the open succeeded.
    const std::string copied = o.file.size() >= old_kept.size() ? o.file.substr(old_kept.size()) : o.file;

    expect_handles_closed_once(o.calls);
    EXPECT_EQ(std::count_if(o.calls.begin(), o.calls.end(), [](const FakeCall &c) { return c.service == "exit"; }), 1);

    switch (effect_of(s, clean.calls, at, fault)) {
    case Effect::NONE:
        EXPECT_EQ(o.status, clean.status);
        EXPECT_EQ(o.out, clean.out);
        EXPECT_EQ(o.file, clean.file);
        EXPECT_EQ(o.out_at_end || o.out_error, false);
        break;
    case Effect::OPEN_FAILED:
        EXPECT_EQ(o.status, 1);
        EXPECT_EQ(o.out, name_message);
        EXPECT_EQ(o.file, s.old_content) << "a file that was not opened is unchanged";
        EXPECT_EQ(first_input_read(o.calls), o.calls.size()) << "standard input is not read";
        break;
    case Effect::READ_FAILED: {
        EXPECT_EQ(o.status, 1);
        EXPECT_TRUE(o.in_error);
        ASSERT_GE(o.out.size(), read_message.size());
        const std::string copied_out = o.out.substr(0, o.out.size() - read_message.size());
        EXPECT_EQ(o.out.substr(copied_out.size()), read_message);
        EXPECT_EQ(copied_out, clean.out.substr(0, copied_out.size()));
        EXPECT_EQ(copied, copied_out) << "the file holds what standard output got";
        if (s.in_kind == HandleKind::PIPE) {
            // Read byte by byte: everything delivered before the refusal is copied.
            std::string delivered;
            for (std::size_t i = 0; i < at; ++i)
                if (clean.calls[i].service == "read" && clean.calls[i].handle == IN)
                    delivered += clean.calls[i].bytes;
            delivered.erase(std::remove(delivered.begin(), delivered.end(), '\r'), delivered.end());
            EXPECT_EQ(copied_out, dos(delivered));
        }
        break;
    }
    case Effect::TRIM_CUT: {
        EXPECT_EQ(o.status, 0);
        EXPECT_EQ(o.out, clean.out);
        const std::size_t marks = o.file.size() - old_kept.size() - clean.out.size();
        EXPECT_LE(marks, s.old_content.size() - old_kept.size()) << "only marks are kept";
        EXPECT_EQ(o.file, old_kept + std::string(marks, EOF_MARK_BYTE) + clean.out)
            << "the old text is kept, the appended text follows what was not cut";
        break;
    }
    case Effect::OUT_FAILED:
        EXPECT_EQ(o.status, clean.status) << "standard output's failures change nothing";
        EXPECT_EQ(o.file, clean.file);
        EXPECT_EQ(o.out, clean.out.substr(0, o.out.size()));
        EXPECT_EQ(o.out_error, fault == FakeFault::REFUSED);
        EXPECT_EQ(o.out_at_end, fault != FakeFault::REFUSED);
        expect_continuous_writes(o.calls, OUT, clean.out);
        break;
    case Effect::FILE_FULL: {
        EXPECT_EQ(o.status, 0);
        ASSERT_GE(o.out.size(), full_message.size());
        const std::string copied_out = o.out.substr(0, o.out.size() - full_message.size());
        EXPECT_EQ(o.out.substr(copied_out.size()), full_message);
        // Standard output has every piece up to the one during which the
        // medium filled; the file everything before that piece and part of it.
        const std::vector<std::size_t> ends = piece_ends(clean.out);
        const auto piece = std::find(ends.begin(), ends.end(), copied_out.size());
        ASSERT_NE(piece, ends.end()) << "standard output ends at a piece's end";
        ASSERT_NE(piece, ends.begin()) << "the piece during which it filled was copied";
        EXPECT_EQ(copied_out, clean.out.substr(0, copied_out.size()));
        EXPECT_GE(copied.size(), *(piece - 1));
        EXPECT_LE(copied.size(), copied_out.size());
        EXPECT_EQ(copied, copied_out.substr(0, copied.size()));
        EXPECT_EQ(o.file.substr(0, old_kept.size()), old_kept);
        EXPECT_FALSE(has_call_after(o.calls, at, "read", IN)) << "no further input is read";
        if (fault == FakeFault::FULL) {
            EXPECT_FALSE(has_call_after(o.calls, at, "write", file)) << "nothing is written after a full medium";
        }
        expect_continuous_writes(o.calls, file, clean.out);
        break;
    }
    case Effect::FILE_REFUSED:
        EXPECT_EQ(o.status, 1);
        EXPECT_EQ(o.out, clean.out + write_message) << "the copy goes on to standard output";
        EXPECT_EQ(copied, clean.out.substr(0, copied.size()));
        EXPECT_EQ(o.file.substr(0, old_kept.size()), old_kept);
        EXPECT_FALSE(has_call_after(o.calls, at, "write", file)) << "nothing is written after a refusal";
        expect_continuous_writes(o.calls, file, clean.out);
        break;
    case Effect::CLOSE_FAILED:
        EXPECT_EQ(o.status, 1);
        EXPECT_EQ(o.out, clean.out + write_message);
        EXPECT_EQ(o.file, clean.file);
        break;
    }
}

std::vector<Scenario> scenarios()
{
    constexpr HandleKind PIPE = HandleKind::PIPE;
    constexpr HandleKind DISK = HandleKind::LOCAL_FILE;
    constexpr HandleKind DEVICE = HandleKind::DEVICE;
    const std::string long_name = "log-" + std::string(LONG_NAME_LENGTH, 'n');
    // A CR ends the first 512-byte block, its LF begins the next.
    const std::string across_blocks = std::string(PIECE_LIMIT, 'a') + "\r\n" + std::string(300, 'b') + "\r\n" +
                                      std::string(400, 'c') + "\r\nd";
    const std::string long_line = std::string(1200, 'x') + "\n" + repeat("y\n", 70) + "tail\n";
    const std::string mark_run = "old text\r\n" + std::string(MARK_RUN_LENGTH, EOF_MARK_BYTE);
    return {
        // name, arguments, input kind, input, output kind, file kind, old content, open refused
        {"short_input_from_pipe", {"log"}, PIPE, "ab\r\ncd\n\ne", DEVICE, DISK, "old", false},
        {"lines_across_blocks", {"log"}, DISK, across_blocks, DISK, DISK, "", false},
        {"long_line_to_unbuffered_file", {"log"}, DISK, long_line, DEVICE, PIPE, "", false},
        {"append_after_a_run_of_marks", {"-a", "log"}, PIPE, "new\r\nmore\n", DEVICE, DISK, mark_run, false},
        {"append_to_a_device_after_marks", {"-a", "log"}, PIPE, "new\n", DEVICE, DEVICE, mark_run, false},
        {"input_file_ends_in_marks", {"log"}, DISK, "one\r\ntwo\r\n\x1A\x1A\r", DEVICE, DISK, "", false},
        {"message_to_device", {long_name}, PIPE, "x\n", DEVICE, DISK, "", true},
        {"message_to_buffered_output", {long_name}, PIPE, "x\n", DISK, DISK, "", true},
    };
}

TEST(FaultPoints, EveryCallRefusedTakenInPartOrFullKeepsThePromises)
{
    std::size_t points = 0;
    for (const Scenario &s : scenarios()) {
        SCOPED_TRACE(s.name);
        const Outcome clean = run(s, {});
        if (s.open_refused) {
            ASSERT_EQ(clean.status, 1);
        } else {
            ASSERT_EQ(clean.status, 0);
            ASSERT_EQ(clean.file, (appends(s) ? trimmed(s.old_content) : "") + clean.out);
        }
        for (std::size_t at = 0; at < clean.calls.size(); ++at) {
            for (FakeFault fault : faults_for(clean.calls[at])) {
                const FakeCall &call = clean.calls[at];
                SCOPED_TRACE("call " + std::to_string(at) + " " + call.service + " on " + std::to_string(call.handle) +
                             " " + fault_name(fault));
                check(s, clean, at, fault, run(s, {{at, fault}}));
                ++points;
                if (testing::Test::HasFatalFailure())
                    return;
            }
        }
    }
    std::printf("fault points covered: %zu\n", points);
    RecordProperty("fault_points", static_cast<int>(points));
}

}  // namespace

namespace {

// Found by the stream fuzzer: a take that ends between the CR and the LF of
// a pair had the pair offered again whole, so the handle got CR CR LF.
TEST(PartialTakes, TakeEndingBetweenCrAndLfSendsTheLfAlone)
{
    struct Case {
        const char *name;
        std::string text;
        std::deque<long> takes;  // converted bytes each write takes (-1 refuses), then all
        bool written;            // every byte counted as taken in the end
        bool refused;
        std::string expected;  // what the handle holds
    };
    const Case cases[] = {
        {"pair_after_data", "ab\ncd\n", {3}, true, false, "ab\r\ncd\r\n"},
        {"pair_at_end", "abc\n", {4}, true, false, "abc\r\n"},
        {"second_pair", "a\n\nb", {4}, true, false, "a\r\n\r\nb"},
        {"not_torn", "ab\ncd\n", {4}, true, false, "ab\r\ncd\r\n"},
        {"lone_lf_not_taken", "ab\ncd\n", {3, 0}, false, false, "ab\r"},
        {"lone_lf_refused", "ab\ncd\n", {3, -1}, false, true, "ab\r"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fake_reset();
        fake_handle(IN, HandleKind::PIPE);
        fake_handle(OUT, HandleKind::DEVICE).writes = c.takes;
        start_streams();
        EXPECT_EQ(write_text(c.text.data(), c.text.size(), standard_output()), c.written);
        EXPECT_TRUE(standard_output()->at_end) << "the partial take still counts";
        EXPECT_EQ(standard_output()->in_error, c.refused);
        EXPECT_EQ(fake_content(OUT), c.expected);
    }
}

}  // namespace
