// The least that wib's contract costs on DOS: reads of standard input in
// large blocks, each searched for a 0x1A, which ends the input as it would
// on a pipe; then for each piece (a line, or 511 bytes of a longer one) a
// search for CR, since no input promises to have none, the CR bytes dropped
// where there are any, and one write of the piece in CR LF form to standard
// output and one to the file. Built with the same toolchain and run-time as
// WIB.COM, over the same host.
//
//   FLOOR FILE < input > output
#include <cstring>

#include "host/host.h"

namespace {

constexpr std::size_t READ_SIZE = 16384;  // one read of standard input
constexpr std::size_t PIECE_LIMIT = 511;
constexpr unsigned char END_MARK = 0x1A;
constexpr int STATUS_FAILED = 1;

unsigned char input[READ_SIZE + PIECE_LIMIT];
unsigned char piece[PIECE_LIMIT + 1];

bool put(int handle, const unsigned char *bytes, std::size_t count)
{
    return host_write(handle, bytes, count) == static_cast<long>(count);
}

// Hands one piece to both outputs without its CR bytes; its LF, if any, goes
// out as CR LF.
bool hand_on(int file, const unsigned char *from, std::size_t length)
{
    const auto *cr = static_cast<const unsigned char *>(std::memchr(from, '\r', length));
    if (cr == nullptr) {
        std::memcpy(piece, from, length);
    } else {
        std::size_t kept = static_cast<std::size_t>(cr - from);
        std::memcpy(piece, from, kept);
        for (std::size_t i = kept + 1; i < length; ++i)
            if (from[i] != '\r')
                piece[kept++] = from[i];
        length = kept;
        if (length == 0)
            return true;
    }
    std::size_t out = length;
    if (piece[length - 1] == '\n') {
        piece[length - 1] = '\r';
        piece[length] = '\n';
        ++out;
    }
    return put(1, piece, out) && put(file, piece, out);
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 2)
        host_exit(STATUS_FAILED);
    const int file = host_open(argv[1], OpenRequest{Access::WRITING, true, false});
    if (file < 0)
        host_exit(STATUS_FAILED);
    std::size_t start = 0;
    std::size_t end = 0;
    bool marked = false;  // a 0x1A was read: nothing after it counts
    for (;;) {
        const std::size_t left = end - start;
        const std::size_t room = left < PIECE_LIMIT ? left : PIECE_LIMIT;
        const auto *lf = static_cast<const unsigned char *>(std::memchr(input + start, '\n', room));
        if (lf != nullptr || left >= PIECE_LIMIT) {
            const std::size_t length = lf != nullptr ? static_cast<std::size_t>(lf - (input + start)) + 1 : room;
            if (!hand_on(file, input + start, length))
                host_exit(STATUS_FAILED);
            start += length;
            continue;
        }
        if (marked)
            break;
        // Keep the unfinished piece and read behind it.
        std::memmove(input, input + start, left);
        start = 0;
        end = left;
        const long got = host_read(0, input + end, READ_SIZE);
        if (got < 0)
            host_exit(STATUS_FAILED);
        if (got == 0)
            break;
        const auto *mark =
            static_cast<const unsigned char *>(std::memchr(input + end, END_MARK, static_cast<std::size_t>(got)));
        marked = mark != nullptr;
        end = marked ? static_cast<std::size_t>(mark - input) : end + static_cast<std::size_t>(got);
    }
    if (end > start && !hand_on(file, input + start, end - start))
        host_exit(STATUS_FAILED);
    host_close(file);
    host_exit(0);
}
