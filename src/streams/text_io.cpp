// The handle-level transfers: the text conversions between the DOS form on
// the outside and bare LF lines on the inside.
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "streams/stream_internal.h"

namespace {

// Drops every CR from the first length bytes of area; gives the bytes left.
std::size_t remove_crs(unsigned char *area, std::size_t length)
{
    auto *first = static_cast<unsigned char *>(std::memchr(area, CR, length));
    if (first == nullptr)
        return length;
    unsigned char *out = first;
    for (const unsigned char *in = first + 1; in < area + length; ++in)
        if (*in != CR)
            *out++ = *in;
    return static_cast<std::size_t>(out - area);
}

}  // namespace

namespace {

// The conversion of a block that got bytes from the system brought (or the
// system's 0 or -1): CR removal and the end-mark rule. A block of nothing
// but CR is followed by the next one. Out of line, so that the path of a
// plain byte stays short.
[[gnu::noinline]] long convert_block(int handle, unsigned char *area, std::size_t size, long got)
{
    for (;; got = host_read(handle, area, size)) {
        if (got <= 0)
            return got;
        const auto length = static_cast<std::size_t>(got);

        // A CR at the end of the block may begin a CR LF pair: read one byte
        // more into its place. When none comes, the CR stays and is dropped.
        bool replaced_cr = false;
        if (area[length - 1] == CR) {
            unsigned char next;
            if (host_read(handle, &next, 1) == 1) {
                area[length - 1] = next;
                replaced_cr = true;
            }
        }

        // A run of 0x1A ending the block (CR bytes among and after it do not
        // count) is the end of the text. Find its first mark before the CRs go.
        std::size_t first_mark = length;
        std::size_t marks = 0;
        for (std::size_t i = length; i > 0 && (area[i - 1] == CR || area[i - 1] == EOF_MARK); --i)
            if (area[i - 1] == EOF_MARK) {
                first_mark = i - 1;
                ++marks;
            }

        const std::size_t kept = remove_crs(area, length);
        if (kept == 0)
            continue;
        if (marks == 0)
            return static_cast<long>(kept);

        // Give the run back, so that the next request begins with it: on a
        // disk file it is delivered as data when more than CR follows it.
        // The CR whose place the extra byte took was read too.
        std::size_t distance = length - first_mark;
        if (replaced_cr && first_mark + 1 < length)
            ++distance;
        host_seek(handle, -static_cast<std::int64_t>(distance), Origin::CURRENT);
        return static_cast<long>(kept - marks);
    }
}

}  // namespace

long text_read(int handle, unsigned char *area, std::size_t size)
{
    if (handle_info(handle) == nullptr)
        return -1;
    const long got = host_read(handle, area, size);
    // Where nothing is read ahead an unbuffered stream reads a byte at a
    // time, and most bytes are neither CR nor a mark: they need no conversion.
    if (got == 1 && area[0] != CR && area[0] != EOF_MARK)
        return 1;
    return convert_block(handle, area, size, got);
}

// The read routine for bytes that hold neither CR nor 0x1A, as host_held
// showed them: its conversions have nothing to do.
long text_read_plain(int handle, unsigned char *area, std::size_t size)
{
    if (handle_info(handle) == nullptr)
        return -1;
    return host_read(handle, area, size);
}

namespace {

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

// Hands the staged bytes to the system; the next staged byte will be
// data[next]. Gives false when the system did not take them all, with the
// routine's result in *result: -1 for a refusal, else the data bytes taken
// in full.
bool hand_staging(Staging &staging, std::size_t next, long *result)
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

// Hands count bytes from data[at] to the system as they are. Gives false when
// it did not take them all, with the routine's result in *result.
bool hand_direct(int handle, const unsigned char *data, std::size_t at, std::size_t count, long *result)
{
    const long taken = host_write(handle, data + at, count);
    if (taken == static_cast<long>(count))
        return true;
    *result = taken < 0 ? -1 : static_cast<long>(at) + taken;
    return false;
}

}  // namespace

long line_taken_in_part(HandleInfo *info, const unsigned char *data, long taken)
{
    return taken < 0 ? -1 : static_cast<long>(data_bytes_in(info, data, static_cast<std::size_t>(taken)));
}

namespace {

// What the write routine gives for a line of count data bytes, its one LF
// last, whose count + 1 converted bytes the system took taken of.
[[gnu::always_inline]] inline long line_result(HandleInfo *info, const unsigned char *data, std::size_t count,
                                               long taken)
{
    return taken == static_cast<long>(count + 1) ? static_cast<long>(count) : line_taken_in_part(info, data, taken);
}

#if defined(__SSE2__)
// Copies data[0, count) into area, count < STAGING_SIZE, at least up to and
// including its first LF; gives where that LF is, or count where there is
// none. The search and the copy of a line in one pass, 32 bytes a step.
[[gnu::always_inline]] inline std::size_t copy_to_lf(unsigned char *area, const unsigned char *data, std::size_t count)
{
    if (count < 16) {
        for (std::size_t at = 0; at < count; ++at)
            if ((area[at] = data[at]) == LF)
                return at;
        return count;
    }
    const __m128i lfs = _mm_set1_epi8(static_cast<char>(LF));
    const auto load = [&](std::size_t at) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + at)); };
    const auto store = [&](std::size_t at, __m128i block) {
        _mm_storeu_si128(reinterpret_cast<__m128i *>(area + at), block);
    };
    const auto lf_mask = [&](__m128i block) {
        return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, lfs)));
    };
    std::size_t at = 0;
    for (; at + 32 <= count; at += 32) {
        const __m128i low = load(at);
        const __m128i high = load(at + 16);
        store(at, low);
        store(at + 16, high);
        if (_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(low, lfs), _mm_cmpeq_epi8(high, lfs))) != 0) {
            const unsigned low_mask = lf_mask(low);
            return low_mask != 0 ? at + static_cast<std::size_t>(__builtin_ctz(low_mask))
                                 : at + 16 + static_cast<std::size_t>(__builtin_ctz(lf_mask(high)));
        }
    }
    // At most 31 bytes are left: the 16 that follow where more than 16 are
    // left, then the 16 that end at count, overlapping bytes already copied,
    // which hold no LF.
    if (at == count)
        return count;
    if (count - at > 16) {
        const __m128i block = load(at);
        store(at, block);
        if (const unsigned mask = lf_mask(block))
            return at + static_cast<std::size_t>(__builtin_ctz(mask));
    }
    at = count - 16;
    const __m128i block = load(at);
    store(at, block);
    if (const unsigned mask = lf_mask(block))
        return at + static_cast<std::size_t>(__builtin_ctz(mask));
    return count;
}
#else
[[gnu::always_inline]] inline std::size_t copy_to_lf(unsigned char *area, const unsigned char *data, std::size_t count)
{
    const void *lf = std::memchr(data, LF, count);
    const std::size_t at = lf != nullptr ? static_cast<std::size_t>(static_cast<const unsigned char *>(lf) - data)
                                         : count;
    std::memcpy(area, data, at < count ? at + 1 : count);
    return at;
}
#endif

// The write routine's rules for the shape of nearly every piece, a line of
// fewer than STAGING_SIZE bytes, its LF last and only: it fits in the empty
// staging area with CR LF and is handed over in one write. Gives false for
// data with another LF, which the loop then takes.
// Inlined in both its callers: a call would cost more than the line's own path.
[[gnu::always_inline]] inline bool write_line(int handle, HandleInfo *info, const unsigned char *data,
                                              std::size_t count, long *result)
{
    unsigned char area[STAGING_SIZE];
    const std::size_t lf = copy_to_lf(area, data, count);
    if (lf != count - 1)
        return false;
    area[lf] = CR;
    area[lf + 1] = LF;
    *result = line_result(info, data, count, host_write(handle, area, count + 1));
    return true;
}

// Where the first LF of data[0, count) is, for data whose last byte is LF.
std::size_t first_lf(const unsigned char *data, [[maybe_unused]] std::size_t count)
{
#if defined(WIB_HAVE_RAWMEMCHR)
    // The last byte bounds the search: no length to keep track of.
    return static_cast<std::size_t>(static_cast<const unsigned char *>(rawmemchr(data, LF)) - data);
#else
    return static_cast<std::size_t>(static_cast<const unsigned char *>(std::memchr(data, LF, count)) - data);
#endif
}

}  // namespace

// A line of fewer than room bytes, its one LF last, in an area that may be
// changed, goes out as a piece; anything else as the write routine groups it.
long text_write_in_place(int handle, unsigned char *data, std::size_t count, std::size_t room)
{
    if (count == 0 || count >= room || count >= STAGING_SIZE || data[count - 1] != LF ||
        first_lf(data, count) != count - 1)
        return text_write(handle, data, count);
    return text_write_piece(handle, data, count);
}

namespace {

// text_write past the append move, for data that is not one line of fewer
// than STAGING_SIZE bytes, or that follows a torn CR LF pair. Out of line,
// with its staging area, so that the path of one line stays short.
[[gnu::noinline]] long write_lines(int handle, HandleInfo *info, const unsigned char *data, std::size_t count)
{
    std::size_t at = 0;  // data bytes counted so far
    long result = 0;
    // The CR of this LF reached the system with the last call.
    const bool lf_alone = info->cr_taken && data[0] == LF;
    info->cr_taken = false;
    if (lf_alone) {
        if (!hand_direct(handle, data, 0, 1, &result))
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
        if (run > STAGING_SIZE - staging.used && !hand_staging(staging, at, &result))
            return result;
        if (run > STAGING_SIZE) {
            // Too long to stage: straight to the system.
            if (!hand_direct(handle, data, at, run, &result))
                return result;
            staging.from = at + run;
        } else {
            std::memcpy(staging.area + staging.used, data + at, run);
            staging.used += run;
        }
        at += run;
        if (STAGING_SIZE - staging.used < 2 && !hand_staging(staging, at, &result))
            return result;
        staging.area[staging.used++] = CR;
        staging.area[staging.used++] = LF;
        ++at;
    }
    if (!hand_staging(staging, at, &result))
        return result;
    // The bytes after the last LF go to the system as they are.
    if (at < count && !hand_direct(handle, data, at, count - at, &result))
        return result;
    return static_cast<long>(count);
}

}  // namespace

// Gives the data bytes taken: count when the system took everything. When it
// takes part of a write the routine stops and counts exactly the data bytes
// whose converted form reached the system, so that whatever is offered again
// follows on without a gap.
long text_write(int handle, const unsigned char *data, std::size_t count)
{
    HandleInfo *info = handle_info(handle);
    if (info == nullptr)
        return -1;
    if (count == 0)
        return 0;
    if (info->append)
        host_seek(handle, 0, Origin::END);
    // Nearly every call: one line, its LF last, after a write that took all.
    long result;
    if (!info->cr_taken && count < STAGING_SIZE && data[count - 1] == LF &&
        write_line(handle, info, data, count, &result))
        return result;
    return write_lines(handle, info, data, count);
}
