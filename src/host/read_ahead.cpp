// The read-ahead window's rules, and the host's functions that standard
// input's reads, moves, close and end go through; see read_ahead.h. No
// system call here: the platform's functions (ahead_look, ahead_take,
// platform_read, ...) make them.
//
// Another process may read the same pipe or socket. Every take is compared
// with the bytes served: when it brings others, the other reader took bytes
// in between. The bytes just taken that were not served yet are served next,
// and from then on the handle is read as asked, so that every further byte
// goes to one reader only.
#include "host/read_ahead.h"

#include <cstring>

namespace {

// Bytes of what a take brought that must meet the window's bytes before the
// take is placed there: fewer match by chance, or may as well be new ones
// that repeat the end of what was served (a blank line after a line).
constexpr std::size_t MATCH_EVIDENCE = 128;

#ifdef WIB_ONE_BYTE_READS
constexpr bool READ_AHEAD = false;  // the yardstick build: every read goes to the system
#else
constexpr bool READ_AHEAD = true;
#endif

// Invariant: taken <= position <= limit <= count; bytes [position, limit)
// are served as they are asked for. For PEEKED the handle still holds the
// bytes [taken, count), unless another reader took some since the last
// take, and position - taken is at most room.step. For FILE the handle's
// position is count bytes past the window's start. For MESSAGES the window
// holds one message and limit == count; taken is 0, or count once it was
// taken (or another reader's message was taken in its place and is owed).
// For OWED every byte was taken already: taken == limit == count.
struct Window {
    Ahead ahead;           // how standard input is read ahead
    WindowRoom room;       // the host's storage; set once the look is decided
    std::size_t taken;     // PEEKED: bytes already taken off the handle
    std::size_t position;  // bytes served
    std::size_t limit;     // served as they come up to here; then a take or a new look is due
    std::size_t count;     // bytes in the window
};

Window window = {Ahead::UNDECIDED, {nullptr, 0, nullptr, 0}, 0, 0, 0, 0};

// An append to the very file that standard input reads (`wib -a f < f`)
// would read what it appends, for ever: the input ends where the file ended
// when it was opened, less the end marks that the open's cut takes off.
// input_end is -1 where standard input is no such file; input_end_file is
// the file's handle while it is open.
std::int64_t input_end = -1;
int input_end_file = -1;

// How many of size bytes a read of standard input may bring: all but where
// it is the file appended to, then up to input_end from its position; -1
// where that position cannot be told.
long input_room(int handle, std::size_t size)
{
    if (input_end < 0)
        return static_cast<long>(size);
    const std::int64_t at = platform_seek(handle, 0, Origin::CURRENT);
    if (at < 0)
        return -1;
    if (at >= input_end)
        return 0;
    return static_cast<std::uint64_t>(input_end - at) < size ? static_cast<long>(input_end - at)
                                                             : static_cast<long>(size);
}

// A read of standard input as asked, within its end.
long read_input(int handle, void *area, std::size_t size)
{
    const long room = input_room(handle, size);
    return room <= 0 ? room : platform_read(handle, area, static_cast<std::size_t>(room));
}

void empty_window()
{
    window.taken = 0;
    window.position = 0;
    window.limit = 0;
    window.count = 0;
}

// The window will look at the handle no more; its room stays.
void end_looks(int handle)
{
    if (window.ahead == Ahead::PEEKED || window.ahead == Ahead::FILE || window.ahead == Ahead::MESSAGES)
        ahead_end_looks(handle);
}

// From here on the handle is read as asked.
void read_as_asked_from_now(int handle)
{
    end_looks(handle);
    empty_window();
    window.ahead = Ahead::NONE;
}

std::size_t next_limit()
{
    const std::size_t step = window.room.step;
    return window.count - window.position < step ? window.count : window.position + step;
}

// Fills the empty window with what the handle has now.
Sight fill(int handle)
{
    // A file's look reads: within standard input's end.
    const long room = window.ahead == Ahead::FILE ? input_room(handle, window.room.size)
                                                  : static_cast<long>(window.room.size);
    if (room <= 0)
        return seen_from_count(room).sight;
    Seen seen = ahead_look(handle, window.room.bytes, static_cast<std::size_t>(room), true);
    // A message longer than the room: a larger room, and a look again.
    while (window.ahead == Ahead::MESSAGES && seen.sight == Sight::BYTES && seen.count > window.room.size) {
        if (!ahead_grow(&window.room, seen.count))
            seen = Seen{Sight::NO_LOOK, 0};
        else
            seen = ahead_look(handle, window.room.bytes, window.room.size, true);
    }
    // A refused look of messages stays a refused read: a read as asked
    // would drop the rest of a message. A failed look is the read's
    // failure: the handle may tell its error only once.
    if (seen.sight == Sight::NO_LOOK && window.ahead != Ahead::MESSAGES)
        read_as_asked_from_now(handle);
    if (seen.sight != Sight::BYTES)
        return seen.sight;
    window.count = seen.count;
    window.limit = window.ahead == Ahead::PEEKED ? next_limit() : window.count;
    return Sight::BYTES;
}

// How many window bytes past the last byte taken another reader took, given
// the size bytes of seen that the handle began with after it: the shift at
// which seen meets the window's bytes. A shift counts only where at least
// MATCH_EVIDENCE bytes of seen meet the window's: fewer match by chance.
// Where seen meets them at several shifts (text that repeats), the largest
// is chosen: a shift too small counts bytes as served that never were, and
// they are lost; one too large only serves some again. Gives 0 where no
// shift below the served bytes' count meets them: then none of seen counts
// as served.
std::size_t taken_by_others(const unsigned char *seen, std::size_t size)
{
    const std::size_t owed = window.position - window.taken;
    for (std::size_t shift = owed - 1; shift > 0; --shift) {
        const std::size_t beyond = window.count - window.taken - shift;  // window bytes to compare with
        const std::size_t compared = size < beyond ? size : beyond;
        if (compared >= MATCH_EVIDENCE && std::memcmp(seen, window.room.bytes + window.taken + shift, compared) == 0)
            return shift;
    }
    return 0;
}

// A take brought the size bytes in room.taken, and they are not the ones
// served: another reader took bytes since the last take. Those of them not
// served yet are served next, then the handle is read as asked.
void owe_after_others(int handle, std::size_t size)
{
    const std::size_t shift = taken_by_others(window.room.taken, size);
    const std::size_t owed = window.position - window.taken;
    const std::size_t served = shift == 0 ? 0 : (size < owed - shift ? size : owed - shift);
    end_looks(handle);
    window.count = size - served;
    std::memcpy(window.room.bytes, window.room.taken + served, window.count);
    window.ahead = window.count > 0 ? Ahead::OWED : Ahead::NONE;
    window.taken = window.count;
    window.position = 0;
    window.limit = window.count;
}

// What a take of served bytes came to.
enum class Took : unsigned char {
    SERVED,  // the bytes served, or nothing was due
    OTHERS,  // another reader had taken bytes in between: the window owes what the take brought
    FAILED,  // the system reported an error: the read fails with it
};

// Takes the served bytes off a peeked handle, checking that they are the
// ones served. Where another reader had taken bytes in between, the window
// then owes what the take brought (see owe_after_others). The window stays
// whole after every step, so that the process may end at any of them.
Took take_served(int handle)
{
    while (window.taken < window.position) {
        const long got = ahead_take(handle, window.room.taken, window.position - window.taken);
        if (got < 0)
            return Took::FAILED;
        const auto size = static_cast<std::size_t>(got);
        if (size == 0 || std::memcmp(window.room.taken, window.room.bytes + window.taken, size) != 0) {
            owe_after_others(handle, size);
            return Took::OTHERS;
        }
        window.taken += size;
    }
    return Took::SERVED;
}

// Takes the message off the handle once all of it was served, where the
// handle still begins with it: another reader may have taken it, and then
// nothing is taken. Gives OTHERS where that reader came between the look
// and the take: the message taken then (up to room.step bytes of it, the
// rest is gone with it) is owed, and served next.
Took take_message(int handle)
{
    if (window.taken == window.count || window.position < window.count)
        return Took::SERVED;
    const std::size_t step = window.room.step;
    const std::size_t compared = window.count < step ? window.count : step;
    const auto same = [&](std::size_t length) {
        return length == window.count && std::memcmp(window.room.taken, window.room.bytes, compared) == 0;
    };
    const Seen head = ahead_look(handle, window.room.taken, compared, false);
    window.taken = window.count;
    if (head.sight == Sight::FAILED)
        return Took::FAILED;
    if (head.sight != Sight::BYTES || !same(head.count))
        return Took::SERVED;
    // Room for a step: the message taken may be another, longer one.
    const long got = ahead_take(handle, window.room.taken, step);
    if (got < 0)
        return Took::FAILED;
    const auto size = static_cast<std::size_t>(got);
    if (size == 0 || same(size))
        return Took::SERVED;
    window.count = size < step ? size : step;
    std::memcpy(window.room.bytes, window.room.taken, window.count);
    window.taken = window.count;
    window.position = 0;
    window.limit = window.count;
    return Took::OTHERS;
}

// Takes off the handle only those served bytes that it still holds, looking
// first: what is taken now will never be served. For the end of the
// window's use: a move, a close, the end of the program. Leaves the window
// empty, or owing what a take brought and did not serve.
void settle_taking(int handle)
{
    const std::size_t owed = window.position - window.taken;
    if (owed == 0) {
        empty_window();
        return;
    }
    const Seen seen = ahead_look(handle, window.room.taken, owed, false);
    if (seen.sight == Sight::FAILED) {
        read_as_asked_from_now(handle);  // nothing can be told of what the handle still holds
        return;
    }
    const bool alone = seen.sight == Sight::NO_LOOK ||
                       (seen.sight == Sight::BYTES && seen.count == owed &&
                        std::memcmp(window.room.taken, window.room.bytes + window.taken, owed) == 0);
    if (!alone) {
        // Another reader took bytes since the last take: what it took counts
        // as taken, where the handle's bytes tell how many. Without such
        // evidence nothing is taken: the next reader gets the served bytes
        // again rather than lose any.
        const std::size_t shift = seen.sight == Sight::BYTES ? taken_by_others(window.room.taken, seen.count) : 0;
        if (shift == 0) {
            read_as_asked_from_now(handle);
            return;
        }
        window.taken += shift;
    }
    const Took took = take_served(handle);
    if (took == Took::OTHERS)
        return;
    if (alone && took == Took::SERVED)
        empty_window();
    else
        read_as_asked_from_now(handle);
}

// What host_read does once the window has served up to its limit.
enum class Next : unsigned char {
    SERVE,          // from the window
    END,            // the end of the data
    READ_AS_ASKED,  // a direct read
    READ_ONE_BYTE,  // a direct read of one byte, which waits for the handle's next
    REFUSED,        // a refusal, as of a read
};

// Makes the window ready to serve: a take is due at the limit, and a new
// look once everything was served.
Next refill(int handle)
{
    if (window.ahead == Ahead::UNDECIDED)
        window.ahead = ahead_kind(handle, &window.room, !READ_AHEAD);
    if (window.ahead == Ahead::OWED)
        read_as_asked_from_now(handle);  // all served
    if (window.ahead == Ahead::NONE)
        return Next::READ_AS_ASKED;
    const Took took = window.ahead == Ahead::PEEKED     ? take_served(handle)
                      : window.ahead == Ahead::MESSAGES ? take_message(handle)
                                                        : Took::SERVED;
    if (took == Took::FAILED)
        return Next::REFUSED;
    if (took == Took::OTHERS)  // what another reader's bytes or message brought
        return window.ahead == Ahead::NONE ? Next::READ_AS_ASKED : Next::SERVE;
    if (window.position < window.count) {
        window.limit = next_limit();
        return Next::SERVE;
    }
    empty_window();
    switch (fill(handle)) {
    case Sight::BYTES: return Next::SERVE;
    case Sight::END: return Next::END;
    case Sight::NOTHING_NOW: return Next::READ_ONE_BYTE;
    case Sight::FAILED: return Next::REFUSED;
    default: return window.ahead == Ahead::MESSAGES ? Next::REFUSED : Next::READ_AS_ASKED;
    }
}

// What host_read does where the window cannot serve the whole read from
// memory. Out of line, so that the read it serves whole stays short.
[[gnu::noinline]] long read_rest(int handle, void *area, std::size_t size)
{
    if (handle != STANDARD_INPUT || size == 0)
        return platform_read(handle, area, size);
    if (host_end_requested())
        return 0;
    if (window.position == window.limit) {
        switch (refill(handle)) {
        case Next::SERVE: break;
        case Next::END: return 0;
        case Next::READ_ONE_BYTE: return read_input(handle, area, 1);
        case Next::REFUSED: return -1;
        default: return read_input(handle, area, size);
        }
    }
    const std::size_t left = window.limit - window.position;
    const std::size_t take = size < left ? size : left;
    std::memcpy(area, window.room.bytes + window.position, take);
    window.position += take;
    if (window.ahead == Ahead::FILE && take < size) {
        // A file gives a whole block unless it ends, and where its blocks
        // end decides what the read routine makes of them: read the rest
        // of this one straight from the handle, where the window ended.
        empty_window();
        const long more = read_input(handle, static_cast<unsigned char *>(area) + take, size - take);
        return static_cast<long>(take) + (more > 0 ? more : 0);
    }
    return static_cast<long>(take);
}

// Brings the real handle in line with what its reader was given: a peeked
// input loses exactly the bytes served that are still on it, a file goes
// back over the bytes not served. The window is empty afterwards, unless it
// owes bytes that it took off the handle and has not served: those are
// served next. Nothing for a handle without a window.
void settle(int handle)
{
    if (handle != STANDARD_INPUT)
        return;
    switch (window.ahead) {
    case Ahead::PEEKED: settle_taking(handle); return;
    case Ahead::FILE:
        if (window.count > window.position)
            ahead_move_back(handle, window.count - window.position);
        break;
    case Ahead::MESSAGES:
        // A message served in part stays whole on the handle.
        if (take_message(handle) == Took::OTHERS || (window.taken == window.count && window.position < window.count))
            return;  // owed: still to be served
        break;
    case Ahead::OWED: return;  // taken already: still to be served
    default: break;
    }
    empty_window();
}

// Settles the handle's window and forgets it, bytes owed included; for a close.
void forget_input(int handle)
{
    if (handle != STANDARD_INPUT)
        return;
    settle(handle);
    // Bytes still owed were taken off the handle already: they go with it.
    ahead_forget(handle);
    empty_window();
    window.room = WindowRoom{nullptr, 0, nullptr, 0};
    window.ahead = Ahead::UNDECIDED;
    input_end = -1;
}

}  // namespace

long host_read(int handle, void *area, std::size_t size)
{
    // Served whole from the window: nearly every read of a peeked input.
    // size - 1 < left is 0 < size <= left in one comparison.
    const std::size_t left = window.limit - window.position;
    if (handle == STANDARD_INPUT && size - 1 < left && !host_end_requested()) {
        std::memcpy(area, window.room.bytes + window.position, size);
        window.position += size;
        return static_cast<long>(size);
    }
    return read_rest(handle, area, size);
}

std::size_t host_held(int handle, const unsigned char **bytes)
{
    if (handle != STANDARD_INPUT)
        return 0;
    // Up to the limit only: the bytes past it are served after a take.
    *bytes = window.room.bytes + window.position;
    return window.limit - window.position;
}

std::int64_t host_seek(int handle, std::int64_t distance, Origin from)
{
    settle(handle);  // a move counts from the last byte served
    return platform_seek(handle, distance, from);
}

int host_open(const char *name, OpenRequest request)
{
    const int handle = above_standard_handles(platform_open(name, request));
    if (handle >= 0 && request.append && platform_same_file(handle, STANDARD_INPUT)) {
        input_end = platform_seek(handle, 0, Origin::END);
        input_end_file = input_end >= 0 ? handle : -1;
    }
    return handle;
}

int host_set_size(int handle, std::int64_t size)
{
    const int result = platform_set_size(handle, size);
    if (result == 0 && handle == input_end_file && size < input_end)
        input_end = size;  // the cut of the end marks: the input ends before them too
    return result;
}

int host_close(int handle)
{
    forget_input(handle);
    if (handle == input_end_file)
        input_end_file = -1;  // the input's end stays
    return platform_close(handle);
}

void host_exit(int status)
{
    platform_leaving();
    // What standard input's window saw but did not serve stays for the next reader.
    settle(STANDARD_INPUT);
    platform_exit(status);
}
