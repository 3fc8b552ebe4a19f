// The least that wib's contract costs on DOS: reads of standard input in
// large blocks; the end of the input found as WIB.COM finds it (from a
// device or any other input that is not a local file, the first 0x1A; from
// a local file, the walk of the stream's 512-byte requests: a run of 0x1A
// and CR bytes that ends a request is cut, and the input ends at a request
// that holds nothing else); the CR bytes dropped by runs between a search
// for each; then for each piece (a line, or 511 bytes of a longer one,
// counted without CR) one write of the piece in CR LF form to standard
// output and one to the file. A file that takes less than a piece is full:
// "Outpuf file is full" on standard output, nothing more read, status 0.
// Built with the same toolchain and run-time as WIB.COM, over the same host.
//
//   FLOOR FILE < input > output
#include <cstring>

#include "host/host.h"

namespace {

constexpr std::size_t READ_SIZE = 16384;  // one read of standard input
constexpr std::size_t REQUEST = 512;      // what the buffered stream asks of a local file
constexpr std::size_t PIECE_LIMIT = 511;
constexpr unsigned char CR = '\r';
constexpr unsigned char END_MARK = 0x1A;
constexpr int STATUS_FAILED = 1;
constexpr char FULL_MESSAGE[] = "Outpuf file is full\r\n";

// Text delivered but not yet handed on stands at the front; the bytes read
// but not yet delivered follow it.
unsigned char input[PIECE_LIMIT + REQUEST + 1 + READ_SIZE];
unsigned char piece[PIECE_LIMIT + 1];

enum class FileState : unsigned char { TAKES, FULL, REFUSED };
FileState file_state = FileState::TAKES;

// Hands one piece to both outputs; its LF, if any, goes out as CR LF.
void hand_on(int file, const unsigned char *from, std::size_t length)
{
    std::memcpy(piece, from, length);
    std::size_t out = length;
    if (piece[length - 1] == '\n') {
        piece[length - 1] = CR;
        piece[length] = '\n';
        ++out;
    }
    host_write(1, piece, out);
    if (file_state != FileState::TAKES)
        return;
    const long taken = host_write(file, piece, out);
    if (taken < 0)
        file_state = FileState::REFUSED;
    else if (static_cast<std::size_t>(taken) < out)
        file_state = FileState::FULL;
}

// Moves the bytes of [from, to) but their CR bytes to out, a run at a time;
// gives the end of what was moved.
unsigned char *drop_crs(unsigned char *out, const unsigned char *from, const unsigned char *to)
{
    for (;;) {
        const auto *cr = static_cast<const unsigned char *>(std::memchr(from, CR, static_cast<std::size_t>(to - from)));
        const auto run = static_cast<std::size_t>((cr != nullptr ? cr : to) - from);
        if (out != from)
            std::memmove(out, from, run);
        out += run;
        if (cr == nullptr)
            return out;
        from = cr + 1;
    }
}

// Walks the stream's requests of a local file from input[request] on, as
// far as the bytes up to end decide them (a request that ends in CR takes
// the byte after it in that CR's place); gives true when the input ends at
// request.
bool walk_requests(std::size_t &request, std::size_t end, bool at_end)
{
    std::size_t at = request;
    while (end - at > REQUEST || (at_end && end > at)) {
        const std::size_t last = at + (end - at < REQUEST ? end - at : REQUEST) - 1;
        std::size_t next = last + 1;
        std::size_t final_at = last;
        if (input[last] == CR && next < end)
            final_at = next++;
        if (input[final_at] != CR && input[final_at] != END_MARK) {
            at = next;
            continue;
        }
        // The run of 0x1A and CR bytes that ends the request.
        bool marked = input[final_at] == END_MARK;
        std::size_t first_mark = final_at;
        std::size_t i = last;
        while (i > at && (input[i - 1] == CR || input[i - 1] == END_MARK))
            if (input[--i] == END_MARK) {
                first_mark = i;
                marked = true;
            }
        if (!marked) {
            at = next;
        } else if (i == at) {
            request = at;
            return true;
        } else {
            at = first_mark;  // the run is cut: the next request begins with it
        }
    }
    request = at;
    return false;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 2)
        host_exit(STATUS_FAILED);
    const int file = host_open(argv[1], OpenRequest{Access::WRITING, true, false});
    if (file < 0)
        host_exit(STATUS_FAILED);
    const bool disk = host_handle_kind(0) == HandleKind::LOCAL_FILE;
    std::size_t text_start = 0;  // delivered, not yet handed on
    std::size_t text_end = 0;
    std::size_t raw_start = 0;  // read, not yet delivered
    std::size_t raw_end = 0;
    bool ended = false;
    while (!ended && file_state != FileState::FULL) {
        text_end -= text_start;
        std::memmove(input, input + text_start, text_end);
        std::memmove(input + text_end, input + raw_start, raw_end - raw_start);
        raw_end = text_end + raw_end - raw_start;
        raw_start = text_end;
        const long got = host_read(0, input + raw_end, READ_SIZE);
        const bool at_end = got <= 0;  // a refused read ends the input too
        std::size_t delivered = raw_end + (got > 0 ? static_cast<std::size_t>(got) : 0);
        if (disk) {
            std::size_t request = raw_start;
            ended = walk_requests(request, delivered, at_end) || at_end;
            raw_end = delivered;
            delivered = request;
        } else {
            const auto *mark =
                static_cast<const unsigned char *>(std::memchr(input + raw_end, END_MARK, delivered - raw_end));
            ended = mark != nullptr || at_end;
            if (mark != nullptr)
                delivered = static_cast<std::size_t>(mark - input);
            raw_end = delivered;
        }
        text_end = static_cast<std::size_t>(drop_crs(input + text_end, input + raw_start, input + delivered) - input);
        raw_start = delivered;

        std::size_t start = 0;
        while (file_state != FileState::FULL) {
            const std::size_t left = text_end - start;
            const std::size_t room = left < PIECE_LIMIT ? left : PIECE_LIMIT;
            const auto *lf = static_cast<const unsigned char *>(std::memchr(input + start, '\n', room));
            if (lf == nullptr && left < PIECE_LIMIT && !(ended && left > 0))
                break;
            const std::size_t length = lf != nullptr ? static_cast<std::size_t>(lf - (input + start)) + 1 : room;
            hand_on(file, input + start, length);
            start += length;
        }
        text_start = start;
    }
    if (file_state == FileState::FULL)
        host_write(1, FULL_MESSAGE, sizeof FULL_MESSAGE - 1);
    host_close(file);
    host_exit(0);
}
