// The fake host's functions of the read-ahead window (see window_world.h).
// They answer as the systems do: a look of a pipe or a socket copies without
// taking, a take never waits, a look or a read that finds nothing waits for
// the writer's next chunk unless an end was asked for, a message is looked
// at and taken whole, a file's look reads and moves its position.
#include "window_world.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/host.h"
#include "host/read_ahead.h"

WindowWorld world;

namespace {

bool is_file()
{
    return world.kind == InputKind::LOCAL_FILE || world.kind == InputKind::REMOTE_FILE;
}

bool is_peeked()
{
    return world.kind == InputKind::PIPE || world.kind == InputKind::BYTE_SOCKET;
}

void broke(const char *rule)
{
    if (world.broken == nullptr)
        world.broken = rule;
}

Area new_area(std::size_t size)
{
    return Area{std::make_unique_for_overwrite<unsigned char[]>(size), size};
}

// Whether [area, area + size) lies in memory that the fake gave the window.
bool in_room(const void *area, std::size_t size)
{
    const auto *at = static_cast<const unsigned char *>(area);
    for (const Area *room : {&world.room, &world.taken_room, &world.grown})
        if (room->bytes && at >= room->bytes.get() && size <= room->size &&
            at - room->bytes.get() <= static_cast<std::ptrdiff_t>(room->size - size))
            return true;
    return false;
}

// The next scripted answer, after whatever it makes happen first.
ScriptedAnswer next_answer()
{
    if (world.answers.empty())
        return ScriptedAnswer{Answer::WHOLE, 0};
    const ScriptedAnswer next = world.answers.front();
    world.answers.pop_front();
    switch (next.answer) {
    case Answer::OTHER_FIRST: other_takes(next.part); break;
    case Answer::END_FIRST: world.end_requested = true; break;
    case Answer::ARRIVAL_FIRST: arrive(); break;
    default: break;
    }
    return next;
}

std::size_t limited(std::size_t count, const ScriptedAnswer &answer)
{
    return answer.answer == Answer::PART ? std::min(count, std::max<std::size_t>(answer.part, 1)) : count;
}

// Waits for the writer: gives false where the wait ends without bytes (the
// writer went, or an end was asked for).
bool wait_for_writer()
{
    if (world.end_requested)
        return false;
    return arrive();
}

// Takes count bytes off the front of a pipe, a socket or a terminal for wib.
void wib_takes(unsigned char *area, std::size_t count)
{
    std::memcpy(area, world.stream.data() + world.front, count);
    std::fill_n(world.taker.begin() + static_cast<std::ptrdiff_t>(world.front), count, Taker::WIB);
    world.front += count;
}

// Reads count bytes of a file at its position for wib.
void wib_reads(unsigned char *area, std::size_t count)
{
    std::memcpy(area, world.stream.data() + world.front, count);
    world.delivered.append(world.stream, world.front, count);
    world.front += count;
}

// Takes the front message off for wib, count bytes of it copied.
std::size_t wib_takes_message(unsigned char *area, std::size_t size)
{
    const std::size_t length = message_length(world.front);
    std::memcpy(area, world.stream.data() + message_start(world.front), std::min(size, length));
    world.taker[world.front] = Taker::WIB;
    ++world.front;
    return length;
}

// The start of a host's function: the window asks for standard input only.
void called(int handle, const char *name, std::size_t size)
{
#ifdef WINDOW_FUZZ_TRACE
    std::fprintf(stderr, "%s %zu: front %zu arrived %zu served %zu\n", name, size, world.front, world.arrived,
                 world.served.size());
#else
    (void)name;
    (void)size;
#endif
    ++world.calls;
    if (handle != STANDARD_INPUT)
        broke("a host function of the window was called for another handle");
}

}  // namespace

std::size_t message_start(std::size_t i)
{
    return i == 0 ? 0 : world.message_ends[i - 1];
}

std::size_t message_length(std::size_t i)
{
    return world.message_ends[i] - message_start(i);
}

bool writer_gone()
{
    return is_file() || world.arrived == world.taker.size();
}

std::size_t on_handle()
{
    return is_file() ? world.stream.size() - world.front : world.arrived - world.front;
}

bool arrive()
{
    const std::size_t total = world.taker.size();
    if (is_file() || world.arrived == total)
        return false;
    std::size_t count = total - world.arrived;
    if (!world.chunks.empty()) {
        count = std::min(count, std::max<std::size_t>(world.chunks.front(), 1));
        world.chunks.pop_front();
    }
    world.arrived += count;
    return true;
}

void other_takes(std::size_t count)
{
    count = std::min(std::max<std::size_t>(count, 1), on_handle());
    if (count == 0)
        return;
    world.other_came = true;
    if (world.kind == InputKind::MESSAGE_SOCKET) {
        world.taker[world.front++] = Taker::OTHER;
        return;
    }
    if (!is_file())
        std::fill_n(world.taker.begin() + static_cast<std::ptrdiff_t>(world.front), count, Taker::OTHER);
    world.front += count;
}

void reset_world(InputKind kind, std::string stream, std::vector<std::size_t> message_ends)
{
    host_close(STANDARD_INPUT);
    world.kind = kind;
    world.stream = std::move(stream);
    world.message_ends = std::move(message_ends);
    world.chunks.clear();
    const std::size_t units = kind == InputKind::MESSAGE_SOCKET ? world.message_ends.size() : world.stream.size();
    world.taker.assign(units, Taker::NOBODY);
    world.arrived = 0;
    world.front = 0;
    world.seen_end = 0;
    world.other_came = false;
    world.take_refused = false;
    world.failed = false;
    world.delivered.clear();
    world.served.clear();
    world.fills = 0;
    world.fill_front = 0;
    world.fill_end = 0;
    world.takes.clear();
    world.directs = 0;
    world.last_direct = {0, 0};
    world.stops = 0;
    world.takes_before_stop = 0;
    world.answers.clear();
    world.end_requested = false;
    world.last_look_refused = false;
    world.message_refused = false;
    world.empty_pipe_proves_nothing = false;
    world.look_never_waits = false;
    world.grow_refused = false;
    world.room_size = 65536;
    world.step = 16384;
    world.room = Area{};
    world.taken_room = Area{};
    world.grown = Area{};
    world.stopped = false;
    world.calls = 0;
    world.broken = nullptr;
}

bool host_end_requested()
{
    return world.end_requested;
}

Ahead ahead_kind(int handle, WindowRoom *room, bool messages_only)
{
    called(handle, "kind", 0);
    world.room = new_area(world.room_size);
    world.taken_room = new_area(world.step);
    world.stopped = false;
    *room = WindowRoom{world.room.bytes.get(), world.room.size, world.taken_room.bytes.get(), world.step};
    if (world.kind == InputKind::MESSAGE_SOCKET)
        return Ahead::MESSAGES;
    if (messages_only || world.kind == InputKind::TERMINAL)
        return Ahead::NONE;
    return is_file() ? Ahead::FILE : Ahead::PEEKED;
}

Seen ahead_look(int handle, unsigned char *area, std::size_t size, bool wait)
{
    called(handle, wait ? "look" : "look now", size);
    if (world.kind == InputKind::TERMINAL || world.stopped)
        broke("a look at a handle that the window does not look at");
    if (!in_room(area, size))
        broke("a look into memory the host did not give");
    const ScriptedAnswer answer = next_answer();
    if (answer.answer == Answer::FAILED) {
        world.failed = true;
        return Seen{Sight::FAILED, 0};
    }
    world.last_look_refused = answer.answer == Answer::REFUSED;
    if (world.last_look_refused) {
        world.message_refused = world.message_refused || (!wait && world.kind == InputKind::MESSAGE_SOCKET);
        return Seen{Sight::NO_LOOK, 0};
    }
    if (is_file()) {
        const std::size_t count = limited(std::min(size, on_handle()), answer);
        wib_reads(area, count);
        return count > 0 ? Seen{Sight::BYTES, count} : Seen{Sight::END, 0};
    }
    while (on_handle() == 0) {
        if (writer_gone()) {
            // tee finds an emptied pipe as it finds one whose writer went.
            const bool proves_nothing = world.empty_pipe_proves_nothing && world.kind == InputKind::PIPE;
            return proves_nothing && !world.end_requested ? Seen{Sight::NO_LOOK, 0} : Seen{Sight::END, 0};
        }
        if (!wait || (world.look_never_waits && world.kind == InputKind::PIPE))
            return Seen{Sight::NOTHING_NOW, 0};
        if (!wait_for_writer())
            return Seen{Sight::END, 0};  // cut short by the end
    }
    if (world.kind == InputKind::MESSAGE_SOCKET) {
        const std::size_t length = message_length(world.front);
        std::memcpy(area, world.stream.data() + message_start(world.front), std::min(size, length));
        return Seen{Sight::BYTES, length};
    }
    // A look in part shows less of what arrived since the last look, never
    // less of what a look showed before: those bytes are on the pipe still.
    const std::size_t shown = world.seen_end > world.front ? world.seen_end - world.front : 0;
    const std::size_t count = std::max(limited(std::min(size, on_handle()), answer), std::min(size, shown));
    std::memcpy(area, world.stream.data() + world.front, count);
    world.seen_end = std::max(world.seen_end, world.front + count);
    if (area == world.room.bytes.get()) {
        ++world.fills;
        world.fill_front = world.front;
        world.fill_end = world.front + count;
    }
    return Seen{Sight::BYTES, count};
}

long ahead_take(int handle, unsigned char *area, std::size_t size)
{
    called(handle, "take", size);
    if (!(is_peeked() || world.kind == InputKind::MESSAGE_SOCKET) || world.stopped)
        broke("a take off a handle that the window does not peek at");
    if (!in_room(area, std::min(size, world.step)) || size > world.step) {
        broke("a take into memory the host did not give");
        size = std::min(size, world.step);
    }
    const ScriptedAnswer answer = next_answer();
    if (answer.answer == Answer::FAILED) {
        world.failed = true;
        return -1;
    }
    if (answer.answer == Answer::REFUSED) {
        world.take_refused = true;
        world.message_refused = world.message_refused || world.kind == InputKind::MESSAGE_SOCKET;
    }
    if (world.kind == InputKind::MESSAGE_SOCKET)
        return answer.answer == Answer::REFUSED || on_handle() == 0 ? 0
                                                                    : static_cast<long>(wib_takes_message(area, size));
    const std::size_t count = answer.answer == Answer::REFUSED ? 0 : limited(std::min(size, on_handle()), answer);
    world.takes.emplace_back(world.front, world.front + count);
    wib_takes(area, count);
    return static_cast<long>(count);
}

bool ahead_grow(WindowRoom *room, std::size_t size)
{
    ++world.calls;
    if (world.kind != InputKind::MESSAGE_SOCKET)
        broke("a larger room for a handle without messages");
    if (world.grow_refused)
        return false;
    world.grown = new_area(size);
    room->bytes = world.grown.bytes.get();
    room->size = size;
    return true;
}

void ahead_move_back(int handle, std::size_t count)
{
    called(handle, "back", count);
    if (!is_file())
        broke("a move back of a handle that is no file");
    if (count > world.front || count > world.delivered.size()) {
        broke("a move back over more than was read");
        return;
    }
    world.front -= count;
    world.delivered.resize(world.delivered.size() - count);
}

void ahead_end_looks(int handle)
{
    called(handle, "stop", 0);
    world.stopped = true;
    if (world.stops++ == 0)
        world.takes_before_stop = world.takes.size();
}

// The room goes with the handle: a window that used it after would be caught.
void ahead_forget(int handle)
{
    called(handle, "stop closed", 0);
    world.stopped = false;
    world.room = Area{};
    world.taken_room = Area{};
    world.grown = Area{};
}

long platform_read(int handle, void *area, std::size_t size)
{
    called(handle, "read", size);
    auto *into = static_cast<unsigned char *>(area);
    const ScriptedAnswer answer = next_answer();
    if (answer.answer == Answer::REFUSED || answer.answer == Answer::FAILED)
        return -1;
    if (is_file()) {
        const std::size_t count = limited(std::min(size, on_handle()), answer);
        wib_reads(into, count);
        return static_cast<long>(count);
    }
    while (on_handle() == 0)
        if (writer_gone() || !wait_for_writer())
            return 0;
    if (world.kind == InputKind::MESSAGE_SOCKET)
        return static_cast<long>(std::min(size, wib_takes_message(into, size)));  // the rest is dropped
    std::size_t count = limited(std::min(size, on_handle()), answer);
    if (world.kind == InputKind::TERMINAL) {
        // A terminal gives a line at most.
        const char *line = world.stream.data() + world.front;
        const void *lf = std::memchr(line, '\n', count);
        if (lf != nullptr)
            count = static_cast<std::size_t>(static_cast<const char *>(lf) - line) + 1;
    }
    ++world.directs;
    world.last_direct = {world.front, world.front + count};
    wib_takes(into, count);
    return static_cast<long>(count);
}

// A move and a close of the handle change nothing of the world: the window
// does what they need of the handle before them, through the functions above.
std::int64_t platform_seek(int, std::int64_t, Origin)
{
    return 0;
}

int platform_close(int)
{
    return 0;
}

// The fuzzer opens nothing: the window's reads alone.
int platform_open(const char *, OpenRequest)
{
    return -1;
}

int platform_duplicate(int)
{
    return -1;
}

bool platform_same_file(int, int)
{
    return false;
}

int platform_set_size(int, std::int64_t)
{
    return -1;
}

// The fuzzer never ends the process.
void platform_leaving() {}

void platform_exit(int)
{
    std::abort();
}
