// The world that the window fuzzer plays around the read-ahead window: a
// fake of the host's functions of host/read_ahead.h (and of
// host_end_requested) over one standard input that a writer fills in chunks
// and another reader may empty at any moment. The fake keeps its own record
// of who took which byte or message off the handle, and of what a file's
// reads gave wib, for the checks; it never looks at the window's state.
#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <string>
#include <vector>

// What standard input is.
enum class InputKind : unsigned char {
    PIPE,
    BYTE_SOCKET,
    MESSAGE_SOCKET,
    TERMINAL,
    LOCAL_FILE,
    REMOTE_FILE,  // a file on a network drive: its reads may give less than asked
};
constexpr unsigned INPUT_KINDS = 6;

// Who took a byte (or a message) off the handle.
enum class Taker : unsigned char { NOBODY, WIB, OTHER };

// How the fake answers the next look, take or direct read.
enum class Answer : unsigned char {
    WHOLE,          // all that is there and fits
    PART,           // at most `part` bytes
    REFUSED,        // a look: no look; a take: nothing; a read: a refusal
    OTHER_FIRST,    // the other reader takes `part` bytes (a message, a stretch of a file) just before
    END_FIRST,      // a signal asks for the end just before (a wait is cut short)
    ARRIVAL_FIRST,  // the writer's next chunk arrives just before
    FAILED,         // the system reports an error
};
constexpr unsigned ANSWERS = 7;

struct ScriptedAnswer {
    Answer answer;
    std::size_t part;
};

// A piece of memory the fake gave the window, allocated to its exact size so
// that the address sanitizer sees a step past its end.
struct Area {
    std::unique_ptr<unsigned char[]> bytes;
    std::size_t size;
};

struct WindowWorld {
    InputKind kind;
    std::string stream;                     // every byte the writer writes, in order (a file: its content)
    std::vector<std::size_t> message_ends;  // MESSAGE_SOCKET: where each message ends in stream
    std::deque<std::size_t> chunks;         // the writer's writes still to come, in bytes (messages: in messages)
    std::size_t arrived;                    // bytes (messages) written so far; a file has all of them
    std::size_t front;                      // the first byte (message) still on the handle; a file's position
    std::size_t seen_end;                   // a pipe or a byte socket: the end of what looks showed
    std::vector<Taker> taker;               // per byte (per message): who took it off the handle
    bool other_came;                        // the other reader took (read) something
    bool take_refused;                      // a take was refused: the window cannot tell that from the other reader
    bool failed;                            // a look or a take failed: the read failed with it
    std::string delivered;                  // a file: what wib's reads gave, less what it moved back over
    std::string served;                     // what host_read gave wib, in order (the driver's record)
    // A pipe or a byte socket: the looks that filled the window, the takes,
    // the direct reads and the stops, for telling which bytes wib was served.
    std::size_t fills;                                       // looks into the window's room
    std::size_t fill_front;                                  // where the last of them began
    std::size_t fill_end;                                    // and ended
    std::vector<std::pair<std::size_t, std::size_t>> takes;  // [first, end) of each take, in order
    std::size_t directs;                                     // direct reads that gave bytes
    std::pair<std::size_t, std::size_t> last_direct;
    std::size_t stops;                   // ahead_end_looks calls: the window looks no more
    std::size_t takes_before_stop;       // takes made before the first of them
    std::deque<ScriptedAnswer> answers;  // for the next calls, in order
    bool end_requested;
    bool last_look_refused;          // the last look was refused: a message it was to find may stay
    bool message_refused;            // a take of a message, or the look before it, was refused: the window
                                     // then counts the message as taken by the other reader, and serves it again
    bool empty_pipe_proves_nothing;  // an emptied pipe whose writer went is no look (Linux's tee), not the end
    bool look_never_waits;           // a waiting look of an empty pipe finds "nothing now" (a Windows pipe)
    bool grow_refused;               // no memory for a long message
    std::size_t room_size;           // the window's room and take step that ahead_kind gives
    std::size_t step;
    Area room;
    Area taken_room;
    Area grown;
    bool stopped;        // ahead_end_looks was called and no ahead_kind since
    std::size_t calls;   // of the host's functions, all together
    const char *broken;  // the first rule of the host's functions that the window broke, or nullptr
};

extern WindowWorld world;

// A new world: the window is closed first, so that it forgets the last one.
void reset_world(InputKind kind, std::string stream, std::vector<std::size_t> message_ends);

// The writer writes its next chunk (everything that is left when no chunks
// are scripted); false when it wrote everything already.
bool arrive();

// The other reader takes up to count bytes (one message; a file: reads count
// bytes at the shared position).
void other_takes(std::size_t count);

// Whether the writer wrote everything and went.
bool writer_gone();

// How many bytes (messages) are on the handle now.
std::size_t on_handle();

// The length of message index i.
std::size_t message_length(std::size_t i);
std::size_t message_start(std::size_t i);
