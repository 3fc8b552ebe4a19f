// Fuzz target: the stream layer and the command over the fake host.
//
// The input says what standard input delivers, how it is cut into system
// reads, and how the system answers each write to the file and to standard
// output (all taken, part taken, refused, full). A run of the copy loop over
// the streams checks, after every operation, the properties that hold for
// any input; a run of the whole program with the same answers checks the
// message and the status; a run with standard output taking everything
// checks that its failures change nothing for the file; and a run with the
// host holding standard input's bytes ahead checks that nothing changes.
//
// Input layout:
//   byte 0     flags (FLAG_* below): the kinds of the handles, the mode, failing commit or close
//   byte 1     number of read answers R      byte 2  number of file write answers W
//   byte 3     number of output answers O    byte 4  length L of the file's old content
//   R bytes    read answers: READ_REFUSED, or at most this many bytes (0: end of data)
//   W, O bytes write answers: TAKE_ALL, WRITE_REFUSED, WRITE_FULL, or at most this many bytes
//   L bytes    the file's old content (it matters in append mode)
//   the rest   the bytes standard input delivers
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "common/dos_text.h"
#include "fake_host.h"
#include "property.h"
#include "streams/text_stream.h"

namespace {

constexpr std::uint8_t FLAG_INPUT_IS_FILE = 0x01;    // else a pipe (read byte by byte)
constexpr std::uint8_t FLAG_OUTPUT_IS_FILE = 0x02;   // else a device (unbuffered)
constexpr std::uint8_t FLAG_FILE_IS_PIPE = 0x04;     // the output file is unbuffered
constexpr std::uint8_t FLAG_APPEND = 0x08;           // mode "a"
constexpr std::uint8_t FLAG_OUTPUT_SCRIPTED = 0x10;  // standard output plays its answers too
constexpr std::uint8_t FLAG_COMMIT_FAILS = 0x20;
constexpr std::uint8_t FLAG_CLOSE_FAILS = 0x40;
constexpr std::uint8_t FLAG_REAL_MODE = 0x80;  // DOS: printer and auxiliary streams, no commit

constexpr std::size_t HEADER_SIZE = 5;
constexpr std::uint8_t READ_REFUSED = 0xFF;
constexpr std::uint8_t TAKE_ALL = 0x00;
constexpr std::uint8_t WRITE_REFUSED = 0xFF;
constexpr std::uint8_t WRITE_FULL = 0xFE;
constexpr long EVERYTHING = 1L << 30;
constexpr std::size_t PIECE_LIMIT = LINE_PIECE_SIZE - 1;
constexpr int FILE_HANDLE = 5;  // above the printer and auxiliary handles of real mode
constexpr char FILE_NAME[] = "log";
constexpr char EOF_MARK_BYTE = '\x1A';

struct FuzzCase {
    std::uint8_t flags;
    std::deque<long> reads;
    std::deque<long> file_writes;
    std::deque<long> out_writes;
    std::string old_content;
    std::string input;
};

long write_answer(std::uint8_t byte)
{
    if (byte == TAKE_ALL)
        return EVERYTHING;
    if (byte == WRITE_REFUSED)
        return -1;
    if (byte == WRITE_FULL)
        return 0;
    return byte;
}

FuzzCase decode(const std::uint8_t *data, std::size_t size)
{
    FuzzCase c{};
    if (size < HEADER_SIZE) {
        c.input.assign(reinterpret_cast<const char *>(data), size);
        return c;
    }
    c.flags = data[0];
    std::size_t at = HEADER_SIZE;
    auto take = [&](std::size_t wanted) {
        const std::size_t n = wanted < size - at ? wanted : size - at;
        const std::uint8_t *from = data + at;
        at += n;
        return std::vector<std::uint8_t>(from, from + n);
    };
    for (std::uint8_t b : take(data[1]))
        c.reads.push_back(b == READ_REFUSED ? -1L : static_cast<long>(b));
    for (std::uint8_t b : take(data[2]))
        c.file_writes.push_back(write_answer(b));
    for (std::uint8_t b : take(data[3]))
        c.out_writes.push_back(write_answer(b));
    for (std::uint8_t b : take(data[4]))
        c.old_content += static_cast<char>(b);
    for (std::uint8_t b : take(size - at))
        c.input += static_cast<char>(b);
    return c;
}

bool is_prefix(const std::string &prefix, const std::string &of)
{
    return prefix.size() <= of.size() && of.compare(0, prefix.size(), prefix) == 0;
}

// Sets the fake up for the case; standard output takes everything unless
// its answers are to be played.
void set_up(const FuzzCase &c, bool play_output_answers)
{
    fake_reset();
    FakeHandle &in = fake_handle(0, c.flags & FLAG_INPUT_IS_FILE ? HandleKind::LOCAL_FILE : HandleKind::PIPE, c.input);
    in.reads = c.reads;
    FakeHandle &out = fake_handle(1, c.flags & FLAG_OUTPUT_IS_FILE ? HandleKind::LOCAL_FILE : HandleKind::DEVICE);
    if (play_output_answers && (c.flags & FLAG_OUTPUT_SCRIPTED))
        out.writes = c.out_writes;
    fake.opened_kind = c.flags & FLAG_FILE_IS_PIPE ? HandleKind::PIPE : HandleKind::LOCAL_FILE;
    fake.files[FILE_NAME] = c.old_content;
    if (c.flags & FLAG_COMMIT_FAILS)
        fake.commit_result = -1;
    if (c.flags & FLAG_CLOSE_FAILS)
        fake.close_result = -1;
    if (c.flags & FLAG_REAL_MODE)
        fake.mode = ProcessorMode::REAL;
    // The answers wait for the handle that the open will give.
    fake.next_handles = {FILE_HANDLE};
    fake_handle(FILE_HANDLE, fake.opened_kind).writes = c.file_writes;
}

// Every write on the handle offers the bytes right after those the system
// took before: nothing skipped, nothing that was taken offered again.
void require_continuous_writes(int handle, const std::string &expected)
{
    std::size_t taken = 0;
    for (const FakeCall &call : fake.calls) {
        if (call.service != "write" || call.handle != handle)
            continue;
        require(expected.compare(taken, call.bytes.size(), call.bytes) == 0 &&
                    taken + call.bytes.size() <= expected.size(),
                "a write offers exactly the bytes after those taken before");
        if (call.result > 0)
            taken += static_cast<std::size_t>(call.result);
    }
}

struct Conditions {
    bool at_end;
    bool in_error;
};

Conditions conditions(const TextStream *stream)
{
    return {stream->at_end, stream->in_error};
}

void require_sticky(const Conditions &before, const TextStream *stream)
{
    require(!before.at_end || stream->at_end, "at_end stays set");
    require(!before.in_error || stream->in_error, "in_error stays set");
}

// What the stream-level run ends with.
struct StreamOutcome {
    std::vector<std::string> pieces;
    std::string file;  // the file's content after the close
    std::string out;   // standard output after the end of the program
    bool full;
    bool write_refused;
    bool closed;
    bool read_refused;
};

StreamOutcome run_streams(const FuzzCase &c)
{
    set_up(c, true);
    start_streams();
    TextStream *in = standard_input();
    TextStream *out = standard_output();
    const bool append = c.flags & FLAG_APPEND;
    TextStream *file = open_output_file(FILE_NAME, append ? "a" : "w");
    require(file != nullptr, "the open succeeds");
    require(!file->at_end && !file->in_error && file->buffer == nullptr, "a new stream has no condition and no buffer");

    // A pipe refuses the moves of the walk back: nothing is cut there.
    std::string old_kept;
    if (append) {
        old_kept = c.old_content;
        while (!(c.flags & FLAG_FILE_IS_PIPE) && !old_kept.empty() && old_kept.back() == EOF_MARK_BYTE)
            old_kept.pop_back();
    }
    require(fake.files[FILE_NAME] == old_kept, "the open leaves the old text without its end marks, or nothing");

    StreamOutcome o{};
    std::size_t file_stop = SIZE_MAX;  // the piece during which the file got a condition
    char piece[LINE_PIECE_SIZE];
    while (!file->at_end) {
        const Conditions in_before = conditions(in);
        std::size_t calls_before = fake.calls.size();
        const std::size_t length = read_line(piece, sizeof piece, in);
        require_sticky(in_before, in);
        require(length <= PIECE_LIMIT, "no piece is longer than 511 bytes");
        require(length == 0 || piece[length] == '\0', "a piece ends in a NUL");
        require(std::memchr(piece, '\r', length) == nullptr, "no CR reaches a piece");
        if (in_before.at_end || in_before.in_error)
            require(length == 0 && fake.calls.size() == calls_before, "a stream with a condition reads nothing");
        if (length == 0)
            break;
        o.pieces.emplace_back(piece, length);

        for (TextStream *stream : {out, file}) {
            const Conditions before = conditions(stream);
            calls_before = fake.calls.size();
            const bool written = write_text(piece, length, stream);
            require_sticky(before, stream);
            if (before.at_end || before.in_error)
                require(!written && fake.calls.size() == calls_before, "a stream with a condition writes nothing");
            if (!stream->unbuffered && written)
                require(stream->buffer != nullptr, "a buffered stream has its buffer from the first transfer");
            if (stream->unbuffered)
                require(stream->buffer == nullptr, "an unbuffered stream never has a buffer");
        }
        const Conditions before = conditions(file);
        const bool flushed = flush_stream(file);
        require_sticky(before, file);
        require(flushed == !(file->at_end || file->in_error), "a flush fails exactly when a condition is set");
        require(file->buffer == nullptr || file->position == 0, "the file's buffer is empty after every piece");
        if (file_stop == SIZE_MAX && (file->at_end || file->in_error))
            file_stop = o.pieces.size() - 1;
    }
    o.full = file->at_end;
    o.write_refused = file->in_error;
    o.read_refused = in->in_error;
    o.closed = close_stream(file);
    const bool commit_fails = (c.flags & FLAG_COMMIT_FAILS) && !(c.flags & FLAG_REAL_MODE);
    if (commit_fails || (c.flags & FLAG_CLOSE_FAILS))
        require(!o.closed, "a failed commit or close is a failed close");
    if (o.full || o.write_refused)
        require(!o.closed, "a close with a condition set fails");
    require(fake.handles.count(FILE_HANDLE) == 0, "the file's handle is closed");

    fake_run_until_exit([](void *) { finish_streams(0); }, nullptr);
    o.file = fake.files[FILE_NAME];
    o.out = fake_content(1);

    // The file holds the old text, then exactly the CR LF form of the pieces
    // up to the one during which it got a condition, and part of that one.
    require(is_prefix(old_kept, o.file), "the old text is untouched");
    const std::string copied = o.file.substr(old_kept.size());
    std::string all;
    for (const std::string &p : o.pieces)
        all += p;
    const std::string converted = dos(all);
    require(is_prefix(copied, converted), "the file holds a prefix of the CR LF form of the pieces");
    if (file_stop == SIZE_MAX) {
        require(copied == converted, "without a condition the file holds every piece");
    } else {
        std::string before_stop;
        for (std::size_t i = 0; i < file_stop; ++i)
            before_stop += o.pieces[i];
        require(copied.size() >= dos(before_stop).size(), "the file holds every piece before the stop");
        require(copied.size() <= dos(before_stop + o.pieces[file_stop]).size(), "nothing after the stop");
    }
    require_continuous_writes(FILE_HANDLE, converted);
    if (!(c.flags & FLAG_OUTPUT_SCRIPTED)) {
        require(o.out == converted, "standard output holds every piece when it takes every write");
        require(is_prefix(copied, o.out), "the file is a prefix of standard output");
        require_continuous_writes(1, converted);
    }
    return o;
}

void run_program(const FuzzCase &c, const StreamOutcome &streams)
{
    const char *message = "";
    int status = 0;
    const std::string name = FILE_NAME;
    if (streams.full) {
        message = "Outpuf file is full\n";
    } else if (streams.write_refused || !streams.closed) {
        message = "Could not write output file: %s\n";
        status = 1;
    } else if (streams.read_refused) {
        message = "Could not read standard input\n";
        status = 1;
    }
    std::string expected_message = message;
    const std::size_t directive = expected_message.find("%s");
    if (directive != std::string::npos)
        expected_message.replace(directive, 2, name);

    const std::vector<std::string> args = c.flags & FLAG_APPEND ? std::vector<std::string>{"wib", "-a", name}
                                                                : std::vector<std::string>{"wib", name};
    set_up(c, true);
    require(fake_run_program(args) == status, "the program's status follows from the conditions");
    require(fake.files[FILE_NAME] == streams.file, "the program writes the file as the streams did");
    if (!(c.flags & FLAG_OUTPUT_SCRIPTED))
        require(fake_content(1) == streams.out + dos(expected_message), "the copy, then at most one message");

    // A host that has read ahead changes nothing anyone can see: the same
    // writes on both outputs, the same status, the same unread rest.
    const std::vector<std::string> file_writes = fake_writes(FILE_HANDLE);
    const std::vector<std::string> out_writes = fake_writes(1);
    const std::int64_t unread_from = fake.handles.at(0).position;
    set_up(c, true);
    fake.handles.at(0).read_ahead = true;
    require(fake_run_program(args) == status, "read-ahead gives the same status");
    require(fake_writes(FILE_HANDLE) == file_writes, "read-ahead gives the same writes to the file");
    require(fake_writes(1) == out_writes, "read-ahead gives the same writes to standard output");
    require(fake.handles.at(0).position == unread_from, "read-ahead leaves the same bytes unread");

    if (c.flags & FLAG_OUTPUT_SCRIPTED) {
        set_up(c, false);
        fake_run_program(args);
        require(fake.files[FILE_NAME] == streams.file, "standard output's failures change nothing for the file");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const FuzzCase c = decode(data, size);
    const StreamOutcome streams = run_streams(c);
    run_program(c, streams);
    return 0;
}
