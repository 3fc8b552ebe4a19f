// Reading line pieces.
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#elif defined(__ARM_NEON)
#include <arm_neon.h>
#endif

#include "streams/stream_internal.h"

namespace {

// Where the byte first comes in bytes[0, size), or size where it does not.
std::size_t find(const unsigned char *bytes, unsigned char byte, std::size_t size)
{
    const void *at = std::memchr(bytes, byte, size);
    return at != nullptr ? static_cast<std::size_t>(static_cast<const unsigned char *>(at) - bytes) : size;
}

// Where the first byte of at most 0x1A (a control byte) comes in
// bytes[0, size), or size where none does, a byte at a time.
std::size_t find_control_bytewise(const unsigned char *bytes, std::size_t size)
{
    std::size_t at = 0;
    while (at < size && bytes[at] > EOF_MARK)
        ++at;
    return at;
}

#if defined(__SSE2__)
// What find_control_bytewise finds, 32 bytes a step, since most bytes of a
// line are none of the few the read routine looks at.
std::size_t find_control(const unsigned char *bytes, std::size_t size)
{
    if (size < 16)
        return find_control_bytewise(bytes, size);
    const __m128i highest = _mm_set1_epi8(static_cast<char>(EOF_MARK));
    // The bytes of a block that are at most 0x1A.
    const auto controls = [&](std::size_t at) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes + at));
        return _mm_cmpeq_epi8(_mm_min_epu8(block, highest), block);
    };
    std::size_t at = 0;
    for (; at + 32 <= size; at += 32) {
        const __m128i low = controls(at);
        const __m128i high = controls(at + 16);
        if (_mm_movemask_epi8(_mm_or_si128(low, high)) != 0) {
            const auto low_mask = static_cast<unsigned>(_mm_movemask_epi8(low));
            return low_mask != 0 ? at + static_cast<std::size_t>(__builtin_ctz(low_mask))
                                 : at + 16 + static_cast<std::size_t>(__builtin_ctz(_mm_movemask_epi8(high)));
        }
    }
    // At most 31 bytes are left: one step of 16, then one that ends at
    // size and overlaps bytes already looked at.
    for (int step = 0; step < 2 && at < size; ++step, at += 16) {
        if (at + 16 > size)
            at = size - 16;
        if (const auto mask = static_cast<unsigned>(_mm_movemask_epi8(controls(at))))
            return at + static_cast<std::size_t>(__builtin_ctz(mask));
    }
    return size;
}
#elif defined(__ARM_NEON)
// The same with NEON, 32 bytes a step.
std::size_t find_control(const unsigned char *bytes, std::size_t size)
{
    if (size < 16)
        return find_control_bytewise(bytes, size);
    const uint8x16_t highest = vdupq_n_u8(EOF_MARK);
    // A block's bytes that are at most 0x1A as four bits each, lowest
    // address lowest: zero where there is none.
    const auto mask_of = [](uint8x16_t controls) {
        return vget_lane_u64(vreinterpret_u64_u8(vshrn_n_u16(vreinterpretq_u16_u8(controls), 4)), 0);
    };
    const auto controls = [&](std::size_t at) { return vcleq_u8(vld1q_u8(bytes + at), highest); };
    std::size_t at = 0;
    for (; at + 32 <= size; at += 32) {
        const uint8x16_t low = controls(at);
        const uint8x16_t high = controls(at + 16);
        if (mask_of(vorrq_u8(low, high)) != 0) {
            const std::uint64_t low_mask = mask_of(low);
            return low_mask != 0 ? at + static_cast<std::size_t>(__builtin_ctzll(low_mask)) / 4
                                 : at + 16 + static_cast<std::size_t>(__builtin_ctzll(mask_of(high))) / 4;
        }
    }
    // At most 31 bytes are left: one step of 16, then one that ends at
    // size and overlaps bytes already looked at.
    for (int step = 0; step < 2 && at < size; ++step, at += 16) {
        if (at + 16 > size)
            at = size - 16;
        if (const std::uint64_t mask = mask_of(controls(at)))
            return at + static_cast<std::size_t>(__builtin_ctzll(mask)) / 4;
    }
    return size;
}
#else
std::size_t find_control(const unsigned char *bytes, std::size_t size)
{
    return find_control_bytewise(bytes, size);
}
#endif

// Where the first byte that the read routine must look at, LF, CR or
// 0x1A, comes in bytes[0, size), or size where none does.
std::size_t find_special(const unsigned char *bytes, std::size_t size)
{
    std::size_t at = 0;
    for (;;) {
        at += find_control(bytes + at, size - at);
        if (at == size || bytes[at] == LF || bytes[at] == CR || bytes[at] == EOF_MARK)
            return at;
        ++at;  // another control byte (a tab, a NUL): data
    }
}

// The first bytes of a held run that one request may ask for: those that
// the read routine gives just as it would one byte at a time, up to and
// including an LF, short of a 0x1A (which ends a pipe's input wherever it
// stands), and not ending in CR (whose look-ahead byte must come alone). A
// CR inside goes either way; *first_cr tells where the first one stands, or
// size where there is none, so that the read routine converts only from it.
std::size_t one_request(const unsigned char *bytes, std::size_t size, std::size_t *first_cr)
{
    const std::size_t special = find_special(bytes, size);
    if (special == size || bytes[special] != CR) {
        *first_cr = size;
        return special < size && bytes[special] == LF ? special + 1 : special;
    }
    *first_cr = special;
    // A CR LF line end, the usual CR: nothing before the CR is special, so
    // the request ends with the LF, as the searches below would find.
    if (special + 1 < size && bytes[special + 1] == LF)
        return special + 2;
    std::size_t asked = find(bytes, LF, size);
    if (asked < size)
        ++asked;
    asked = find(bytes, EOF_MARK, asked);
    while (asked > 0 && bytes[asked - 1] == CR)
        --asked;
    return asked;
}

// One byte per system read, so that nothing past the piece is taken from a
// pipe or a terminal and any 0x1A on them ends the input. Where the host has
// already read ahead, the bytes that it holds are asked for in runs, one
// request each: the same bytes, taken from the handle alike, that one request
// per byte would bring, without a call per byte. A 0x1A and a CR that ends
// a run still go alone. Kept inside read_line: the compiler would otherwise
// make it a call of its own per piece once the read routines it picks from
// grow, and that call and its spills cost more than the routine's branches.
[[gnu::always_inline]] inline std::size_t read_unbuffered(unsigned char *piece, std::size_t limit, TextStream *stream)
{
    const int handle = stream->handle;
    std::size_t length = 0;
    while (length < limit) {
        const unsigned char *held = nullptr;
        std::size_t run = host_held(handle, &held);
        std::size_t first_cr = 0;
        if (run > 0)
            run = one_request(held, run < limit - length ? run : limit - length, &first_cr);
        const long got = run == 0         ? text_read(handle, piece + length, 1)
                         : first_cr < run ? text_read_held(handle, piece + length, run, first_cr)
                                          : text_read_unconverted(handle, piece + length, run);
        if (got <= 0) {
            if (got == 0)
                stream->at_end = true;
            else
                stream->in_error = true;
            break;
        }
        length += static_cast<std::size_t>(got);
        if (piece[length - 1] == LF)
            break;
    }
    return length;
}

// Reads the next block into the stream's empty buffer, which the first
// block brings. Gives false at the end of data (at_end set), on a refusal
// and for want of memory (in_error set). Out of line: it runs once a block.
[[gnu::noinline]] bool refill(TextStream *stream)
{
    if (stream->buffer == nullptr && !obtain_buffer(stream))
        return false;
    const long got = text_read(stream->handle, stream->buffer, STREAM_BUFFER_SIZE);
    if (got <= 0) {
        if (got == 0)
            stream->at_end = true;
        else
            stream->in_error = true;
        return false;
    }
    stream->position = 0;
    stream->count = static_cast<std::size_t>(got);
    return true;
}

std::size_t read_buffered(unsigned char *piece, std::size_t limit, TextStream *stream)
{
    std::size_t length = 0;
    for (;;) {
        // Without a buffer the count is 0. After a refusal there is no
        // piece: it would have a hole where the failed block was.
        if (stream->count == 0 && (length == limit || !refill(stream)))
            return stream->in_error ? 0 : length;
        const unsigned char *from = stream->buffer + stream->position;
        const std::size_t room = limit - length < stream->count ? limit - length : stream->count;
        const std::size_t lf = find(from, LF, room);
        const std::size_t take = lf < room ? lf + 1 : room;
        std::memcpy(piece + length, from, take);
        length += take;
        stream->position += take;
        stream->count -= take;
        if (lf < room || length == limit)
            return length;
    }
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

bool read_line(LinePiece *piece, TextStream *stream)
{
    piece->length = read_line(piece->text, sizeof piece->text, stream);
    return piece->length > 0;
}
