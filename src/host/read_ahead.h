// Standard input's read-ahead window: the layer between host.h and each
// platform, the same on every host.
//
// The stream layer reads a pipe, a socket or a file on a network drive as if
// one byte at a time, so that whatever it did not read stays for the next
// reader and any 0x1A ends the input. The window serves those reads from
// memory instead, and the real handle loses exactly the bytes served: a pipe
// or a socket is peeked at and only the served bytes are taken off it (in
// steps, before the next peek, at a move, a close and the end of the
// program); a file is read ahead and its position goes back over what was
// not served. Devices, and every handle where no peek is possible, are read
// as asked.
//
// read_ahead.cpp keeps every rule of the window and makes no system call. It
// is the host's host_read, host_held, host_seek, host_close and host_exit:
// standard input goes through the window, every other handle straight to
// the platform. It is also the host's host_open and host_set_size, for the
// two rules that every host keeps alike: a file never takes a standard
// handle, and standard input ends where its own file ended when -a opened
// it. Each platform gives it only what its system does, through the
// functions below, defined in the platform's own folder (read_ahead.cpp for
// the read-ahead primitives, calls.cpp for the open, the copy of a handle,
// the moves and the close, end.cpp for the end); the tests of the window
// link a fake of them. Each function means the same on every platform.
//
// The window's words, one idea each:
//   look     a copy of what the handle holds, without taking it (a peek; a
//            file's look reads): ahead_look, and what it found, a Sight
//            (BYTES, END, ...) with its count in a Seen
//   take     bytes taken off a peeked handle once served (ahead_take), in
//            steps; what a take of served bytes came to is a Took
//   serve    bytes handed to host_read from the window's memory
//   settle   bring the real handle in line with what was served, at a move,
//            a close and the end: served bytes taken off, a file moved back
//   owed     bytes taken off the handle that the window has not served yet
//            (another reader took some in between): served before any read
//   Next     what host_read does once the window has served up to its limit
//   end the looks   no more looks at the handle (ahead_end_looks); its room
//                   stays
//   forget   at the close, all that the window and the platform knew of the
//            handle goes (ahead_forget)
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/host.h"

constexpr int STANDARD_INPUT = 0;  // the only handle with a read-ahead window

// How standard input is read ahead. A platform's ahead_kind gives NONE,
// PEEKED, FILE or MESSAGES; UNDECIDED and OWED are the window's own.
enum class Ahead : unsigned char {
    UNDECIDED,  // nothing read yet
    NONE,       // read as asked
    PEEKED,     // a look copies without taking; served bytes are taken off after
    FILE,       // a look reads; the position moves back over what was not served (the
                // stream layer reads a local file in blocks of its own: a window
                // saves a system read per block all the same)
    MESSAGES,   // any read takes a whole message: each is looked at whole, served, then taken whole
    OWED,       // bytes taken off after another reader took some, not yet served; then NONE
};

// The window's storage, sized by the platform for its system.
struct WindowRoom {
    unsigned char *bytes;  // the window: what one look may bring
    std::size_t size;      // of bytes
    unsigned char *taken;  // what a take brought, or a look at the settle: step bytes
    std::size_t step;      // served bytes are taken off in steps of at most this many
};

// What a look at the handle found.
enum class Sight : unsigned char {
    BYTES,        // count bytes, copied into the area
    END,          // the end of the data
    NOTHING_NOW,  // nothing there yet: one byte is read as asked, then the window looks again
    NO_LOOK,      // read as asked from now on: the look was refused, or proves nothing
                  // (for MESSAGES: the read is refused, and the next one looks again)
    FAILED,       // the system reported an error: the read fails with it (a socket tells
                  // its error once, so a read after the look would find the end instead)
};

struct Seen {
    Sight sight;
    std::size_t count;  // BYTES: how many, at least 1
};

// What a look found, from the count of bytes it copied: the end at 0, and
// FAILED at -1 (the system's error). Inline, so that every platform may use
// it without reaching up to the window.
inline Seen seen_from_count(long count)
{
    if (count < 0)
        return Seen{Sight::FAILED, 0};
    return count == 0 ? Seen{Sight::END, 0} : Seen{Sight::BYTES, static_cast<std::size_t>(count)};
}

// --- The platform's read-ahead primitives (its read_ahead.cpp) ---------------

// Reads up to size bytes of any handle as asked, the platform's own read:
// gives the count, 0 at the end of data, -1 on refusal.
long platform_read(int handle, void *area, std::size_t size);

// How the handle can be read ahead, and the room for its window. With
// messages_only (the build that reads one byte per system read) only
// MESSAGES or NONE: a read of part of a message would drop the rest.
Ahead ahead_kind(int handle, WindowRoom *room, bool messages_only);

// Copies what the handle holds, up to size bytes, into area: PEEKED and
// MESSAGES without taking it, FILE by reading it. With wait, the look may
// wait for the first byte; without, it never waits. A look that an end cut
// short (host_end_requested) finds the END. For MESSAGES the count is the
// next message's length, however much of it fits in size.
Seen ahead_look(int handle, unsigned char *area, std::size_t size, bool wait);

// Takes up to size bytes off a PEEKED handle into area without waiting, or
// the next message whole off a MESSAGES one (of which size bytes are
// copied): gives the count (a message's length), 0 where none are there,
// -1 where the system reported an error, which the read then fails with.
// Asked only of a handle that ahead_kind made PEEKED or MESSAGES.
long ahead_take(int handle, unsigned char *area, std::size_t size);

// Gives the window a room of at least size bytes for a message longer than
// its room; false where no memory is left. Asked only of a MESSAGES handle.
bool ahead_grow(WindowRoom *room, std::size_t size);

// Moves a FILE handle's position back by count bytes. Asked only of a FILE
// handle.
void ahead_move_back(int handle, std::size_t count);

// The window will look at the handle no more: what only its looks needed
// may go (a private pipe). The room stays as it is, with whatever bytes the
// window still owes in it, until ahead_forget.
void ahead_end_looks(int handle);

// The handle is being closed: all that the platform knew of it goes, the
// room included.
void ahead_forget(int handle);

// --- The platform's services under host_open, host_set_size, host_seek,
// host_close and host_exit ---------------------------------------------------

// Opens the named file as host_open does, but for the two rules that
// read_ahead.cpp keeps for every host: the handle given may be a standard
// one that the process was started without, and an append to standard
// input's own file does not end the input.
int platform_open(const char *name, OpenRequest request);

// A second handle of the handle's open file, which takes over what the
// platform keeps of the first (its device mode, its records), so that a
// close of the first leaves the file as it is. Gives the lowest handle the
// system has free, from 3 on where the system can be asked so; -1 on
// refusal.
int platform_duplicate(int handle);

// Whether the two handles are one regular file; false where the system
// cannot tell.
bool platform_same_file(int handle, int other);

// Sets the file's size as host_set_size does.
int platform_set_size(int handle, std::int64_t size);

// Moves the position as host_seek does, the window left as it is.
std::int64_t platform_seek(int handle, std::int64_t distance, Origin from);

// Closes the handle as host_close does, once its window was settled.
int platform_close(int handle);

// The process is on its way out: called before standard input is settled,
// so that nothing cuts the settle's calls short.
void platform_leaving();

// Ends the process as host_exit does, once standard input was settled.
[[noreturn]] void platform_exit(int status);

// --- The rule that every handle of wib's own keeps ---------------------------

// Handles 0, 1 and 2 are the standard streams'; wib's own are given from
// here on.
constexpr int FIRST_PRIVATE_HANDLE = 3;

// A standard handle that the process was started without is the lowest
// free handle, and an open would give it: a file there would take the place
// of standard output (or input, or error), and the stream layer would
// refuse it only after the open had emptied the file. Gives a handle of the same open file from 3 on, the one given
// closed, or -1 (with nothing left open) where the system refuses. Inline,
// so that a platform may keep its own private handles off them too.
inline int above_standard_handles(int handle)
{
    int low[FIRST_PRIVATE_HANDLE];
    int lows = 0;
    // Each copy is the lowest free handle: while it is a standard one, the
    // one before stays open, so that the next copy is higher.
    while (handle >= 0 && handle < FIRST_PRIVATE_HANDLE && lows < FIRST_PRIVATE_HANDLE) {
        low[lows++] = handle;
        handle = platform_duplicate(handle);
    }
    while (lows > 0)
        platform_close(low[--lows]);
    return handle;
}
