// The host: every system service that wib uses, and nothing else.
//
// The stream layer reaches the system only through these functions. The
// program links standard input's read-ahead window (src/host/read_ahead.cpp:
// the reads, the held bytes, the moves, the close and the end) over its
// platform's implementation of the rest (src/host/linux/, src/host/windows/
// or src/host/dos/); the unit tests link a fake that plays scripted answers
// and records every call.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/access.h"

// How an open treats the named file. A created file is an ordinary file
// that may be read and written, with the rights the system gives any new
// file.
struct OpenRequest {
    Access access;  // what the handle may do
    bool replace;   // an existing file is truncated to length 0
    bool append;    // the kernel keeps every write at the end of the file
};

// Where a position move counts from, numbered as DOS's seek takes it in AL
// (asserted there).
enum class Origin : unsigned char {
    START = 0,
    CURRENT = 1,
    END = 2,
};

// Handles 0 to 19: the stream layer keeps a slot for each, and a host that
// keeps its own table of handles (Windows) holds as many.
constexpr int LOW_HANDLE_COUNT = 20;

// What kind of object a handle refers to. Only a local disk file is worth
// buffering; everything else gets every transfer at once.
enum class HandleKind : unsigned char {
    LOCAL_FILE,   // regular file on a local file system
    REMOTE_FILE,  // regular file on a network file system
    DEVICE,       // character or block device: terminal, /dev/null, ...
    PIPE,         // pipe or FIFO
    SOCKET,
    UNKNOWN,  // anything else, or the query failed
};

enum class ProcessorMode : unsigned char {
    REAL,       // DOS: no commit before close, printer and auxiliary streams
    PROTECTED,  // every other system
};

// Prepares the process: a closed pipe on standard output becomes a refused
// write and a file-size limit a full medium, instead of signals that kill.
// A signal that asks the process to end (a hang-up, an interrupt, a
// termination, ...) is recorded, and cuts short the call that waits: see
// host_end_requested.
void host_start();

// The program's arguments as UTF-8 strings, the program's name first; sets
// *count to how many there are. Gives argv where the system hands them so.
char **host_arguments(int *count, char **argv);

// Opens the named file; gives a handle, never 0, 1 or 2 (a standard handle
// that the process was started without is not given out), or -1 when the
// system refuses. With append, where the file is the one standard input
// reads, standard input ends where the file ends now (see host_set_size).
int host_open(const char *name, OpenRequest request);

// Reads up to size bytes; gives the count, 0 at end of data, -1 on refusal.
long host_read(int handle, void *area, std::size_t size);

// The bytes that the host has already read ahead for the handle: the next
// reads give them, and the handle still counts them as unread until then.
// Points *bytes at them and gives their count, 0 where nothing is held.
// Makes no system call and never waits; the bytes stay valid until the next
// call on the handle.
std::size_t host_held(int handle, const unsigned char **bytes);

// Writes count bytes; gives the count taken (below count, 0 included, when
// the medium is full), or -1 on refusal.
long host_write(int handle, const void *data, std::size_t count);

// Moves the position; gives the new position, or -1 on refusal.
std::int64_t host_seek(int handle, std::int64_t distance, Origin from);

// Sets the file's size; gives 0, or -1 on refusal. Where the file is
// standard input's own, opened with append, standard input ends no later
// than the new size.
int host_set_size(int handle, std::int64_t size);

// Tells what kind of object the handle refers to; UNKNOWN when the query fails.
HandleKind host_handle_kind(int handle);

// Commits the file's data to its device; gives 0, also where the kind of
// handle has nothing to commit (a pipe, a terminal) or the system has no
// commit, or -1 on a real failure.
int host_commit(int handle);

// Closes the handle; gives 0, or -1 on refusal.
int host_close(int handle);

// Asks that the process may hold at least count handles; never lowers the
// limit. Gives 0, or -1 on refusal.
int host_set_handle_limit(int count);

// Whether a signal or a console interrupt has asked the process to
// end. From then on a read of standard input gives 0, the end of data, at
// once, and a write never waits: where it would, it gives a count below or
// up to count (a host may count as taken the bytes it dropped rather than
// wait for room), or -1. Every other call works as before. So the streams
// can still hand on the piece in hand and flush before host_exit ends the
// process by that signal; what each host does with the write is the
// manual's.
bool host_end_requested();

// Ends the process with the status, or once a signal has asked it to end,
// as that signal ends a process on the system, after standard input was
// settled: what its window saw but did not serve stays for the next reader.
// Flushes nothing of its own.
[[noreturn]] void host_exit(int status);

ProcessorMode host_processor_mode();
