// Fuzz target: the read-ahead window (src/host/read_ahead.cpp) over the
// fake world of window_world.h.
//
// The input says what standard input is, what the writer writes and in which
// chunks, the window's room and take step, and then a script of events: reads
// as the stream layer makes them, a look at the held bytes, the writer's next
// chunk, the other reader taking bytes, how the next look, take or read is
// answered, a signal, a settle (a move), a close, a kill. After every event
// and at the end, the checks compare what wib was served with the fake's own
// record of who took which byte off the handle.
//
// Input layout:
//   byte 0     the kind (low 3 bits, INPUT_KINDS of them); 0x08 an emptied pipe proves nothing,
//              0x10 looks at a pipe never wait, 0x20 no memory for a long message
//   byte 1     the room (low 4 bits) and the take step (high 4 bits), from ROOMS and STEPS
//   byte 2     number of stream pieces G, then G pieces (piece_of below)
//   next byte  number of chunks C, then C bytes: the writer's writes (amount below)
//   the rest   events (run below)
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/read_ahead.h"
#include "window_world.h"

namespace {

// Index 0 is the hosts' own room and step; the others make the edges come often.
constexpr std::array<std::size_t, 16> ROOMS = {65536, 4096, 1024, 512, 300, 256,  129, 64,
                                               16,    7,    3,    2,   1,   2048, 130, 65536};
constexpr std::array<std::size_t, 16> STEPS = {16384, 2048, 512, 256, 200, 129,  128, 127,
                                               64,    16,   5,   2,   1,   1024, 130, 16384};
constexpr std::size_t MOST_STREAM = 1 << 18;
constexpr std::size_t MOST_READS_AT_ONCE = 4096;  // of READ_ALL

constexpr std::uint8_t EMPTY_PIPE_PROVES_NOTHING = 0x08;
constexpr std::uint8_t LOOK_NEVER_WAITS = 0x10;
constexpr std::uint8_t GROW_REFUSED = 0x20;

enum class End : unsigned char { SETTLED, CLOSED, KILLED };

struct Input {
    const std::uint8_t *data;
    std::size_t size;
    std::size_t at;
};

std::uint8_t next(Input &in)
{
    return in.at < in.size ? in.data[in.at++] : 0;
}

// A count from one byte: 1 to 64 one by one, then by 16, by 256 and by 2048.
std::size_t amount(std::uint8_t byte)
{
    const std::size_t value = byte;
    if (value < 64)
        return value + 1;
    if (value < 128)
        return (value - 63) * 16;
    if (value < 192)
        return (value - 127) * 256;
    return (value - 191) * 2048;
}

[[noreturn]] void fail(const char *what)
{
    std::fprintf(stderr, "property broken: %s\n", what);
    std::abort();
}

void require(bool holds, const char *what)
{
    if (!holds)
        fail(what);
}

// One piece of the stream: literal bytes, a repeat of the last bytes (the
// text that fools a placing rule), a run of one byte, or a message's end.
void piece_of(Input &in, std::string &stream, std::vector<std::size_t> &message_ends)
{
    const std::uint8_t kind = next(in);
    switch (kind % 4) {
    case 0: {
        const std::size_t count = std::min<std::size_t>(next(in) + 1U, in.size - std::min(in.at, in.size));
        stream.append(reinterpret_cast<const char *>(in.data + in.at), count);
        in.at += count;
        break;
    }
    case 1: {
        const std::size_t back = std::min<std::size_t>(amount(next(in)), stream.size());
        const std::size_t times = next(in);
        for (std::size_t i = 0; i < times && back > 0 && stream.size() + back <= MOST_STREAM; ++i)
            stream.append(stream, stream.size() - back, back);
        break;
    }
    case 2: {
        const char byte = static_cast<char>(next(in));
        stream.append(std::min(amount(next(in)), MOST_STREAM - stream.size()), byte);
        break;
    }
    default:
        if (!stream.empty() && (message_ends.empty() || message_ends.back() < stream.size()))
            message_ends.push_back(stream.size());
        break;
    }
}

// What the fuzzer's run keeps beside the world.
struct Run {
    bool reading_over;    // a read gave the end or a refusal: the stream layer reads no more
    bool data_ended;      // a read gave the end of the data, no end being asked for
    std::size_t checked;  // served bytes already compared with the stream
};

// One read of standard input as the stream layer makes it.
void read_input(Run &run, std::size_t size)
{
    if (run.reading_over)
        return;
    const std::size_t calls = world.calls;
    const bool ending = world.end_requested;
    const auto area = std::make_unique<unsigned char[]>(size);
    const long got = window_read(STANDARD_INPUT, area.get(), size);
    require(got >= -1 && got <= static_cast<long>(size), "a read gave more than asked");
    if (ending)
        require(got == 0 && world.calls == calls, "a read after the end was asked for was not the end at once");
    if (got > 0)
        world.served.append(reinterpret_cast<const char *>(area.get()), static_cast<std::size_t>(got));
    else
        run.reading_over = true;
    run.data_ended = run.data_ended || (got == 0 && !world.end_requested);
}

// The held bytes, then a read of them: the read gives exactly those, with
// no system call.
void read_held(Run &run, std::size_t most)
{
    const std::size_t calls = world.calls;
    const unsigned char *bytes = nullptr;
    const std::size_t held = window_held(STANDARD_INPUT, &bytes);
    require(world.calls == calls, "window_held called the host");
    if (held == 0 || run.reading_over || world.end_requested)
        return;
    const std::string expected(reinterpret_cast<const char *>(bytes), std::min(held, most));
    const std::size_t before = world.served.size();
    read_input(run, expected.size());
    require(world.calls == calls && world.served.compare(before, std::string::npos, expected) == 0,
            "a read of held bytes did not give them from memory");
}

// Whether the other reader took bytes off a pipe or a socket, or a take was
// refused, which the window cannot tell from the other reader's work.
bool shared()
{
    return world.other_came || world.take_refused;
}

bool is_file_kind()
{
    return world.kind == InputKind::LOCAL_FILE || world.kind == InputKind::REMOTE_FILE;
}

// The checks that hold after every event.
void check_always(Run &run)
{
    require(world.broken == nullptr, world.broken == nullptr ? "" : world.broken);
    const std::string &served = world.served;
    if (is_file_kind()) {
        require(world.delivered.compare(0, served.size(), served) == 0 && served.size() <= world.delivered.size(),
                "a file's bytes served are not what its reads gave");
        require(world.delivered.size() - served.size() <= world.room_size,
                "a file's position is more than a room past the last byte served");
        if (!world.other_came)
            require(world.stream.compare(0, world.delivered.size(), world.delivered) == 0,
                    "a file's reads did not give its bytes in order");
        return;
    }
    if (world.kind == InputKind::MESSAGE_SOCKET || shared())
        return;
    // Alone on a pipe, a socket or a terminal: wib is served the stream's
    // bytes in order, takes none it has not served, and has served at most a
    // take step that is still on the handle.
    require(served.size() <= world.stream.size() &&
                world.stream.compare(run.checked, served.size() - run.checked, served, run.checked) == 0,
            "the bytes served are not the stream's, in order");
    run.checked = served.size();
    require(world.front <= served.size(), "a byte was taken off the handle that was not served");
    require(served.size() - world.front <= world.step, "more than a take step served is still on the handle");
}

// With the other reader, on a pipe or a socket: every byte that wib took
// reached it, but for the bytes it owed when the run stopped before the end
// of the data (at most a take step); and at most a take step of what it was
// served reached the other reader too, stays on the handle, or was served
// twice.
void check_shared_bytes(const Run &run)
{
    std::string took;
    for (std::size_t i = 0; i < world.front; ++i)
        if (world.taker[i] == Taker::WIB)
            took += world.stream[i];
    std::size_t matched = 0;
    for (const char byte : world.served)
        if (matched < took.size() && took[matched] == byte)
            ++matched;
    require(took.size() - matched <= (run.data_ended ? 0 : world.step), "bytes taken off the handle reached no reader");
    require(world.served.size() - matched <= world.step, "more than a take step reached two readers");
}

// Messages: wib was served a sequence of whole messages in order; every
// message it took among them (one it owed after the other reader came may
// be cut to a take step, or lost where the run stopped before the end of
// the data), then perhaps the first part
// of a message it did not take. Alone, and after a settle whose look was
// not refused, every message it was served whole was taken.
void check_messages(const Run &run, End end)
{
    if (world.message_look_refused)
        return;  // what today's window makes of a refused look before a take: not checked
    const std::string &served = world.served;
    const bool alone = !shared();
    std::size_t last_taken = world.taker.size();
    for (std::size_t i = 0; i < world.taker.size(); ++i)
        if (world.taker[i] == Taker::WIB)
            last_taken = i;
#ifdef WINDOW_FUZZ_TRACE
    for (std::size_t i = 0; i < world.taker.size(); ++i)
        std::fprintf(stderr, "message %zu: %zu bytes, taker %d\n", i, message_length(i),
                     static_cast<int>(world.taker[i]));
    std::fprintf(stderr, "served %zu, front %zu, ended %d\n", served.size(), world.front, run.data_ended);
#endif
    std::vector<std::size_t> reach = {0};  // where in served the messages so far may end
    bool in_part = false;                  // served ends within a message left whole
    for (std::size_t i = 0; i <= world.front && i < world.taker.size() && !reach.empty(); ++i) {
        const std::size_t start = message_start(i);
        const std::size_t length = message_length(i);
        const auto served_whole = [&](std::size_t at, std::size_t count) {
            return served.size() - at >= count && served.compare(at, count, world.stream, start, count) == 0;
        };
        const auto served_part = [&](std::size_t at) {
            return served.size() > at && served.size() - at < length &&
                   served.compare(at, std::string::npos, world.stream, start, served.size() - at) == 0;
        };
        std::vector<std::size_t> later;
        for (const std::size_t at : reach) {
            switch (world.taker[i]) {
            case Taker::WIB:
                if (served_whole(at, length))
                    later.push_back(at + length);
                if (!alone && length > world.step && served_whole(at, world.step))
                    later.push_back(at + world.step);  // owed, cut to a take step
                if (!alone && i == last_taken && !run.data_ended) {
                    later.push_back(at);  // owed at the end
                    in_part = in_part || served_part(at);
                }
                break;
            case Taker::OTHER:
                later.push_back(at);
                if (served_whole(at, length))
                    later.push_back(at + length);  // both got it
                in_part = in_part || served_part(at);
                break;
            default:
                later.push_back(at);
                if (served_whole(at, length) && (end == End::KILLED || !alone || world.last_look_refused))
                    later.push_back(at + length);
                in_part = in_part || served_part(at);
                break;
            }
        }
        std::sort(later.begin(), later.end());
        later.erase(std::unique(later.begin(), later.end()), later.end());
        reach = std::move(later);
    }
    require(in_part || std::binary_search(reach.begin(), reach.end(), served.size()),
            "the messages served are not whole messages of the socket, or one taken was served in part");
}

// The checks at the end of a run.
void check_end(Run &run, End end)
{
    check_always(run);
    const std::size_t served = world.served.size();
    if (is_file_kind()) {
        if (end != End::KILLED)
            require(world.delivered == world.served, "after the settle a file's position is not past the bytes served");
        if (end != End::KILLED && !world.other_came)
            require(world.front == served, "after the settle a file's position is not the first byte not served");
        return;
    }
    if (world.kind == InputKind::MESSAGE_SOCKET) {
        check_messages(run, end);
        return;
    }
    if (shared()) {
        check_shared_bytes(run);
        return;
    }
    if (end != End::KILLED)
        require(world.front == served, "after the settle bytes served are still on the handle");
}

// The events, until the input runs out, a close or a kill.
End run_events(Input &in, Run &run)
{
    while (in.at < in.size) {
        const std::uint8_t event = next(in);
        const unsigned argument = event >> 4U;
        switch (event & 0x0FU) {
        case 0:
        case 1:
        case 2: {
            std::size_t size = argument == 0 ? 1 : argument == 1 ? 512 : argument;
            if (argument >= 8)
                size = amount(next(in));
            read_input(run, size);
            break;
        }
        case 3: read_held(run, argument == 0 ? amount(next(in)) : argument); break;
        case 4: arrive(); break;
        case 5: other_takes(amount(next(in))); break;
        case 6:
            world.answers.push_back(ScriptedAnswer{static_cast<Answer>(argument % ANSWERS), amount(next(in))});
            break;
        case 7: world.end_requested = true; break;
        case 8:
            window_settle(STANDARD_INPUT);
            // A message served in part stays whole, for the next reader: after
            // a settle that is wib itself, which then gets that part again.
            if (world.kind == InputKind::MESSAGE_SOCKET)
                return End::SETTLED;
            run.reading_over = world.end_requested;
            break;
        case 9: window_close(STANDARD_INPUT); return End::CLOSED;
        case 10: return End::KILLED;
        case 11:
            for (std::size_t i = 0; i < MOST_READS_AT_ONCE && !run.reading_over; ++i)
                read_input(run, 512);
            break;
        default: read_input(run, 1); break;
        }
        check_always(run);
    }
    window_settle(STANDARD_INPUT);  // the end of the program
    return End::SETTLED;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    Input in{data, size, 0};
    const std::uint8_t flags = next(in);
    const std::uint8_t sizes = next(in);
    std::string stream;
    std::vector<std::size_t> message_ends;
    const std::size_t pieces = next(in);
    for (std::size_t i = 0; i < pieces && in.at < in.size; ++i)
        piece_of(in, stream, message_ends);
    if (!stream.empty() && (message_ends.empty() || message_ends.back() < stream.size()))
        message_ends.push_back(stream.size());
    const auto kind = static_cast<InputKind>((flags & 0x07U) % INPUT_KINDS);
    reset_world(kind, std::move(stream), std::move(message_ends));
    world.empty_pipe_proves_nothing = (flags & EMPTY_PIPE_PROVES_NOTHING) != 0;
    world.look_never_waits = (flags & LOOK_NEVER_WAITS) != 0;
    world.grow_refused = (flags & GROW_REFUSED) != 0;
    world.room_size = ROOMS[sizes & 0x0FU];
    world.step = std::min(STEPS[sizes >> 4U], world.room_size);
    const std::size_t chunks = next(in);
    for (std::size_t i = 0; i < chunks && in.at < in.size; ++i)
        world.chunks.push_back(amount(next(in)));
    Run run{false, false, 0};
    check_end(run, run_events(in, run));
    return 0;
}
