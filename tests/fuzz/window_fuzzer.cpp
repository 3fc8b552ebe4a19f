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
#include "property.h"
#include "window_world.h"

namespace {

// Index 0 is the Windows host's room and step, index 15 of both the Linux
// host's; the others make the edges come often.
constexpr std::array<std::size_t, 16> ROOMS = {65536, 4096, 1024, 512, 300, 256,  129, 64,
                                               16,    7,    3,    2,   1,   2048, 130, 65536};
constexpr std::array<std::size_t, 16> STEPS = {16384, 2048, 512, 256, 200, 129,  128, 127,
                                               64,    16,   5,   2,   1,   1024, 130, 65536};
constexpr std::size_t MOST_STREAM = 1 << 17;      // twice the hosts' room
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

constexpr std::size_t NONE = static_cast<std::size_t>(-1);
constexpr std::size_t MATCH_EVIDENCE = 128;  // the bytes that must meet before a take is placed (the manual's)

// What the fuzzer's run keeps beside the world.
struct Run {
    bool reading_over;              // a read gave the end or a refusal: the stream layer reads no more
    bool data_ended;                // a read gave the end of the data, no end being asked for
    std::size_t checked;            // served bytes already compared with the stream (a file: with its reads)
    std::size_t delivered_checked;  // a file: the bytes its reads gave already compared with it
    // A pipe, a byte socket or a terminal: which bytes of the stream wib was
    // served, and which served byte each byte it took stood for (the window
    // compares a take with the bytes served at the same place).
    std::vector<unsigned> times;         // per byte: how many times wib was served it
    std::vector<std::size_t> stand_in;   // per byte that a take brought: the served byte it stood for
    std::size_t cursor;                  // the stream byte that the window serves next from its last look
    std::size_t fill_end;                // where the last look's bytes end
    std::size_t fill_taken;              // the stream byte that the next take stands for
    std::size_t takes_seen;              // takes already given their stand-ins
    std::size_t group_first, group_end;  // the takes of the call in which the window stopped looking
    std::size_t stop_cursor;             // the cursor then
    bool stop_in_read;                   // that call was a read
    std::string owed;                    // bytes the window served after it stopped looking
    bool direct_after_stop;              // a direct read came after it stopped looking
};

// A pipe, a byte socket or a terminal: bytes that wib and the other reader
// take off the front.
bool is_byte_stream()
{
    return world.kind == InputKind::PIPE || world.kind == InputKind::BYTE_SOCKET || world.kind == InputKind::TERMINAL;
}

// After a call of the window: the takes it made stand for the bytes served
// from the last look in order; those of the call in which the window stopped
// looking are placed at the end (check_shared_bytes). A new look starts over.
void note_takes(Run &run, std::size_t fills, std::size_t stops, bool in_read)
{
    if (world.stops > 0 && stops == 0) {
        run.group_first = run.takes_seen;
        run.group_end = world.takes.size();
        run.stop_cursor = run.cursor;
        run.stop_in_read = in_read;
    } else if (world.stops == 0) {
        for (std::size_t k = run.takes_seen; k < world.takes.size(); ++k)
            for (std::size_t i = world.takes[k].first; i < world.takes[k].second; ++i)
                run.stand_in[i] = run.fill_taken++;
    }
    run.takes_seen = world.takes.size();
    if (world.fills != fills) {
        run.cursor = run.fill_taken = world.fill_front;
        run.fill_end = world.fill_end;
    }
}

// Tells which stream bytes a read that gave bytes served, from how the host
// was called: a direct read's own bytes; until the window stops looking,
// the bytes its last look showed, in order; after, bytes owed.
void account(Run &run, const char *bytes, std::size_t count, std::size_t directs)
{
    if (world.directs != directs) {
        const auto [first, end] = world.last_direct;
        require(end - first == count && world.stream.compare(first, count, bytes, count) == 0,
                "a read as asked did not give the bytes the handle gave");
        for (std::size_t i = first; i < end; ++i)
            ++run.times[i];
        run.direct_after_stop = run.direct_after_stop || world.stops > 0;
        return;
    }
    if (world.stops > 0) {
        require(!run.direct_after_stop, "bytes served from memory after the reads as asked began");
        run.owed.append(bytes, count);
        return;
    }
    require(run.cursor + count <= run.fill_end && world.stream.compare(run.cursor, count, bytes, count) == 0,
            "the window served bytes that its look did not show, or not in order");
    for (std::size_t i = run.cursor; i < run.cursor + count; ++i)
        ++run.times[i];
    run.cursor += count;
}

// One read of standard input as the stream layer makes it.
void read_input(Run &run, std::size_t size)
{
    if (run.reading_over)
        return;
    const std::size_t calls = world.calls;
    const std::size_t fills = world.fills;
    const std::size_t stops = world.stops;
    const std::size_t directs = world.directs;
    const bool ending = world.end_requested;
    const auto area = std::make_unique_for_overwrite<unsigned char[]>(size);
    const long got = host_read(STANDARD_INPUT, area.get(), size);
    require(got >= -1 && got <= static_cast<long>(size), "a read gave more than asked");
    if (ending)
        require(got == 0 && world.calls == calls, "a read after the end was asked for was not the end at once");
    if (got > 0) {
        const auto *bytes = reinterpret_cast<const char *>(area.get());
        world.served.append(bytes, static_cast<std::size_t>(got));
        if (is_byte_stream()) {
            note_takes(run, fills, stops, true);
            account(run, bytes, static_cast<std::size_t>(got), directs);
        }
    } else
        run.reading_over = true;
    if (got <= 0 && is_byte_stream())
        note_takes(run, fills, stops, true);
    run.data_ended = run.data_ended || (got == 0 && !world.end_requested);
}

// The held bytes, then a read of them: the read gives exactly those, with
// no system call.
void read_held(Run &run, std::size_t most)
{
    const std::size_t calls = world.calls;
    const unsigned char *bytes = nullptr;
    const std::size_t held = host_held(STANDARD_INPUT, &bytes);
    require(world.calls == calls, "host_held called the platform");
    if (held == 0 || run.reading_over || world.end_requested)
        return;
    const std::string expected(reinterpret_cast<const char *>(bytes), std::min(held, most));
    const std::size_t before = world.served.size();
    read_input(run, expected.size());
    require(world.calls == calls && world.served.compare(before, std::string::npos, expected) == 0,
            "a read of held bytes did not give them from memory");
}

// Whether the other reader took bytes off a pipe or a socket, or a take was
// refused, which the window cannot tell from the other reader's work, or a
// look or a take failed, after which the window cannot tell what the handle
// still holds.
bool shared()
{
    return world.other_came || world.take_refused || world.failed;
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
        const std::string &delivered = world.delivered;
        require(served.size() <= delivered.size() &&
                    delivered.compare(run.checked, served.size() - run.checked, served, run.checked) == 0,
                "a file's bytes served are not what its reads gave");
        run.checked = served.size();
        require(delivered.size() - served.size() <= world.room_size,
                "a file's position is more than a room past the last byte served");
        run.delivered_checked = std::min(run.delivered_checked, delivered.size());
        if (!world.other_came)
            require(world.stream.compare(run.delivered_checked, delivered.size() - run.delivered_checked, delivered,
                                         run.delivered_checked) == 0,
                    "a file's reads did not give its bytes in order");
        run.delivered_checked = delivered.size();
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

// Whether the take's bytes [first, end) meet the look's from stand_in over
// at least MATCH_EVIDENCE bytes, or as far as the look goes.
bool placed_with_evidence(const Run &run, std::size_t first, std::size_t end, std::size_t stand_in)
{
    const std::size_t compared = std::min(end - first, run.fill_end - stand_in);
    return compared >= MATCH_EVIDENCE && world.stream.compare(first, compared, world.stream, stand_in, compared) == 0;
}

// With the other reader, on a pipe or a socket: every byte that wib took
// was served, or stood for a byte served that was the same (the window can
// tell them apart no better); but the last bytes of the take that showed the
// other reader, where the run stopped before it served them and before the
// end of the data. A take placed after others' bytes was placed with
// MATCH_EVIDENCE bytes, at the largest such shift. At most a take step of
// what wib was served reached the other reader too, stays on the handle, or
// was served twice.
void check_shared_bytes(Run &run)
{
    // The takes of the call in which the window stopped looking: those
    // before the last met the window's bytes and stand for them; the last
    // one, unless it met them too, showed the other reader, and the window
    // counted its first bytes as the last ones served and served the rest
    // since (owed). Where that does not explain them (a settle that placed
    // its takes after the other reader's bytes), every take stands for the
    // last bytes served.
    const std::size_t owed = run.owed.size();
    const bool owed_all_served = run.direct_after_stop || run.data_ended;
    std::vector<std::size_t> group;  // the bytes of the placed takes
    std::size_t counted = 0;         // of them, those counted as served
    std::size_t placed_at = 0;       // the served byte that the first of them stands for
    const auto explains = [&](std::size_t placed_from) {
        group.clear();
        for (std::size_t k = placed_from; k < run.group_end; ++k)
            for (std::size_t i = world.takes[k].first; i < world.takes[k].second; ++i)
                group.push_back(i);
        if (owed > group.size())
            return false;
        const auto fits = [&](std::size_t count, std::size_t at) {
            if (at + count > run.stop_cursor)
                return false;
            for (std::size_t k = 0; k < count; ++k)
                if (run.times[at + k] == 0 || world.stream[group[k]] != world.stream[at + k])
                    return false;
            for (std::size_t k = 0; k < owed; ++k)
                if (world.stream[group[count + k]] != run.owed[k])
                    return false;
            return true;
        };
        // Counted in part, the bytes end at the last one served; counted
        // whole, they may stand for earlier ones (the other reader took
        // fewer than were served but not yet taken): the last such place,
        // with the evidence where there is one.
        const auto place = [&](std::size_t count) {
            if (count < group.size() || count == 0 || count > run.stop_cursor) {
                placed_at = run.stop_cursor - std::min(count, run.stop_cursor);
                return fits(count, placed_at);
            }
            bool found = false;
            for (std::size_t at = run.stop_cursor - count + 1; at-- > run.fill_taken;)
                if (fits(count, at)) {
                    if (!found)
                        placed_at = at;
                    found = true;
                    if (placed_with_evidence(run, group.front(), group.front() + count, at)) {
                        placed_at = at;
                        break;
                    }
                }
            return found;
        };
        // Once the reads went on past the owed bytes, all of them were
        // served; else the run may have stopped before their end.
        counted = group.size() - owed;
        if (!owed_all_served)
            while (counted > 0 && !place(counted))
                --counted;
        return place(counted);
    };
    // Where the takes begin to stand: where the last take before them left
    // off; after a settle's look, perhaps past bytes the other reader took.
    std::size_t placed_from = run.group_first;
    const std::size_t most_skipped = run.stop_in_read ? 0 : run.stop_cursor - std::min(run.stop_cursor, run.fill_taken);
    for (std::size_t skipped = most_skipped + 1; skipped-- > 0 && run.group_end > run.group_first;) {
        std::size_t met_end = run.group_first;  // the takes up to here meet the bytes served, in order
        for (std::size_t at = run.fill_taken + skipped; met_end < run.group_end; ++met_end) {
            const auto [first, end] = world.takes[met_end];
            if (end == first || at + (end - first) > run.stop_cursor ||
                world.stream.compare(first, end - first, world.stream, at, end - first) != 0)
                break;
            at += end - first;
        }
        if (met_end == run.group_end && !explains(met_end))
            --met_end;  // the last take met them too, by chance, yet showed the other reader
        if (met_end + 1 < run.group_end || !explains(met_end))
            continue;
        placed_from = met_end;
        std::size_t at = run.fill_taken + skipped;
        for (std::size_t k = run.group_first; k < met_end; ++k)
            for (std::size_t i = world.takes[k].first; i < world.takes[k].second; ++i)
                run.stand_in[i] = at++;
        break;
    }
#ifdef WINDOW_FUZZ_TRACE
    std::fprintf(stderr, "group: takes %zu to %zu, placed from %zu; owed %zu, stop cursor %zu\n", run.group_first,
                 run.group_end, placed_from, owed, run.stop_cursor);
#endif
#ifdef WINDOW_FUZZ_TRACE
    if (placed_from == run.group_first && !explains(placed_from))
        std::fprintf(stderr, "the takes' bytes are not explained\n");
#endif
    if (placed_from == run.group_first)
        require(explains(placed_from), "bytes taken off the handle reached no reader");
    for (std::size_t k = 0; k < counted; ++k)
        run.stand_in[group[k]] = placed_at + k;
    for (std::size_t k = counted; k < counted + owed; ++k)
        ++run.times[group[k]];
    const std::size_t lost_from = owed_all_served ? group.size() : counted + owed;

    // A take that showed the other reader, placed after its bytes: with the
    // evidence, at the largest shift.
    if (run.stop_in_read && placed_from + 1 == run.group_end && owed_all_served && counted > 0) {
        const auto [first, end] = world.takes[run.group_end - 1];
        require(placed_with_evidence(run, first, end, placed_at),
                "a take was placed after fewer bytes of evidence than the manual's");
        for (std::size_t later = placed_at + 1; later < run.stop_cursor; ++later)
            require(!placed_with_evidence(run, first, end, later),
                    "a take was placed at a smaller shift than one that also met");
    }

    std::vector<char> may_be_lost(world.taker.size(), 0);
    for (std::size_t k = lost_from; k < group.size(); ++k)
        may_be_lost[group[k]] = 1;
    std::size_t twice = 0;
    std::size_t stood_for = 0;  // such a byte goes to one reader, the one it stood for to the other
    for (std::size_t i = 0; i < world.taker.size(); ++i) {
        if (world.taker[i] == Taker::WIB && run.times[i] == 0 && may_be_lost[i] == 0) {
            const std::size_t stand_in = run.stand_in[i];
#ifdef WINDOW_FUZZ_TRACE
            if (!(stand_in != NONE && run.times[stand_in] > 0 && world.stream[stand_in] == world.stream[i]))
                std::fprintf(stderr, "byte %zu reached no reader (stands for %zu)\n", i, stand_in);
#endif
            require(stand_in != NONE && run.times[stand_in] > 0 && world.stream[stand_in] == world.stream[i],
                    "bytes taken off the handle reached no reader");
            ++stood_for;
        }
        if (run.times[i] > 0)
            twice += run.times[i] - 1 + (world.taker[i] == Taker::WIB ? 0 : 1);
    }
    require(twice <= world.step + stood_for, "more than a take step reached two readers");
}

// Whether message i, which wib took, may have been taken for one that the
// other reader took just before it: the window compares a take step of a
// message and its length only, so a message of the same length that begins
// with the same step of bytes counts as the one served.
bool taken_for_an_earlier(std::size_t i)
{
    const std::size_t length = message_length(i);
    const std::size_t compared = std::min(length, world.step);
    for (std::size_t earlier = i; earlier > 0 && world.taker[earlier - 1] == Taker::OTHER; --earlier)
        if (message_length(earlier - 1) == length &&
            world.stream.compare(message_start(earlier - 1), compared, world.stream, message_start(i), compared) == 0)
            return true;
    return false;
}

// Messages: wib was served a sequence of whole messages in order; every
// message it took among them (one it owed after the other reader came may
// be cut to a take step, or lost where the run stopped before the end of
// the data, or taken in place of an earlier one: taken_for_an_earlier), then perhaps the first part
// of a message it did not take. Alone, and after a settle whose look was
// not refused, every message it was served whole was taken.
void check_messages(const Run &run, End end)
{
    if (world.message_refused || world.failed)
        return;  // what today's window makes of a refused take, or look before it: not checked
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
                if (!alone && taken_for_an_earlier(i))
                    later.push_back(at);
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

// A settle (a move, or the end of the program), or a close.
void settle(Run &run, bool close = false)
{
    const std::size_t fills = world.fills;
    const std::size_t stops = world.stops;
    if (close)
        host_close(STANDARD_INPUT);
    else
        host_seek(STANDARD_INPUT, 0, Origin::CURRENT);
    if (is_byte_stream())
        note_takes(run, fills, stops, false);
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
            settle(run);
            // A message served in part stays whole, for the next reader: after
            // a settle that is wib itself, which then gets that part again.
            if (world.kind == InputKind::MESSAGE_SOCKET)
                return End::SETTLED;
            run.reading_over = world.end_requested;
            break;
        case 9: settle(run, true); return End::CLOSED;
        case 10: return End::KILLED;
        case 11:
            for (std::size_t i = 0; i < MOST_READS_AT_ONCE && !run.reading_over; ++i)
                read_input(run, 512);
            break;
        default: read_input(run, 1); break;
        }
        check_always(run);
    }
    settle(run);  // the end of the program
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
    Run run{};
    if (is_byte_stream()) {
        run.times.assign(world.stream.size(), 0);
        run.stand_in.assign(world.stream.size(), NONE);
    }
    check_end(run, run_events(in, run));
    return 0;
}
