// Writing: write_text, write_piece, the flush and write_piece_and_flush, over the write routine,
// which hands a handle its data with each LF as CR LF.
#include <cassert>
#include <cstring>

#include "streams/stream_internal.h"

namespace {

// Every line piece fits in the staging area with its CR LF, and so does a
// buffer that holds fewer bytes than it has room for.
static_assert(LINE_PIECE_SIZE <= STAGING_SIZE && STREAM_BUFFER_SIZE <= STAGING_SIZE);

// ---------------------------------------------------------------------------
// The write routine

// Gathers converted bytes so that a system write carries many lines.
// The staged bytes are the converted form of data[from, next data byte).
struct Staging {
    int handle;
    HandleInfo *info;           // the handle's entry, told where a take tears a CR LF pair
    const unsigned char *data;  // the caller's data
    std::size_t from;           // index in data of the first staged byte
    std::size_t used;           // converted bytes staged
    unsigned char area[STAGING_SIZE];
};

// The data bytes from data whose converted form fits in taken bytes. A take
// that ends between the CR and the LF of a pair is noted on the handle, so
// that the LF offered again does not bring a second CR.
std::size_t data_bytes_in(HandleInfo *info, const unsigned char *data, std::size_t taken)
{
    std::size_t data_bytes = 0;
    for (std::size_t converted = 0;; ++data_bytes) {
        const bool lf = data[data_bytes] == LF;
        converted += lf ? 2 : 1;
        if (converted > taken) {
            info->cr_taken = lf && converted - 1 == taken;
            return data_bytes;
        }
    }
}

// Writes the staged bytes to the handle; the next staged byte will be
// data[next]. Gives false when the system did not take them all, with the
// routine's result in *result: -1 for a refusal, else the data bytes taken
// in full.
bool write_staged(Staging &staging, std::size_t next, long *result)
{
    if (staging.used > 0) {
        const long taken = host_write(staging.handle, staging.area, staging.used);
        if (taken < 0) {
            *result = -1;
            return false;
        }
        if (static_cast<std::size_t>(taken) < staging.used) {
            *result = static_cast<long>(staging.from + data_bytes_in(staging.info, staging.data + staging.from,
                                                                     static_cast<std::size_t>(taken)));
            return false;
        }
    }
    staging.used = 0;
    staging.from = next;
    return true;
}

// Writes count bytes from data[at], which hold no LF, to the handle as they
// are. Gives false when it did not take them all, with the routine's result
// in *result.
bool write_unconverted(int handle, const unsigned char *data, std::size_t at, std::size_t count, long *result)
{
    const long taken = host_write(handle, data + at, count);
    if (taken == static_cast<long>(count))
        return true;
    *result = taken < 0 ? -1 : static_cast<long>(at) + taken;
    return false;
}

// The start of every write to the handle of the entry: the position moved
// to the end where every write goes there.
[[gnu::always_inline]] inline void start_write(const HandleInfo &info)
{
    if (info.append)
        host_seek(info.handle, 0, Origin::END);
}

// The write routine past its start: count data bytes, at least 1, with each
// LF as CR LF, gathered into system writes of up to STAGING_SIZE bytes.
// Gives the data bytes taken: count when the system took everything, -1 on
// refusal. When the system takes part of a write the routine stops and
// counts exactly the data bytes whose converted form reached it, so that
// whatever is offered again follows on without a gap.
long write_converted(int handle, HandleInfo *info, const unsigned char *data, std::size_t count)
{
    std::size_t at = 0;  // data bytes counted so far
    long result = 0;
    // The CR of this LF reached the system with the last call.
    const bool lf_alone = info->cr_taken && data[0] == LF;
    info->cr_taken = false;
    if (lf_alone) {
        if (!write_unconverted(handle, data, 0, 1, &result))
            return result;
        at = 1;
    }

    Staging staging;
    staging.handle = handle;
    staging.info = info;
    staging.data = data;
    staging.from = at;
    staging.used = 0;
    while (at < count) {
        const void *lf = std::memchr(data + at, LF, count - at);
        if (lf == nullptr)
            break;
        const std::size_t run = static_cast<std::size_t>(static_cast<const unsigned char *>(lf) - data) - at;
        if (run > STAGING_SIZE - staging.used && !write_staged(staging, at, &result))
            return result;
        if (run > STAGING_SIZE) {
            // Too long to stage: straight to the system.
            if (!write_unconverted(handle, data, at, run, &result))
                return result;
            staging.from = at + run;
        } else {
            std::memcpy(staging.area + staging.used, data + at, run);
            staging.used += run;
        }
        at += run;
        if (STAGING_SIZE - staging.used < 2 && !write_staged(staging, at, &result))
            return result;
        staging.area[staging.used++] = CR;
        staging.area[staging.used++] = LF;
        ++at;
    }
    if (!write_staged(staging, at, &result))
        return result;
    // The bytes after the last LF go to the system as they are.
    if (at < count && !write_unconverted(handle, data, at, count - at, &result))
        return result;
    return static_cast<long>(count);
}

// The write routine: write_converted for the data of the entry's handle.
long text_write(HandleInfo &info, const unsigned char *data, std::size_t count)
{
    start_write(info);
    return write_converted(info.handle, &info, data, count);
}

// The write routine for count bytes, at least 1 and fewer than
// STAGING_SIZE, whose one LF, if any, is the last, in a piece's area, with
// its NUL after them, which the call may change while it lasts: the same
// write as text_write makes, without the search for the LF, and a line
// converted in the area itself rather than copied into the staging area.
// Inline in its two callers, each of which runs it once per piece.
[[gnu::always_inline]] inline long text_write_piece(HandleInfo &info, unsigned char *data, std::size_t count)
{
    start_write(info);
    const int handle = info.handle;
    if (info.cr_taken)
        return write_converted(handle, &info, data, count);
    if (data[count - 1] != LF)
        return host_write(handle, data, count);  // no LF at all: the bytes go as they are
    data[count - 1] = CR;
    data[count] = LF;
    const long taken = host_write(handle, data, count + 1);
    data[count - 1] = LF;
    data[count] = 0;
    if (taken == static_cast<long>(count + 1))
        return static_cast<long>(count);
    return taken < 0 ? -1 : static_cast<long>(data_bytes_in(&info, data, static_cast<std::size_t>(taken)));
}

// ---------------------------------------------------------------------------
// The stream level

// Goes on with a hand-over of the text in chunks of at most
// DIRECT_CHUNK_SIZE bytes, of whose first chunk the write routine took
// taken. After a partial take the rest is offered again; the system's 0 or a
// refusal ends the hand-over.
bool hand_over_rest(TextStream *stream, const unsigned char *text, std::size_t length, long taken)
{
    std::size_t done = 0;
    for (;;) {
        const std::size_t chunk = length - done < DIRECT_CHUNK_SIZE ? length - done : DIRECT_CHUNK_SIZE;
        if (done > 0)
            taken = text_write(*stream->info, text + done, chunk);
        if (taken < 0) {
            stream->in_error = true;
            return false;
        }
        if (static_cast<std::size_t>(taken) < chunk) {
            // The system took fewer bytes than it was handed: on a disk the medium is full.
            stream->at_end = true;
            if (taken == 0)
                return false;
        }
        done += static_cast<std::size_t>(taken);
        if (done >= length)
            return true;
    }
}

// The buffered stream's path for a text of at most BUFFER_BYPASS_LIMIT
// bytes that does not go into the free space of its buffer at once.
bool write_buffered(TextStream *stream, const unsigned char *bytes, std::size_t length)
{
    if (stream->buffer == nullptr && !obtain_buffer(stream))
        return false;
    while (length > 0) {
        // A buffer that a text fills exactly stays full until the next transfer.
        if (stream->count == 0 && !flush_stream(stream))
            return false;
        const std::size_t take = length < stream->count ? length : stream->count;
        std::memcpy(stream->buffer + stream->position, bytes, take);
        stream->position += take;
        stream->count -= take;
        bytes += take;
        length -= take;
    }
    return true;
}

// What write_text and write_piece do: length bytes of text to the stream.
// For a piece (piece is the text's own area, or null for any other text;
// a piece has at least one byte) the direct hand-over does not search for
// its LF. Inline in both: each runs once per piece, and a call
// costs about as much as the work.
[[gnu::always_inline]] inline bool write_stream(TextStream *stream, const unsigned char *text, std::size_t length,
                                                unsigned char *piece)
{
    if (piece == nullptr && length == 0)
        return true;
    if (stream->access == Access::READING || stream->at_end || stream->in_error)
        return false;
    if (!stream->unbuffered) {
        if (length <= BUFFER_BYPASS_LIMIT) {
            // A stream without a buffer has no free space (count 0).
            if (length > stream->count)
                return write_buffered(stream, text, length);
            std::memcpy(stream->buffer + stream->position, text, length);
            stream->position += length;
            stream->count -= length;
            return true;
        }
        // Past the buffer, which goes first.
        if ((stream->buffer == nullptr && !obtain_buffer(stream)) || !flush_stream(stream))
            return false;
    }
    // A piece is always shorter than a chunk.
    const long taken = piece != nullptr
                           ? text_write_piece(*stream->info, piece, length)
                           : text_write(*stream->info, text, length < DIRECT_CHUNK_SIZE ? length : DIRECT_CHUNK_SIZE);
    return taken == static_cast<long>(length) || hand_over_rest(stream, text, length, taken);
}

// A piece's rule, which spares the search for its LF: its one LF, if any,
// is its last byte, and a NUL follows it. For the debug build's checks.
[[maybe_unused]] bool keeps_piece_rule(const LinePiece *piece)
{
    return piece->length > 0 && piece->length < LINE_PIECE_SIZE &&
           std::memchr(piece->text, LF, piece->length - 1) == nullptr && piece->text[piece->length] == '\0';
}

}  // namespace

bool write_text(const char *text, std::size_t length, TextStream *stream)
{
    return write_stream(stream, reinterpret_cast<const unsigned char *>(text), length, nullptr);
}

bool write_piece(LinePiece *piece, TextStream *stream)
{
    assert(keeps_piece_rule(piece));
    auto *bytes = reinterpret_cast<unsigned char *>(piece->text);
    return write_stream(stream, bytes, piece->length, bytes);
}

bool write_piece_and_flush(LinePiece *piece, TextStream *stream)
{
    // The fast path, for a short piece and an empty buffer: the flush would
    // hand the system the piece alone, so it goes from its own area instead,
    // converted where it is (the same system write), without the copy into
    // the buffer and the search for its LF. A partial take drops the rest,
    // as the flush does. A writing stream's buffer is empty when all of it
    // is free.
    const std::size_t length = piece->length;
    if (length <= BUFFER_BYPASS_LIMIT && stream->count == STREAM_BUFFER_SIZE && stream->access != Access::READING &&
        !stream->at_end && !stream->in_error) {
        assert(keeps_piece_rule(piece));
        const long taken = text_write_piece(*stream->info, reinterpret_cast<unsigned char *>(piece->text), length);
        if (taken < 0)
            stream->in_error = true;
        else if (static_cast<std::size_t>(taken) < length)
            stream->at_end = true;
        return !stream->at_end && !stream->in_error;
    }
    const bool written = write_piece(piece, stream);
    return flush_stream(stream) && written;
}

bool flush_stream(TextStream *stream)
{
    if (stream->access == Access::READING) {
        stream->position = 0;
        stream->count = 0;
        stream->at_end = false;
        return true;
    }
    // Without a buffer the position is 0.
    if (stream->position > 0) {
        const std::size_t held = stream->position;
        const long taken = text_write(*stream->info, stream->buffer, held);
        if (taken < 0)
            stream->in_error = true;
        else if (static_cast<std::size_t>(taken) < held)
            stream->at_end = true;
        // Bytes the system did not take are dropped, not offered again.
        stream->position = 0;
        stream->count = STREAM_BUFFER_SIZE;
    }
    return !stream->at_end && !stream->in_error;
}
