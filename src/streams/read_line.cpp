// Reading line pieces.
#include <cstring>

#include "streams/stream_internal.h"

namespace {

// One byte per system read, so that nothing past the piece is taken from a
// pipe or a terminal and any 0x1A on them ends the input. Flattened: where
// the build optimises across files, the calls made for every byte (the read
// routine, the handle lookup, the host's read) are inlined into the loop.
[[gnu::flatten]] std::size_t read_unbuffered(unsigned char *piece, std::size_t limit, TextStream *stream)
{
    const int handle = stream->handle;
    std::size_t length = 0;
    while (length < limit) {
        const long got = text_read(handle, piece + length, 1);
        if (got <= 0) {
            if (got == 0)
                stream->at_end = true;
            else
                stream->in_error = true;
            break;
        }
        if (piece[length++] == LF)
            break;
    }
    return length;
}

std::size_t read_buffered(unsigned char *piece, std::size_t limit, TextStream *stream)
{
    if (stream->buffer == nullptr && !obtain_buffer(stream))
        return 0;
    std::size_t length = 0;
    while (length < limit) {
        if (stream->count == 0) {
            const long got = text_read(stream->handle, stream->buffer, STREAM_BUFFER_SIZE);
            if (got == 0) {
                stream->at_end = true;
                break;
            }
            if (got < 0) {
                // The piece would have a hole where the failed block was.
                stream->in_error = true;
                return 0;
            }
            stream->position = 0;
            stream->count = static_cast<std::size_t>(got);
        }
        const unsigned char *from = stream->buffer + stream->position;
        const std::size_t room = limit - length < stream->count ? limit - length : stream->count;
        const void *lf = std::memchr(from, LF, room);
        const std::size_t take =
            lf != nullptr ? static_cast<std::size_t>(static_cast<const unsigned char *>(lf) - from) + 1 : room;
        std::memcpy(piece + length, from, take);
        length += take;
        stream->position += take;
        stream->count -= take;
        if (lf != nullptr)
            break;
    }
    return length;
}

}  // namespace

std::size_t read_line(char *piece, std::size_t size, TextStream *stream)
{
    if (stream->access == Access::WRITING || stream->at_end || stream->in_error || size == 0)
        return 0;
    auto *bytes = reinterpret_cast<unsigned char *>(piece);
    const std::size_t length = stream->unbuffered ? read_unbuffered(bytes, size - 1, stream)
                                                  : read_buffered(bytes, size - 1, stream);
    bytes[length] = 0;
    return length;
}
