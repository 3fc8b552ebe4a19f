/* The least that wib's contract costs: bulk reads of standard input, each
 * searched for a 0x1A, which ends the input as it does on a pipe; then for
 * each piece (a line, or 511 bytes of a longer one) a search for CR, since
 * no input promises to have none, the CR bytes dropped where there are any,
 * and one write of the piece in CR LF form to standard output and one to
 * the file; at the end the commit of the file's data to its device that
 * closing it asks for.
 *
 *   contract_floor FILE < input > output
 */
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#define READ_SIZE 65536
#define PIECE_LIMIT 511
#define END_MARK 0x1A

static unsigned char input[READ_SIZE + PIECE_LIMIT];
static unsigned char piece[PIECE_LIMIT + 1];

static int put(int handle, const unsigned char *bytes, size_t count)
{
    while (count > 0) {
        ssize_t taken = write(handle, bytes, count);
        if (taken <= 0)
            return -1;
        bytes += taken;
        count -= (size_t)taken;
    }
    return 0;
}

/* Hands one piece to both outputs without its CR bytes; its LF, if any,
 * goes out as CR LF. */
static int hand_on(int file, const unsigned char *from, size_t length)
{
    const unsigned char *cr = memchr(from, '\r', length);
    if (cr == NULL) {
        memcpy(piece, from, length);
    } else {
        size_t kept = (size_t)(cr - from);
        memcpy(piece, from, kept);
        for (size_t i = kept + 1; i < length; ++i)
            if (from[i] != '\r')
                piece[kept++] = from[i];
        length = kept;
        if (length == 0)
            return 0;
    }
    size_t out = length;
    if (piece[length - 1] == '\n') {
        piece[length - 1] = '\r';
        piece[length] = '\n';
        ++out;
    }
    return put(1, piece, out) == 0 && put(file, piece, out) == 0 ? 0 : -1;
}

int main(int argc, char **argv)
{
    if (argc != 2) {
        fputs("usage: contract_floor FILE\n", stderr);
        return 2;
    }
    int file = open(argv[1], O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (file < 0)
        return 1;
    size_t start = 0, end = 0;
    int marked = 0; /* a 0x1A was read: nothing after it counts */
    for (;;) {
        size_t left = end - start;
        size_t room = left < PIECE_LIMIT ? left : PIECE_LIMIT;
        const unsigned char *lf = memchr(input + start, '\n', room);
        if (lf != NULL || left >= PIECE_LIMIT) {
            size_t length = lf != NULL ? (size_t)(lf - (input + start)) + 1 : PIECE_LIMIT;
            if (hand_on(file, input + start, length) != 0)
                return 1;
            start += length;
            continue;
        }
        if (marked) {
            if (left > 0 && hand_on(file, input + start, left) != 0)
                return 1;
            break;
        }
        /* Less than a piece left: keep it and read on behind it. */
        memmove(input, input + start, left);
        start = 0;
        end = left;
        ssize_t got = read(0, input + end, READ_SIZE);
        if (got < 0)
            return 1;
        if (got == 0) {
            if (left > 0 && hand_on(file, input, left) != 0)
                return 1;
            break;
        }
        const unsigned char *mark = memchr(input + end, END_MARK, (size_t)got);
        marked = mark != NULL;
        end = marked ? (size_t)(mark - input) : end + (size_t)got;
    }
    return fsync(file) == 0 && close(file) == 0 ? 0 : 1;
}
