// Writing texts and flushing.
#include <cstring>

#include "streams/stream_internal.h"

namespace {

// Goes on with a hand-over of the text in chunks whose first chunk the
// write routine took taken of. After a partial take the rest is offered
// again; the system's 0 or a refusal ends the hand-over.
[[gnu::noinline]] bool hand_over_rest(TextStream *stream, const unsigned char *text, std::size_t length, long taken)
{
    std::size_t done = 0;
    for (;;) {
        const std::size_t chunk = length - done < DIRECT_CHUNK_SIZE ? length - done : DIRECT_CHUNK_SIZE;
        if (done > 0)
            taken = text_write(stream->handle, text + done, chunk);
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

// Hands the text to the write routine in chunks: nearly every text is one
// chunk that the system takes whole.
bool hand_over_directly(TextStream *stream, const unsigned char *text, std::size_t length)
{
    if (length > DIRECT_CHUNK_SIZE)
        return hand_over_rest(stream, text, length, text_write(stream->handle, text, DIRECT_CHUNK_SIZE));
    const long taken = text_write(stream->handle, text, length);
    if (taken == static_cast<long>(length))
        return true;
    return hand_over_rest(stream, text, length, taken);
}

// The buffered stream's path for a text that does not go into the free
// space of its buffer at once.
[[gnu::noinline]] bool write_buffered(TextStream *stream, const unsigned char *bytes, std::size_t length)
{
    if (stream->buffer == nullptr && !obtain_buffer(stream))
        return false;
    if (length > BUFFER_BYPASS_LIMIT)
        return flush_stream(stream) && hand_over_directly(stream, bytes, length);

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

}  // namespace

bool write_text(const char *text, std::size_t length, TextStream *stream)
{
    if (length == 0)
        return true;
    if (stream->access == Access::READING || stream->at_end || stream->in_error)
        return false;
    const auto *bytes = reinterpret_cast<const unsigned char *>(text);
    if (stream->unbuffered)
        return hand_over_directly(stream, bytes, length);
    // A stream without a buffer has no free space (count 0): it goes on to write_buffered.
    if (length <= stream->count && length <= BUFFER_BYPASS_LIMIT) {
        // Into the free space at once: the loop of write_buffered would make this one copy.
        std::memcpy(stream->buffer + stream->position, bytes, length);
        stream->position += length;
        stream->count -= length;
        return true;
    }
    return write_buffered(stream, bytes, length);
}

bool write_piece(char *piece, std::size_t length, TextStream *stream)
{
    if (length == 0)
        return true;
    if (stream->access == Access::READING || stream->at_end || stream->in_error)
        return false;
    if (length >= STAGING_SIZE)
        return write_text(piece, length, stream);  // longer than any piece: nothing to spare
    auto *bytes = reinterpret_cast<unsigned char *>(piece);
    if (!stream->unbuffered) {
        if (length <= BUFFER_BYPASS_LIMIT) {
            if (stream->position != 0 || length > stream->count)
                return write_buffered(stream, bytes, length);
            // Alone in the buffer: the flush knows where its LF is.
            std::memcpy(stream->buffer, bytes, length);
            stream->position = length;
            stream->count -= length;
            stream->piece_end = length;
            return true;
        }
        if ((stream->buffer == nullptr && !obtain_buffer(stream)) || !flush_stream(stream))
            return false;
    }
    const long taken = text_write_piece(stream->handle, bytes, length);
    return taken == static_cast<long>(length) || hand_over_rest(stream, bytes, length, taken);
}

bool flush_stream(TextStream *stream)
{
    if (stream->access == Access::READING) {
        stream->position = 0;
        stream->count = 0;
        stream->at_end = false;
        return true;
    }
    if (stream->buffer != nullptr && stream->position > 0) {
        const std::size_t held = stream->position;
        // A piece alone in the buffer needs no search for its LF.
        const long taken = held == stream->piece_end
                               ? text_write_piece(stream->handle, stream->buffer, held)
                               : text_write_in_place(stream->handle, stream->buffer, held, STREAM_BUFFER_SIZE);
        if (taken < 0)
            stream->in_error = true;
        else if (static_cast<std::size_t>(taken) < held)
            stream->at_end = true;
        // Bytes the system did not take are dropped, not offered again.
        stream->position = 0;
        stream->count = STREAM_BUFFER_SIZE;
        stream->piece_end = 0;
    }
    return !stream->at_end && !stream->in_error;
}
