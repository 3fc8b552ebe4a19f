// What the stream layer's files share and the command never sees: the
// per-handle text information, the read routine and the record list.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/host.h"
#include "streams/text_stream.h"

constexpr int HIGH_HANDLE_COUNT = 5;              // entries for higher handles, searched by handle
constexpr int INITIAL_STREAM_RECORDS = 5;         // standard input, output, error and two spare
constexpr std::size_t BUFFER_BYPASS_LIMIT = 128;  // a longer text skips the buffer
constexpr std::size_t DIRECT_CHUNK_SIZE = 32256;  // most bytes one direct hand-over carries
constexpr std::size_t STAGING_SIZE = 512;         // converted bytes the write routine gathers per system write
constexpr unsigned char CR = 0x0D;
constexpr unsigned char LF = 0x0A;
constexpr unsigned char EOF_MARK = 0x1A;

// What the layer knows of one open handle.
struct HandleInfo {
    int handle;     // the handle this entry is for (used by the high table)
    bool in_use;    // the entry describes an open handle
    Access access;  // as asked of the system
    bool append;    // every write first moves to the end of the file
    bool cr_taken;  // the system took the CR of a pair but not its LF: an LF offered next goes alone
};
// Every handle of this program is a text handle: its transfers always go
// through the conversions, so the entry keeps no flag for it.

// The entry of an open handle, or null when the handle has none.
HandleInfo *handle_info(int handle);

// Records an open handle. Gives its entry, or null when its slot is taken or
// no entry is free.
HandleInfo *register_handle(int handle, Access access, bool append);

// Forgets the handle's entry.
void release_handle(int handle);

// Forgets every entry; for the start of the program.
void clear_handles();

// The read routine: up to size bytes with CR removed and a trailing run of
// 0x1A cut off (the position moves back to the run). Gives the bytes
// delivered, 0 at end of data, -1 on refusal or for a handle without entry.
long text_read(int handle, unsigned char *area, std::size_t size);

// The read routine for size bytes that the host holds read ahead and that
// hold neither CR nor 0x1A: gives what the host's read gives, unconverted,
// since a conversion would change nothing.
long text_read_unconverted(int handle, unsigned char *area, std::size_t size);

// The read routine for size bytes that the host holds read ahead, that hold
// no 0x1A, do not end in CR and hold their first CR at first_cr: gives what
// text_read gives, the conversion starting at that CR.
long text_read_held(int handle, unsigned char *area, std::size_t size, std::size_t first_cr);

// The head of the list of every stream record.
TextStream *stream_list();

// A free record for an open: a freed one if any, else a new one at the head
// of the list. Null when no memory is left.
TextStream *take_stream_record();

// Marks the record free for the next open.
void free_stream_record(TextStream *stream);

// Gets the stream its buffer at its first transfer. Sets in_error and gives
// false when no memory is left.
bool obtain_buffer(TextStream *stream);

// Gives the buffer back, if the stream has one.
void release_buffer(TextStream *stream);
