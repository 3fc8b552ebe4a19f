// The read-ahead window's rules (src/host/read_ahead.cpp) over a fake of the
// platform's functions: a handle that holds bytes, another reader that takes
// some of them at moments the test chooses, short takes, refused and empty
// looks, files that move back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "host/host.h"
#include "host/read_ahead.h"

namespace {

constexpr std::size_t ROOM = 4096;  // the fake host's window
constexpr std::size_t STEP = 1024;  // and its take step

// What the fake system holds for standard input, and what it was asked.
struct FakeInput {
    Ahead kind;                        // what ahead_kind answers
    std::string bytes;                 // PEEKED: on the handle, not yet taken; FILE: the whole file
    std::size_t position;              // FILE: where the next read starts
    bool ended;                        // the writer went: an empty handle is the end of data
    bool look_refused;                 // every look answers NO_LOOK
    bool look_failed;                  // every look answers FAILED: the system's error
    bool take_failed;                  // every take fails with the system's error
    bool empty_proves_nothing;         // an empty look answers NO_LOOK (no proof of the end), not NOTHING_NOW
    std::size_t most_per_take;         // a take brings at most this many bytes; 0: as many as asked and there
    std::function<void()> at_take;     // runs once, before the next take: another reader comes in between
    std::vector<std::string> calls;    // "look 4096", "take 1024", "back 30", "read 1", "stop", "close"
    bool read_would_wait;              // a direct read found the handle empty while its writer was there
    bool end_requested;                // what host_end_requested gives
    std::deque<std::string> messages;  // MESSAGES: on the handle, not yet taken
    std::vector<unsigned char> grown;  // MESSAGES: the room for a long message
    std::vector<unsigned char> window_room;
    std::vector<unsigned char> taken_room;
    std::size_t room;  // given to the window
    std::size_t step;
    std::vector<int> open_handles;  // an open and a copy give the lowest handle not among them
    bool same_file;                 // the file opened is standard input's own
    std::int64_t file_size;         // of the file opened: where a move to its end goes
};

FakeInput input;

// A new standard input: the window forgets the last one first.
void reset_input(Ahead kind, const std::string &bytes)
{
    host_close(STANDARD_INPUT);
    input = FakeInput{};
    input.kind = kind;
    input.bytes = bytes;
    input.ended = true;
    input.room = ROOM;
    input.step = STEP;
}

// Takes up to size bytes off the front of a pipe, or reads them from a file.
std::size_t take_front(unsigned char *area, std::size_t size)
{
    if (input.kind == Ahead::FILE) {
        const std::size_t got = std::min(size, input.bytes.size() - input.position);
        std::memcpy(area, input.bytes.data() + input.position, got);
        input.position += got;
        return got;
    }
    const std::size_t got = std::min(size, input.bytes.size());
    std::memcpy(area, input.bytes.data(), got);
    input.bytes.erase(0, got);
    return got;
}

// What another reader of the pipe gets when it takes size bytes.
std::string other_takes(std::size_t size)
{
    const std::string got = input.bytes.substr(0, size);
    input.bytes.erase(0, got.size());
    return got;
}

}  // namespace

Ahead ahead_kind(int, WindowRoom *room, bool)
{
    input.window_room.assign(input.room, 0);
    input.taken_room.assign(input.step, 0);
    *room = WindowRoom{input.window_room.data(), input.room, input.taken_room.data(), input.step};
    input.calls.push_back("kind");
    return input.kind;
}

Seen ahead_look(int, unsigned char *area, std::size_t size, bool)
{
    input.calls.push_back("look " + std::to_string(size));
    if (input.look_refused)
        return Seen{Sight::NO_LOOK, 0};
    if (input.look_failed)
        return Seen{Sight::FAILED, 0};
    if (input.kind == Ahead::FILE) {
        const std::size_t got = take_front(area, size);
        return got > 0 ? Seen{Sight::BYTES, got} : Seen{Sight::END, 0};
    }
    if (input.kind == Ahead::MESSAGES) {
        if (input.messages.empty())
            return Seen{input.ended ? Sight::END : Sight::NOTHING_NOW, 0};
        const std::string &next = input.messages.front();
        std::memcpy(area, next.data(), std::min(size, next.size()));
        return Seen{Sight::BYTES, next.size()};
    }
    const std::size_t got = std::min(size, input.bytes.size());
    std::memcpy(area, input.bytes.data(), got);
    if (got > 0)
        return Seen{Sight::BYTES, got};
    if (input.ended)
        return Seen{Sight::END, 0};
    return Seen{input.empty_proves_nothing ? Sight::NO_LOOK : Sight::NOTHING_NOW, 0};
}

long ahead_take(int, unsigned char *area, std::size_t size)
{
    input.calls.push_back("take " + std::to_string(size));
    if (input.at_take) {
        const std::function<void()> now = input.at_take;
        input.at_take = nullptr;
        now();
    }
    if (input.take_failed)
        return -1;
    if (input.kind == Ahead::MESSAGES) {
        if (input.messages.empty())
            return 0;
        const std::string next = input.messages.front();
        input.messages.pop_front();
        std::memcpy(area, next.data(), std::min(size, next.size()));
        return static_cast<long>(next.size());
    }
    return static_cast<long>(take_front(area, input.most_per_take > 0 ? std::min(size, input.most_per_take) : size));
}

bool ahead_grow(WindowRoom *room, std::size_t size)
{
    input.calls.push_back("grow " + std::to_string(size));
    input.grown.assign(size, 0);
    room->bytes = input.grown.data();
    room->size = size;
    return true;
}

bool host_end_requested()
{
    return input.end_requested;
}

void ahead_move_back(int, std::size_t count)
{
    input.calls.push_back("back " + std::to_string(count));
    input.position -= count;
}

void ahead_end_looks(int)
{
    input.calls.push_back("stop");
}

void ahead_forget(int)
{
    input.calls.push_back("close");
}

long platform_read(int handle, void *area, std::size_t size)
{
    if (handle != STANDARD_INPUT) {
        input.calls.push_back("read " + std::to_string(size) + " of " + std::to_string(handle));
        return 0;
    }
    input.calls.push_back("read " + std::to_string(size));
    const std::size_t got = take_front(static_cast<unsigned char *>(area), size);
    if (got == 0 && !input.ended)
        input.read_would_wait = true;
    return static_cast<long>(got);
}

// A move changes nothing of the fake handle: it gives where a file stands,
// standard input's or the one opened (at its end).
std::int64_t platform_seek(int handle, std::int64_t, Origin from)
{
    input.calls.push_back("move " + std::to_string(handle));
    if (from == Origin::END)
        return input.file_size;
    return handle == STANDARD_INPUT && input.kind == Ahead::FILE ? static_cast<std::int64_t>(input.position) : 0;
}

int platform_close(int handle)
{
    input.calls.push_back("shut " + std::to_string(handle));
    std::erase(input.open_handles, handle);
    return 0;
}

namespace {

// The lowest handle not open, now open.
int lowest_free_handle()
{
    int handle = 0;
    while (std::find(input.open_handles.begin(), input.open_handles.end(), handle) != input.open_handles.end())
        ++handle;
    input.open_handles.push_back(handle);
    return handle;
}

}  // namespace

int platform_open(const char *, OpenRequest)
{
    input.calls.push_back("open");
    return lowest_free_handle();
}

int platform_duplicate(int handle)
{
    input.calls.push_back("copy " + std::to_string(handle));
    return lowest_free_handle();
}

bool platform_same_file(int, int)
{
    return input.same_file;
}

int platform_set_size(int, std::int64_t size)
{
    input.file_size = size;
    return 0;
}

void platform_leaving()
{
    input.calls.push_back("leaving");
}

// Tells the calls made since the last reset on standard error, and ends
// the process with the status.
void platform_exit(int status)
{
    std::string calls;
    for (const std::string &call : input.calls)
        calls += call + ", ";
    std::fprintf(stderr, "%sexit\n", calls.c_str());
    std::_Exit(status);
}

namespace {

// What a move of standard input does to its window: the handle loses the
// bytes served, and keeps the rest.
void settle_input()
{
    host_seek(STANDARD_INPUT, 0, Origin::CURRENT);
}

// Lines that tell every part of the input apart.
std::string numbered(std::size_t size)
{
    std::string text;
    for (int line = 0; text.size() < size; ++line)
        text += "line " + std::to_string(line) + " " + std::string(static_cast<std::size_t>(10 + line % 30), 'x') +
                "\n";
    text.resize(size);
    return text;
}

// Where two long texts part, for a failure's message.
std::string where_they_part(const std::string &got, const std::string &expected)
{
    std::size_t at = 0;
    while (at < got.size() && at < expected.size() && got[at] == expected[at])
        ++at;
    return "sizes " + std::to_string(got.size()) + " and " + std::to_string(expected.size()) +
           ", first difference at byte " + std::to_string(at);
}

// Reads standard input as the stream layer does: the held bytes in one
// request, else one byte; up to count bytes, or to the end.
std::string serve(std::size_t count)
{
    std::string out;
    unsigned char area[ROOM];
    while (out.size() < count) {
        const unsigned char *held = nullptr;
        const std::size_t run = std::min({host_held(STANDARD_INPUT, &held), count - out.size(), sizeof area});
        const long got = host_read(STANDARD_INPUT, area, run > 0 ? run : 1);
        if (got <= 0)
            break;
        out.append(reinterpret_cast<const char *>(area), static_cast<std::size_t>(got));
    }
    return out;
}

// Each test starts and ends with standard input closed.
struct Window : testing::Test {
    void TearDown() override
    {
        host_close(STANDARD_INPUT);
    }
};

}  // namespace

// Alone on a pipe, the window serves every byte once, from memory between
// its takes, and takes off the handle only bytes that it served, a step at
// most at a time.
TEST_F(Window, ServesFromMemoryAndTakesOnlyWhatItServed)
{
    const std::string bytes = numbered(3 * ROOM + 100);
    reset_input(Ahead::PEEKED, bytes);
    std::string out = serve(STEP - 10);
    EXPECT_EQ(input.bytes, bytes) << "nothing is taken before the step is served";
    const std::size_t calls = input.calls.size();
    out += serve(10);
    EXPECT_EQ(input.calls.size(), calls) << "serving from the window makes no call";
    out += serve(1);
    EXPECT_EQ(input.bytes, bytes.substr(STEP)) << "the served step is taken at the next read";
    out += serve(bytes.size());
    EXPECT_EQ(out, bytes);
    EXPECT_EQ(input.bytes, "");
    for (const std::string &call : input.calls) {
        if (call.rfind("take ", 0) == 0) {
            EXPECT_LE(std::stoul(call.substr(5)), STEP) << call;
        }
    }
}

// Another reader takes bytes from the pipe while the window holds some that
// it served and has not taken yet. The window notices at its next take: the
// bytes of that take that it had not served are served next, then the
// handle is read as asked. Every byte reaches one reader at least, and at
// most a step of them reaches both.
TEST_F(Window, AnotherReaderLosesTheWindowNoByte)
{
    // Text that repeats every 200 bytes from byte 100 on: the take matches
    // the window at several shifts, of which only the largest loses nothing.
    std::string periodic = numbered(100);
    while (periodic.size() < 3 * ROOM)
        periodic += numbered(200);
    struct Case {
        const char *name;
        std::string bytes;
        std::size_t served_first;  // before the other reader comes
        std::size_t other;         // bytes it takes then
        std::string written;       // then written to the pipe
        std::string expected;      // what the window serves in all
    };
    const std::string text = numbered(3 * ROOM);
    const Case cases[] = {
        {"some_of_the_served", text, 1000, 300, "", text},
        {"all_of_the_served", text, 1000, 1000, "", text},
        {"served_and_unserved", text, 1000, 1500, "", text.substr(0, STEP) + text.substr(1500)},
        {"past_the_window", text, 1000, ROOM + 500, "", text.substr(0, STEP) + text.substr(ROOM + 500)},
        {"repeating_text", periodic, 1000, 300, "", periodic.substr(0, STEP) + periodic.substr(424)},
        // A write that repeats the end of what was served: too short to
        // place, so served (again, maybe), never lost.
        {"blank_line_after_a_line", "a\n", 2, 2, "\n", "a\n\n"},
        {"end_of_the_line", "line 17\n", 8, 8, "7\n", "line 17\n7\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        reset_input(Ahead::PEEKED, c.bytes);
        std::string out = serve(c.served_first);
        const std::string other = other_takes(c.other);
        input.bytes += c.written;
        out += serve(c.bytes.size() + c.written.size() + STEP);
        EXPECT_TRUE(out == c.expected) << where_they_part(out, c.expected);
        EXPECT_LE(out.size() + other.size(), c.bytes.size() + c.written.size() + STEP) << "both got at most a step";
        host_close(STANDARD_INPUT);
    }
}

// Takes that bring fewer bytes than asked for: where they are the served
// ones, the rest is taken next; where the other reader took the rest, what
// came is placed as any take.
TEST_F(Window, ShortTakes)
{
    const std::string text = numbered(2 * ROOM);
    reset_input(Ahead::PEEKED, text);
    input.most_per_take = 100;
    EXPECT_EQ(serve(text.size()), text);
    settle_input();
    EXPECT_EQ(input.bytes, "");

    reset_input(Ahead::PEEKED, text);
    EXPECT_EQ(serve(STEP), text.substr(0, STEP));
    input.at_take = [] { other_takes(STEP + 300); };
    input.most_per_take = 200;
    EXPECT_EQ(serve(text.size()), text.substr(STEP + 300)) << "the take after the other reader is all unserved";
}

// The window's end (a move, a close, the end of the program) takes off only
// the served bytes still on the handle, looking first: the next reader
// starts after both readers, and gets served bytes again rather than miss
// one where the handle's bytes do not tell how many the other reader took.
TEST_F(Window, SettleTakesOnlyTheServedBytesStillThere)
{
    struct Case {
        const char *name;
        std::size_t size;    // of the input
        std::size_t served;  // before the settle
        std::size_t other;   // bytes another reader takes before it
        std::size_t rest;    // where what the handle holds afterwards starts in the input
    };
    const Case cases[] = {
        {"alone", 5000, 700, 0, 700},
        {"nothing_served", 5000, 0, 0, 0},
        {"a_whole_step_served", 5000, STEP, 0, STEP},
        {"other_took_some_of_the_served", 5000, 700, 300, 700},
        {"other_took_more_than_was_served", 5000, 700, 900, 900},
        {"other_took_everything", 5000, 700, 5000, 5000},
        // 70 bytes left: too few to tell where the other reader stopped.
        {"too_few_left_to_place", 520, 500, 450, 450},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = numbered(c.size);
        reset_input(Ahead::PEEKED, text);
        input.ended = false;
        EXPECT_EQ(serve(c.served), text.substr(0, c.served));
        other_takes(c.other);
        settle_input();
        EXPECT_EQ(input.bytes, text.substr(c.rest));
        const unsigned char *held = nullptr;
        EXPECT_EQ(host_held(STANDARD_INPUT, &held), 0u);
        host_close(STANDARD_INPUT);
    }
}

// Another reader that comes between the settle's look and its take leaves
// the window owing what the take brought and did not serve: those bytes are
// served next, even after another settle; a close forgets them.
TEST_F(Window, SettleOwesWhatARacingTakeBrought)
{
    const std::string text = numbered(5000);
    reset_input(Ahead::PEEKED, text);
    EXPECT_EQ(serve(700), text.substr(0, 700));
    input.at_take = [] { other_takes(300); };
    settle_input();
    EXPECT_EQ(input.bytes, text.substr(1000));
    const unsigned char *held = nullptr;
    ASSERT_EQ(host_held(STANDARD_INPUT, &held), 300u);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(held), 300), text.substr(700, 300));
    settle_input();
    EXPECT_EQ(serve(300), text.substr(700, 300));
    EXPECT_EQ(serve(10), text.substr(1000, 10)) << "then as asked";

    reset_input(Ahead::PEEKED, text);
    serve(700);
    input.at_take = [] { other_takes(300); };
    settle_input();
    host_close(STANDARD_INPUT);
    EXPECT_EQ(host_held(STANDARD_INPUT, &held), 0u);
    input.bytes = "fresh\n";
    EXPECT_EQ(serve(6), "fresh\n") << "a new standard input starts afresh";
}

// What a look finds decides how the handle is read next.
TEST_F(Window, WhatALookFindsDecidesTheNextRead)
{
    struct Case {
        const char *name;
        Ahead kind;
        bool refused;
        bool empty_proves_nothing;
        std::vector<std::string> calls;  // for two reads of 5 bytes, the pipe given its bytes after the first look
    };
    const Case cases[] = {
        {"empty_read_one_byte_then_look", Ahead::PEEKED, false, false, {"kind", "look 4096", "read 1", "look 4096"}},
        {"empty_proves_nothing_read_as_asked",
         Ahead::PEEKED,
         false,
         true,
         {"kind", "look 4096", "stop", "read 5", "read 5"}},
        {"refused_read_as_asked", Ahead::PEEKED, true, false, {"kind", "look 4096", "stop", "read 5", "read 5"}},
        {"refused_file_read_as_asked", Ahead::FILE, true, false, {"kind", "look 4096", "stop", "read 5", "read 5"}},
        {"no_window", Ahead::NONE, false, false, {"kind", "read 5", "read 5"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        reset_input(c.kind, "");
        input.ended = false;
        input.look_refused = c.refused;
        input.empty_proves_nothing = c.empty_proves_nothing;
        unsigned char area[5];
        EXPECT_EQ(host_read(STANDARD_INPUT, area, 5), 0);
        EXPECT_TRUE(input.read_would_wait);
        input.bytes = "abcdef";
        const long got = host_read(STANDARD_INPUT, area, 5);
        EXPECT_EQ(got, 5);
        EXPECT_EQ(input.calls, c.calls);
        host_close(STANDARD_INPUT);
    }

    reset_input(Ahead::PEEKED, "");
    unsigned char byte;
    EXPECT_EQ(host_read(STANDARD_INPUT, &byte, 1), 0) << "the end of the data";
    EXPECT_FALSE(input.read_would_wait);
}

// An error that a look or a take meets is the read's: a socket tells its
// error (a reset) once, so a read as asked after it would find the end and
// the copy would end as if the input had.
TEST_F(Window, AFailedLookOrTakeFailsTheRead)
{
    struct Case {
        const char *name;
        Ahead kind;
        std::size_t served;  // bytes served before the failure
        bool look_failed;
        bool take_failed;
    };
    const Case cases[] = {
        {"first_look_of_a_pipe", Ahead::PEEKED, 0, true, false},
        {"take_at_the_step", Ahead::PEEKED, STEP, false, true},
        {"look_after_the_window", Ahead::PEEKED, ROOM, true, false},
        {"take_before_the_next_look", Ahead::PEEKED, ROOM, false, true},
        {"look_of_a_file", Ahead::FILE, 0, true, false},
        {"next_look_of_a_file", Ahead::FILE, ROOM, true, false},
        {"look_of_messages", Ahead::MESSAGES, 0, true, false},
        {"take_of_a_served_message", Ahead::MESSAGES, 4, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        reset_input(c.kind, numbered(2 * ROOM));
        input.messages = {"abc\n", "def\n"};
        EXPECT_EQ(serve(c.served).size(), c.served);
        input.look_failed = c.look_failed;
        input.take_failed = c.take_failed;
        unsigned char byte;
        EXPECT_EQ(host_read(STANDARD_INPUT, &byte, 1), -1);
        EXPECT_EQ(std::find_if(input.calls.begin(), input.calls.end(),
                               [](const std::string &call) { return call.rfind("read", 0) == 0; }),
                  input.calls.end())
            << "no read as asked, which would find the end";
        host_close(STANDARD_INPUT);
    }
}

// A file is read ahead a window at a time, whatever size the host gives,
// and its position goes back over what was not served. A request that runs
// past the window's end gets the rest of its block straight from the file.
TEST_F(Window, FileMovesBackOverWhatWasNotServed)
{
    struct Case {
        const char *name;
        std::size_t room;
        std::size_t block;   // bytes asked per read
        std::size_t served;  // before the settle
    };
    const Case cases[] = {
        {"blocks_within_the_window", ROOM, 512, 1536},
        {"block_across_the_window_end", ROOM, 1000, 5000},
        {"small_window", 600, 512, 1536},
        {"nothing_served", ROOM, 512, 0},
    };
    const std::string text = numbered(3 * ROOM);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        reset_input(Ahead::FILE, text);
        input.room = c.room;
        std::string out;
        std::vector<unsigned char> area(c.block);
        while (out.size() < c.served) {
            const long got = host_read(STANDARD_INPUT, area.data(), std::min(c.block, c.served - out.size()));
            ASSERT_GT(got, 0);
            out.append(reinterpret_cast<const char *>(area.data()), static_cast<std::size_t>(got));
        }
        EXPECT_EQ(out, text.substr(0, c.served));
        settle_input();
        EXPECT_EQ(input.position, c.served);
        EXPECT_EQ(host_read(STANDARD_INPUT, area.data(), 10), 10) << "the window reads on from there";
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(area.data()), 10), text.substr(c.served, 10));
        host_close(STANDARD_INPUT);
        EXPECT_EQ(input.position, c.served + 10);
    }
}

// A socket of messages: each is looked at whole, served, and taken off only
// once all of it was served; a message served in part stays whole on the
// handle. A message longer than the window gets a larger one.
TEST_F(Window, MessagesAreServedWholeAndTakenOnceServed)
{
    const std::string long_message = numbered(ROOM + 1000);
    reset_input(Ahead::MESSAGES, "");
    input.messages = {"first\n", "second line\n", long_message};
    EXPECT_EQ(serve(3), "fir");
    settle_input();
    ASSERT_EQ(input.messages.size(), 3u);
    EXPECT_EQ(input.messages.front(), "first\n") << "a message served in part stays whole";

    EXPECT_EQ(serve(6), "first\n");
    EXPECT_EQ(input.messages.size(), 3u) << "taken at the next read";
    std::string out = serve(1);
    EXPECT_EQ(input.messages.size(), 2u);
    out += serve(long_message.size() + 20);
    EXPECT_TRUE(out == "second line\n" + long_message) << where_they_part(out, "second line\n" + long_message);
    settle_input();
    EXPECT_TRUE(input.messages.empty());
    EXPECT_NE(std::find(input.calls.begin(), input.calls.end(), "grow " + std::to_string(long_message.size())),
              input.calls.end());

    // A refused look is a refused read: a read as asked would drop the rest
    // of a message. The next read looks again.
    reset_input(Ahead::MESSAGES, "");
    input.messages = {"abc\n"};
    input.look_refused = true;
    unsigned char byte;
    EXPECT_EQ(host_read(STANDARD_INPUT, &byte, 1), -1);
    input.look_refused = false;
    EXPECT_EQ(serve(4), "abc\n");
}

// Another reader of the same socket takes whole messages: one that it took
// after the window served it is not taken again, and one that it took
// between the window's look and its take leaves the window owing the
// message that the take brought in its place.
TEST_F(Window, AnotherReaderOfMessages)
{
    reset_input(Ahead::MESSAGES, "");
    input.messages = {"one\n", "two\n", "three\n"};
    EXPECT_EQ(serve(4), "one\n");
    input.messages.pop_front();  // the other reader gets "one\n" too
    EXPECT_EQ(serve(100), "two\nthree\n");

    reset_input(Ahead::MESSAGES, "");
    input.messages = {"one\n", "two\n", "three\n"};
    EXPECT_EQ(serve(4), "one\n");
    input.at_take = [] { input.messages.pop_front(); };  // takes "one\n" between the look and the take
    EXPECT_EQ(serve(100), "two\nthree\n") << "the take brought \"two\\n\": it is served, not lost";
    EXPECT_TRUE(input.messages.empty());

    // The message that the take brings may be longer than the one served:
    // all of it is served, not the served one's length of it.
    reset_input(Ahead::MESSAGES, "");
    input.messages = {"one\n", "a longer two\n", "three\n"};
    EXPECT_EQ(serve(4), "one\n");
    input.at_take = [] { input.messages.pop_front(); };
    EXPECT_EQ(serve(100), "a longer two\nthree\n");
}

// Once an end was asked for, a read of standard input gives the end at once,
// makes no call, and leaves the window whole: the settle then takes off
// exactly the bytes served.
TEST_F(Window, AnEndRequestedEndsTheInputWithTheWindowWhole)
{
    const std::string text = numbered(5000);
    reset_input(Ahead::PEEKED, text);
    EXPECT_EQ(serve(700), text.substr(0, 700));
    input.end_requested = true;
    const std::size_t calls = input.calls.size();
    unsigned char byte;
    EXPECT_EQ(host_read(STANDARD_INPUT, &byte, 1), 0);
    EXPECT_EQ(input.calls.size(), calls);
    const unsigned char *held = nullptr;
    EXPECT_EQ(host_held(STANDARD_INPUT, &held), STEP - 700);
    settle_input();
    EXPECT_EQ(input.bytes, text.substr(700));
}

// Standard input alone goes through the window: a read, a move and a close
// of any other handle go straight to the platform and leave the window as
// it was; a move of standard input settles the window first.
TEST_F(Window, OtherHandlesGoStraightToThePlatform)
{
    const std::string text = numbered(5000);
    reset_input(Ahead::PEEKED, text);
    input.ended = false;
    EXPECT_EQ(serve(700), text.substr(0, 700));
    input.calls.clear();
    unsigned char area[10];
    EXPECT_EQ(host_read(3, area, sizeof area), 0);
    host_seek(3, 0, Origin::END);
    EXPECT_EQ(host_close(3), 0);
    EXPECT_EQ(input.calls, (std::vector<std::string>{"read 10 of 3", "move 3", "shut 3"}));
    EXPECT_EQ(serve(300), text.substr(700, 300)) << "the window serves on from where it was";

    input.calls.clear();
    settle_input();
    EXPECT_EQ(input.bytes, text.substr(1000));
    EXPECT_EQ(input.calls, (std::vector<std::string>{"look 1000", "take 1000", "move 0"}));
}

// The end settles standard input between the platform's leaving and its
// exit, so that nothing cuts the settle short and the next reader starts
// at the first byte not served.
TEST_F(Window, TheEndSettlesStandardInputBeforeTheExit)
{
    const std::string text = numbered(5000);
    EXPECT_EXIT(
        {
            reset_input(Ahead::PEEKED, text);
            input.ended = false;
            serve(700);
            input.calls.clear();
            host_exit(7);
        },
        testing::ExitedWithCode(7), "^leaving, look 700, take 700, exit");
}

// A standard handle that the process was started without is the lowest
// free one, and an open would give it: the file moves above the standard
// handles, and each that was closed stays closed.
TEST_F(Window, AnOpenGivesNoStandardHandle)
{
    const std::vector<std::vector<int>> started_with = {{1, 2}, {0, 2}, {0, 1}, {1}, {}};
    for (const std::vector<int> &standard : started_with) {
        SCOPED_TRACE(testing::PrintToString(standard));
        reset_input(Ahead::NONE, "");
        input.open_handles = standard;
        const int file = host_open("log.txt", OpenRequest{Access::WRITING, true, false});
        EXPECT_EQ(file, 3);
        std::vector<int> open = input.open_handles;
        std::sort(open.begin(), open.end());
        std::vector<int> expected = standard;
        expected.push_back(3);
        EXPECT_EQ(open, expected);
        host_close(file);
    }
}

// `wib -a f < f`: standard input ends where its own file ended at the open,
// less the end marks that the open's cut took off, however much is appended
// meanwhile; another file appended to, or a plain open, ends nothing.
TEST_F(Window, AnAppendToTheInputsOwnFileEndsTheInputWhereTheFileEnded)
{
    struct Case {
        const char *name;
        bool same_file;
        bool append;
        std::size_t served;  // of the file as it is at the read
    };
    const std::string old_text = numbered(2 * ROOM + 100);
    const std::string appended = numbered(3 * ROOM);
    const Case cases[] = {
        {"own_file", true, true, old_text.size()},
        {"another_file", false, true, old_text.size() + appended.size()},
        {"own_file_replaced", true, false, old_text.size() + appended.size()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        reset_input(Ahead::FILE, old_text + "\x1a\x1a");
        input.same_file = c.same_file;
        input.file_size = static_cast<std::int64_t>(input.bytes.size());
        const int file = host_open("f", OpenRequest{Access::READING_WRITING, false, c.append});
        ASSERT_GE(file, 3);
        EXPECT_EQ(host_set_size(file, static_cast<std::int64_t>(old_text.size())), 0);
        input.bytes = old_text + appended;
        const std::string served = serve(10 * ROOM);
        EXPECT_TRUE(served == input.bytes.substr(0, c.served))
            << where_they_part(served, input.bytes.substr(0, c.served));
        host_close(file);
    }
}
