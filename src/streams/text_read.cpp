// The read routine: a handle's bytes in the DOS text form become bare LF
// lines, with CR dropped and a run of 0x1A at the end of a block cut off.
#include <cstring>

#include "streams/stream_internal.h"

namespace {

// Below this many bytes after a CR a byte loop costs less than a search and
// a move: a request from a pipe ends in its line's CR LF.
constexpr std::size_t SHORT_TAIL = 16;

// Drops every CR from the first length bytes of area, the first of which
// stands at out; gives the bytes left. Each run of bytes between two CRs
// moves down whole: CR LF text has a CR in every line, and a copy byte by
// byte would touch the rest of the block.
std::size_t remove_crs_from(unsigned char *area, std::size_t length, unsigned char *out)
{
    const unsigned char *const end = area + length;
    const unsigned char *in = out + 1;
    while (static_cast<std::size_t>(end - in) > SHORT_TAIL) {
        const auto *cr = static_cast<const unsigned char *>(std::memchr(in, CR, static_cast<std::size_t>(end - in)));
        const unsigned char *const run_end = cr != nullptr ? cr : end;
        const auto run = static_cast<std::size_t>(run_end - in);
        std::memmove(out, in, run);
        out += run;
        in = run_end + (cr != nullptr ? 1 : 0);
    }
    for (; in < end; ++in)
        if (*in != CR)
            *out++ = *in;
    return static_cast<std::size_t>(out - area);
}

// Drops every CR from the first length bytes of area; gives the bytes left.
std::size_t remove_crs(unsigned char *area, std::size_t length)
{
    auto *first = static_cast<unsigned char *>(std::memchr(area, CR, length));
    return first == nullptr ? length : remove_crs_from(area, length, first);
}

// Converts the block of got bytes that the system gave (or passes on its 0
// or -1): CR removal and the end-mark rule. A block of nothing but CR is
// followed by the next one. Out of line, so that the path of a byte that
// needs no conversion stays short.
long convert_block(int handle, unsigned char *area, std::size_t size, long got)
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
long text_read_unconverted(int handle, unsigned char *area, std::size_t size)
{
    if (handle_info(handle) == nullptr)
        return -1;
    return host_read(handle, area, size);
}

// The read routine for held bytes whose first CR the caller found: when the
// host gives them whole, dropping the CRs is their whole conversion (they
// end in neither CR nor 0x1A); anything else gets the whole conversion.
long text_read_held(int handle, unsigned char *area, std::size_t size, std::size_t first_cr)
{
    if (handle_info(handle) == nullptr)
        return -1;
    const long got = host_read(handle, area, size);
    if (got != static_cast<long>(size))
        return convert_block(handle, area, size, got);
    return static_cast<long>(remove_crs_from(area, size, area + first_cr));
}
