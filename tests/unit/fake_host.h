// A fake host for the unit tests: it plays scripted answers and records every
// call, so a test can say what the system does and check what it was asked.
//
// Every handle refers to a file in `files`, by name: a named file that an
// open found or made, or the content given to a standard handle. Reads take
// from the handle's position; writes of a pipe or device add to the end, those
// of a file land at the position (at the end after an append open).
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "host/host.h"

struct FakeCall {
    std::string service;    // "open", "read", "write", "seek", "set_size", "kind", "commit", "close", ...
    int handle;             // -1 where the service takes none
    std::string bytes;      // read: bytes delivered; write: bytes offered; open: the name
    std::int64_t argument;  // read/write: size asked; seek: distance; set_size: size
    std::int64_t result;    // what the service gave
    bool operator==(const FakeCall &) const = default;
};

struct FakeHandle {
    std::string file;  // key in FakeHost::files
    HandleKind kind;
    bool seekable;  // files and devices answer moves; pipes and sockets refuse
    bool append;    // every write lands at the end
    std::int64_t position;
    std::deque<long> reads;   // per read: at most this many bytes, -1 refuses, 0 gives end of data
    std::deque<long> writes;  // per write: at most this many bytes taken, -1 refuses
    bool read_ahead;          // host_held shows the unread content, as a read-ahead window would
};

// How one injected fault answers the call it hits.
enum class FakeFault : unsigned char {
    REFUSED,  // the service fails: -1 (a handle-kind query gives UNKNOWN)
    PART,     // a read delivers, a write takes, half of what it would (rounded down)
    FULL,     // a write takes nothing: the medium is full
};

struct FakeHost {
    std::map<std::string, std::string> files;
    std::map<int, FakeHandle> handles;
    std::set<std::string> refused_opens;  // names the system will not open
    std::vector<int> next_handles;        // handles the next opens give, in order (else the lowest free from 3);
                                          // answers scripted for such a handle before its open are kept
    HandleKind opened_kind;               // what an opened file turns out to be
    ProcessorMode mode;
    int commit_result;
    int close_result;
    bool seek_refused;  // every move is refused
    std::vector<FakeCall> calls;
    std::map<std::size_t, FakeFault> faults;  // by the index in calls that the faulty call will have
    int exit_status;                          // -1 until host_exit
    long end_request_at;  // from this call index on an end is requested: standard input reads 0; -1 never
};

extern FakeHost fake;

// Forgets everything: no handles, no files, protected mode, all answers good.
void fake_reset();

// Gives the standard handle (or any handle) the content and kind; a pipe or
// socket refuses moves. The content is kept in files under "<handle>".
FakeHandle &fake_handle(int handle, HandleKind kind, const std::string &content = "");

// The content of the file behind the handle, or of a named file.
std::string &fake_content(int handle);

// The bytes each write on the handle offered, in order.
std::vector<std::string> fake_writes(int handle);

// The calls of one service, in order.
std::vector<FakeCall> fake_calls(const std::string &service);

// Runs the program as main would (streams set up, then the command) and
// gives the exit status.
int fake_run_program(const std::vector<std::string> &args);

// Runs the body until host_exit and gives the status; -1 if it returned.
int fake_run_until_exit(void (*body)(void *), void *context);
