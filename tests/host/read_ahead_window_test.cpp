// The Linux read-ahead window over a real pipe or socket on this process's
// standard input, with the test as another reader of the same handle.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <random>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "common/proc_state.h"
#include "host/host.h"
#include "host/posix/host_internal.h"
#include "host/read_ahead.h"

namespace {

// What a move of standard input does to its window: the handle loses the
// bytes served, and keeps the rest.
void settle_input()
{
    host_seek(STANDARD_INPUT, 0, Origin::CURRENT);
}

// What a close of standard input does to its window, with the same handle
// put back afterwards for the test's next reader.
void forget_window()
{
    const int same = dup(STANDARD_INPUT);
    host_close(STANDARD_INPUT);
    dup2(same, STANDARD_INPUT);
    close(same);
}

constexpr std::size_t TAKE_STEP = 65536;  // the window's take step: the most both readers may get
constexpr int BIG_PIPE = 1 << 20;         // room for a whole input, written before it is read
constexpr std::size_t PACKET = 4000;      // what one write puts in a packet-mode pipe

enum class Input { PIPE, PACKET_PIPE, SOCKET };

// Lines that tell every part of the input apart, so that where a stretch of
// it came from can be found again.
std::string numbered_input(std::size_t size)
{
    std::string text;
    for (int line = 0; text.size() < size; ++line)
        text += "line " + std::to_string(line) + " " + std::string(static_cast<std::size_t>(20 + line % 50), 'x') +
                "\n";
    text.resize(size);
    return text;
}

// Standard input becomes a pipe or a socket that holds the whole input and
// then ends; the test keeps a handle on the same reading end.
struct SharedInput {
    int saved;     // this process's standard input before, put back at the end
    int other;     // the test's own handle on standard input's pipe or socket
    bool packets;  // a pipe in packet mode

    SharedInput(Input kind, const std::string &bytes) : packets(kind == Input::PACKET_PIPE)
    {
        saved = dup(STANDARD_INPUT);
        int ends[2];
        if (kind == Input::SOCKET) {
            EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
            const int room = BIG_PIPE;
            setsockopt(ends[1], SOL_SOCKET, SO_SNDBUF, &room, sizeof room);
        } else {
            EXPECT_EQ(pipe2(ends, kind == Input::PACKET_PIPE ? O_DIRECT : 0), 0);
            fcntl(ends[1], F_SETPIPE_SZ, BIG_PIPE);
        }
        fcntl(ends[1], F_SETFL,
              fcntl(ends[1], F_GETFL) | O_NONBLOCK);  // an input too big for the room fails instead of waiting
        const std::size_t piece = kind == Input::PACKET_PIPE ? PACKET : bytes.size();
        for (std::size_t at = 0; at < bytes.size();) {
            const ssize_t put = write(ends[1], bytes.data() + at, std::min(piece, bytes.size() - at));
            EXPECT_GT(put, 0);
            if (put <= 0)
                break;
            at += static_cast<std::size_t>(put);
        }
        close(ends[1]);
        dup2(ends[0], STANDARD_INPUT);
        other = ends[0];
    }

    ~SharedInput()
    {
        forget_window();
        close(other);
        dup2(saved, STANDARD_INPUT);
        close(saved);
    }

    // What the other reader gets: size bytes or the rest, and on a packet
    // pipe whole packets (a read of part of one drops the rest of it).
    std::string take(std::size_t size) const
    {
        std::string got;
        char buffer[1 << 16];
        while (got.size() < size) {
            const std::size_t ask = packets ? sizeof buffer : std::min(sizeof buffer, size - got.size());
            const ssize_t n = read(other, buffer, ask);
            if (n <= 0)
                break;
            got.append(buffer, static_cast<std::size_t>(n));
        }
        return got;
    }
};

// Reads through the window as the stream layer does: the bytes held in one
// request, else one byte. Stops after count bytes, at the end, or on a
// refusal (*refused).
std::string serve(std::size_t count, bool *refused)
{
    std::string out;
    std::vector<unsigned char> area(1 << 16);
    while (out.size() < count) {
        const unsigned char *held = nullptr;
        const std::size_t run = std::min(host_held(STANDARD_INPUT, &held), count - out.size());
        const long got = host_read(STANDARD_INPUT, area.data(), run > 0 ? run : 1);
        if (got <= 0) {
            *refused = got < 0;
            break;
        }
        out.append(reinterpret_cast<const char *>(area.data()), static_cast<std::size_t>(got));
    }
    return out;
}

// Where a stretch that the other reader got stands in the input; npos when
// it is not there, or not in one place only.
std::size_t place_of(const std::string &input, const std::string &stretch)
{
    const std::size_t at = input.find(stretch);
    return at != std::string::npos && input.rfind(stretch) == at ? at : std::string::npos;
}

// Checks what the window served against the input and what the other
// reader took, in order. Stretches that it took one after the other count
// as one. The window's bytes are the input with one gap, inside the first
// stretch, and every later stretch cut out exactly: the window noticed the
// other reader at its next take, and then read one byte per request. At
// most one take step of the first stretch reached the window too.
void expect_shared(const std::string &input, const std::string &out, const std::vector<std::string> &taken)
{
    std::vector<std::pair<std::size_t, std::size_t>> stretches;  // where each starts, and its size
    for (const std::string &stretch : taken) {
        if (stretch.empty())
            continue;
        const std::size_t at = place_of(input, stretch);
        ASSERT_NE(at, std::string::npos) << "the other reader got text that is not in the input";
        if (!stretches.empty() && stretches.back().first + stretches.back().second == at)
            stretches.back().second += stretch.size();
        else
            stretches.emplace_back(at, stretch.size());
    }
    std::string left = input;
    for (std::size_t i = stretches.size(); i-- > 1;)
        left.erase(stretches[i].first, stretches[i].second);
    const auto [first_at, first_size] = stretches.empty() ? std::pair<std::size_t, std::size_t>{0, 0} : stretches[0];

    ASSERT_LE(out.size(), left.size()) << "the window served bytes twice";
    const std::size_t gap = left.size() - out.size();
    ASSERT_LE(gap, first_size) << "bytes that neither reader got";
    // The gap may start anywhere that both its sides match.
    std::size_t before = 0;
    while (before < out.size() && out[before] == left[before])
        ++before;
    std::size_t after = 0;
    while (after < out.size() && out[out.size() - 1 - after] == left[left.size() - 1 - after])
        ++after;
    const std::size_t earliest = std::max(out.size() - after, gap > 0 ? first_at : 0);
    const std::size_t latest = std::min(before, gap > 0 ? first_at + first_size - gap : out.size());
    EXPECT_LE(earliest, latest) << "the window's bytes are not the input less a part of what the other got";
    EXPECT_LE(first_size - gap, TAKE_STEP) << "bytes that both readers got";
}

// Whether the thread waits in the kernel: its state in /proc is S.
bool asleep(pid_t thread)
{
    return waits_in_kernel("/proc/self/task/" + std::to_string(thread) + "/stat");
}

}  // namespace

// Another reader that waits on the pipe beside the window may take what a
// write brought between the peek's look at the pipe and its copy: the peek
// then finds nothing, though the writer is still there. That is no end of
// the input. A race, so many rounds, each with both readers waiting before
// every write.
TEST(ReadAheadWindow, ANewlyEmptiedPipeIsNoEnd)
{
    constexpr int ROUNDS = 1000;
    constexpr int LINES = 8;  // per round; the window stops peeking once it sees the other reader
    const int saved = dup(STANDARD_INPUT);
    const pid_t window_thread = gettid();
    for (int round = 0; round < ROUNDS; ++round) {
        int ends[2];
        ASSERT_EQ(pipe(ends), 0);
        dup2(ends[0], STANDARD_INPUT);
        std::atomic<pid_t> other_thread{0};
        std::atomic<bool> writer_gone{false};
        std::thread other([&] {
            other_thread = gettid();
            char buffer[256];
            while (read(ends[0], buffer, sizeof buffer) > 0) {
            }
        });
        std::thread writer([&] {
            for (int line = 0; line < LINES; ++line) {
                while (other_thread == 0 || !asleep(other_thread) || !asleep(window_thread))
                    std::this_thread::yield();
                EXPECT_EQ(write(ends[1], "x\n", 2), 2);
            }
            writer_gone = true;
            close(ends[1]);
        });
        unsigned char byte;
        while (host_read(STANDARD_INPUT, &byte, 1) > 0) {
        }
        const bool ended_early = !writer_gone;
        writer.join();
        other.join();
        forget_window();
        close(ends[0]);
        ASSERT_FALSE(ended_early) << "round " << round << ": the input ended while its writer was still there";
    }
    dup2(saved, STANDARD_INPUT);
    close(saved);
}

// Another reader takes bytes while the window holds some that it served and
// has not taken yet; later, once the window has noticed, it takes more.
// Every byte reaches one reader or both, none reaches the window twice, at
// most one take step reaches both, and none after the window noticed.
TEST(ReadAheadWindow, SharesItsInputWithAnotherReader)
{
    struct Case {
        const char *name;
        Input kind;
        std::size_t first_after;  // bytes served before the other reader takes some
        std::size_t first;        // bytes it takes then
        std::size_t second;       // bytes it takes once the window has noticed
    };
    const Case cases[] = {
        {"alone", Input::PIPE, 0, 0, 0},
        {"some_of_the_served", Input::PIPE, 1000, 300, 700},
        {"all_of_the_served", Input::PIPE, 1000, 1000, 700},
        {"more_than_a_step", Input::PIPE, 1000, 70000, 700},
        // The take then begins with the letters that end the window.
        {"at_the_window_end", Input::PIPE, 60000, 308, 700},
        {"past_the_window", Input::PIPE, 70000, 100000, 5000},
        {"the_whole_rest", Input::PIPE, 1000, 1 << 20, 0},
        {"packets", Input::PACKET_PIPE, 1000, 3 * PACKET, 2 * PACKET},
        {"socket_some_of_the_served", Input::SOCKET, 1000, 300, 700},
        {"socket_more_than_a_step", Input::SOCKET, 1000, 70000, 700},
    };
    const std::string input = numbered_input(200000);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const SharedInput shared(c.kind, input);
        bool refused = false;
        std::string out = serve(c.first_after, &refused);
        const std::string first = shared.take(c.first);
        // The window notices at its next take, at most a step on.
        out += serve(TAKE_STEP + 1, &refused);
        const std::string second = shared.take(c.second);
        out += serve(input.size(), &refused);
        EXPECT_FALSE(refused);

        expect_shared(input, out, {first, second});
    }
}

// The other reader takes bytes at any moment, once or several times, from
// any kind of shared input.
TEST(ReadAheadWindow, SharesItsInputAtAnyMoment)
{
    constexpr int ROUNDS = 24;
    constexpr std::uint32_t MOST_SERVED = 30000;  // bytes served between the other reader's takes
    constexpr std::uint32_t MOST_TAKEN = 20000;   // bytes that it takes at once
    std::mt19937 random(20261222);                // fixed: every run sees the same moments
    const Input kinds[] = {Input::PIPE, Input::PACKET_PIPE, Input::SOCKET};
    const std::string input = numbered_input(100000);
    for (int round = 0; round < ROUNDS; ++round) {
        const Input kind = kinds[round % 3];
        const SharedInput shared(kind, input);
        bool refused = false;
        std::string trace = "round " + std::to_string(round) + ":";
        std::size_t step = 1 + random() % MOST_SERVED;
        std::string out = serve(step, &refused);
        trace += " served " + std::to_string(step);
        std::vector<std::string> taken;
        for (std::uint32_t turns = 1 + random() % 3; turns > 0; --turns) {
            step = 1 + random() % MOST_TAKEN;
            taken.push_back(shared.take(step));
            trace += ", other took " + std::to_string(step);
            step = 1 + random() % MOST_SERVED;
            out += serve(step, &refused);
            trace += ", served " + std::to_string(step);
        }
        out += serve(input.size(), &refused);
        SCOPED_TRACE(trace);
        EXPECT_FALSE(refused);
        expect_shared(input, out, taken);
        if (testing::Test::HasFailure())
            return;
    }
}

// Text that repeats cannot tell the window where the other reader stopped:
// it may then serve again what it served, within a step, but loses nothing.
TEST(ReadAheadWindow, LosesNothingOfTextThatRepeats)
{
    const std::string input(200000, 'a');
    const SharedInput shared(Input::PIPE, input);
    bool refused = false;
    std::string out = serve(1000, &refused);
    const std::string first = shared.take(300);
    out += serve(input.size(), &refused);
    EXPECT_FALSE(refused);
    EXPECT_GE(out.size() + first.size(), input.size());
    EXPECT_LE(out.size() + first.size(), input.size() + TAKE_STEP);
}

// The window's end (a move, a close, the end of the program) takes off only
// the served bytes still there: the next reader starts after both readers.
TEST(ReadAheadWindow, SettlesOnlyWhatItServed)
{
    struct Case {
        const char *name;
        Input kind;
        std::size_t served;  // bytes served before the other reader takes some
        std::size_t taken;   // bytes it takes
    };
    const Case cases[] = {
        {"alone", Input::PIPE, 5000, 0},
        {"some_of_the_served", Input::PIPE, 5000, 1200},
        {"more_than_was_served", Input::PIPE, 5000, 9000},
        {"packets", Input::PACKET_PIPE, 5000, PACKET},
        {"socket_some_of_the_served", Input::SOCKET, 5000, 1200},
        {"socket_more_than_was_served", Input::SOCKET, 5000, 9000},
    };
    const std::string input = numbered_input(100000);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const SharedInput shared(c.kind, input);
        bool refused = false;
        const std::string out = serve(c.served, &refused);
        const std::string first = shared.take(c.taken);
        settle_input();
        EXPECT_EQ(out, input.substr(0, c.served));
        EXPECT_EQ(first, input.substr(0, c.taken));
        EXPECT_TRUE(shared.take(input.size()) == input.substr(std::max(c.served, c.taken))) << "the rest";
    }
}

// The other reader takes all that the window served, and the writer then
// writes a few bytes that repeat the end of what was served: a blank line
// after a line, say. So few bytes tell nothing of where the other reader
// stopped; they may be served again, but are never lost.
TEST(ReadAheadWindow, LosesNoShortWriteThatRepeatsWhatWasServed)
{
    struct Case {
        const char *name;
        Input kind;
        std::string first;  // written, served and then taken by the other reader too
        std::string then;   // written once the other reader has it
    };
    const Case cases[] = {
        {"blank_line", Input::PIPE, "a\n", "\n"},
        {"end_of_the_line", Input::PIPE, "line 17\n", "7\n"},
        {"socket_blank_line", Input::SOCKET, "a\n", "\n"},
    };
    const int saved = dup(STANDARD_INPUT);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int ends[2];
        ASSERT_EQ(c.kind == Input::SOCKET ? socketpair(AF_UNIX, SOCK_STREAM, 0, ends) : pipe(ends), 0);
        dup2(ends[0], STANDARD_INPUT);
        ASSERT_EQ(write(ends[1], c.first.data(), c.first.size()), static_cast<ssize_t>(c.first.size()));
        bool refused = false;
        const std::string out = serve(c.first.size(), &refused);
        std::string other(c.first.size(), '\0');
        ASSERT_EQ(read(ends[0], other.data(), other.size()), static_cast<ssize_t>(other.size()));
        ASSERT_EQ(write(ends[1], c.then.data(), c.then.size()), static_cast<ssize_t>(c.then.size()));
        close(ends[1]);
        const std::string rest = serve(c.first.size() + c.then.size(), &refused);
        forget_window();
        close(ends[0]);
        EXPECT_FALSE(refused);
        EXPECT_EQ(out, c.first);
        EXPECT_EQ(other, c.first);
        EXPECT_TRUE(rest.size() >= c.then.size() &&
                    rest.compare(rest.size() - c.then.size(), std::string::npos, c.then) == 0)
            << "served after the other reader: \"" << rest << "\"";
    }
    dup2(saved, STANDARD_INPUT);
    close(saved);
}

// A take that notices the other reader brings bytes that the window has not
// served: they are owed to the stream layer. A move (or any settle) before
// they are all served must keep them, or they reach neither reader.
TEST(ReadAheadWindow, ASettleKeepsWhatATakeBroughtAndDidNotServe)
{
    struct Case {
        const char *name;
        Input kind;
    };
    const Case cases[] = {{"pipe", Input::PIPE}, {"socket", Input::SOCKET}};
    const std::string input = numbered_input(100000);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const SharedInput shared(c.kind, input);
        bool refused = false;
        std::string out = serve(1000, &refused);
        const std::string first = shared.take(1500);   // served and unserved bytes
        out += serve(TAKE_STEP - 1000 + 1, &refused);  // the take at the step notices, and owes
        settle_input();
        out += serve(input.size(), &refused);
        EXPECT_FALSE(refused);
        expect_shared(input, out, {first});
    }
}

// A pipe that holds no more than the window would leave its writer no room
// until the window's take: the window asks it to grow to twice the window,
// and leaves a larger one as it is.
TEST(ReadAheadWindow, GivesThePipesWriterRoomBeyondTheWindow)
{
    constexpr int GROWN = 2 * 65536;
    struct Case {
        const char *name;
        int size;      // the pipe's size before the first read, 0 for the system's own
        int expected;  // after it
    };
    const Case cases[] = {{"default", 0, GROWN}, {"smaller", 4096, GROWN}, {"larger", BIG_PIPE, BIG_PIPE}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const int saved = dup(STANDARD_INPUT);
        int ends[2];
        ASSERT_EQ(pipe(ends), 0);
        if (c.size > 0) {
            ASSERT_GE(fcntl(ends[1], F_SETPIPE_SZ, c.size), c.size);
        }
        ASSERT_EQ(write(ends[1], "line\n", 5), 5);
        close(ends[1]);
        dup2(ends[0], STANDARD_INPUT);
        close(ends[0]);
        bool refused = false;
        EXPECT_EQ(serve(5, &refused), "line\n");
        EXPECT_EQ(fcntl(STANDARD_INPUT, F_GETPIPE_SZ), c.expected);
        forget_window();
        dup2(saved, STANDARD_INPUT);
        close(saved);
    }
}

// Once a signal asked the process to end, a read gives the end of data at
// once, whatever the window holds, and the settle leaves every byte not
// served on the handle: a stream's rest, or a message served in part whole.
TEST(ReadAheadWindow, AnEndLeavesWhatWasNotServed)
{
    struct Case {
        const char *name;
        int type;  // 0: a pipe, else a socket type
        std::vector<std::string> writes;
        std::size_t served;
        std::string rest;  // what the next reader gets
    };
    const Case cases[] = {
        {"pipe", 0, {"one\ntwo\n"}, 5, "wo\n"},
        {"stream_socket", SOCK_STREAM, {"one\ntwo\n"}, 5, "wo\n"},
        {"message_served_in_part", SOCK_SEQPACKET, {"one\n", "two\n"}, 2, "one\ntwo\n"},
        {"message_served_whole", SOCK_SEQPACKET, {"one\n", "two\n"}, 4, "two\n"},
        {"datagram_served_in_part", SOCK_DGRAM, {"one\n", "two\n"}, 6, "two\n"},
    };
    const int saved = dup(STANDARD_INPUT);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int ends[2];
        ASSERT_EQ(c.type == 0 ? pipe(ends) : socketpair(AF_UNIX, c.type, 0, ends), 0);
        for (const std::string &bytes : c.writes)
            ASSERT_EQ(write(ends[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        close(ends[1]);
        dup2(ends[0], STANDARD_INPUT);
        close(ends[0]);
        std::string out;
        for (unsigned char byte = 0; out.size() < c.served && host_read(STANDARD_INPUT, &byte, 1) == 1;)
            out += static_cast<char>(byte);
        ending_signal = SIGTERM;
        unsigned char byte = 0;
        EXPECT_EQ(host_read(STANDARD_INPUT, &byte, 1), 0);
        forget_window();
        ending_signal = 0;
        std::string rest;
        char buffer[256];
        // A datagram socket has no end: what it holds is there already.
        for (ssize_t got; (got = recv(STANDARD_INPUT, buffer, sizeof buffer, MSG_DONTWAIT)) > 0 ||
                          (got < 0 && errno == ENOTSOCK && (got = read(STANDARD_INPUT, buffer, sizeof buffer)) > 0);)
            rest.append(buffer, static_cast<std::size_t>(got));
        EXPECT_EQ(out.size(), c.served);
        EXPECT_EQ(rest, c.rest);
    }
    dup2(saved, STANDARD_INPUT);
    close(saved);
}

// An empty message ends a socket of messages' input, as the end itself
// would (a datagram socket has no other end), and is not taken: the next
// reader gets it first, then the messages after it.
TEST(ReadAheadWindow, AnEmptyMessageEndsTheInputAndStays)
{
    const int saved = dup(STANDARD_INPUT);
    for (const int type : {SOCK_DGRAM, SOCK_SEQPACKET}) {
        SCOPED_TRACE(type == SOCK_DGRAM ? "datagrams" : "packets");
        int ends[2];
        ASSERT_EQ(socketpair(AF_UNIX, type, 0, ends), 0);
        for (const std::string bytes : {"abc\n", "", "rest\n"})
            ASSERT_EQ(send(ends[1], bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
        dup2(ends[0], STANDARD_INPUT);
        close(ends[0]);
        bool refused = false;
        EXPECT_EQ(serve(100, &refused), "abc\n");
        EXPECT_FALSE(refused);
        forget_window();
        std::vector<std::string> next;
        char buffer[256];
        for (ssize_t got; (got = recv(STANDARD_INPUT, buffer, sizeof buffer, MSG_DONTWAIT)) >= 0;)
            next.emplace_back(buffer, static_cast<std::size_t>(got));
        EXPECT_EQ(next, (std::vector<std::string>{"", "rest\n"}));
        close(ends[1]);
    }
    dup2(saved, STANDARD_INPUT);
    close(saved);
}
