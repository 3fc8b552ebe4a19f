/* The least that wib's contract costs: bulk reads of standard input; the
 * end of the input found as wib finds it (from a pipe or any other input
 * that is not a regular file, the first 0x1A; from a regular file, the
 * walk of wib's 512-byte requests: a run of 0x1A and CR bytes that ends a
 * request is cut, and the input ends at a request that holds nothing else);
 * the CR bytes dropped by runs between a search for each; then for each
 * piece (a line, or 511 bytes of a longer one, counted without CR) one
 * write of the piece in CR LF form to standard output and one to the file.
 * A file that takes less than a piece is full: "Outpuf file is full" on
 * standard output, nothing more read, status 0. At the end the commit of
 * the file's data to its device that closing it asks for.
 *
 *   contract_floor FILE < input > output
 */
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#define READ_SIZE 65536
#define REQUEST 512 /* what wib's buffered stream asks of a disk file */
#define PIECE_LIMIT 511
#define CR '\r'
#define END_MARK 0x1A

/* Text delivered but not yet handed on stands at the front; the bytes read
 * but not yet delivered follow it. */
static unsigned char input[PIECE_LIMIT + REQUEST + 1 + READ_SIZE];
static unsigned char piece[PIECE_LIMIT + 1];
static const char FULL_MESSAGE[] = "Outpuf file is full\r\n";

enum { FILE_TAKES, FILE_FULL, FILE_REFUSED };
static int file_state = FILE_TAKES;

/* Writes all of bytes; gives how many the handle took. */
static size_t put(int handle, const unsigned char *bytes, size_t count)
{
    size_t taken = 0;
    while (taken < count) {
        ssize_t got = write(handle, bytes + taken, count - taken);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        taken += (size_t)got;
    }
    return taken;
}

/* Hands one piece to both outputs; its LF, if any, goes out as CR LF. */
static void hand_on(int file, const unsigned char *from, size_t length)
{
    memcpy(piece, from, length);
    size_t out = length;
    if (piece[length - 1] == '\n') {
        piece[length - 1] = CR;
        piece[length] = '\n';
        ++out;
    }
    (void)put(1, piece, out);
    if (file_state != FILE_TAKES)
        return;
    size_t taken = put(file, piece, out);
    if (taken < out)
        file_state = taken > 0 || errno == ENOSPC || errno == EDQUOT || errno == EFBIG ? FILE_FULL : FILE_REFUSED;
}

/* Moves the bytes of [from, to) but their CR bytes to out, a run at a
 * time; gives the end of what was moved. */
static unsigned char *drop_crs(unsigned char *out, const unsigned char *from, const unsigned char *to)
{
    for (;;) {
        const unsigned char *cr = memchr(from, CR, (size_t)(to - from));
        size_t run = (size_t)((cr != NULL ? cr : to) - from);
        if (out != from)
            memmove(out, from, run);
        out += run;
        if (cr == NULL)
            return out;
        from = cr + 1;
    }
}

/* Walks wib's requests of a regular file from input[*request] on, as far as
 * the bytes up to end decide them (a request that ends in CR takes the byte
 * after it in that CR's place); gives 1 when the input ends at *request. */
static int walk_requests(size_t *request, size_t end, int at_end)
{
    size_t at = *request;
    while (end - at > REQUEST || (at_end && end > at)) {
        size_t last = at + (end - at < REQUEST ? end - at : REQUEST) - 1;
        size_t next = last + 1;
        size_t final_at = last;
        if (input[last] == CR && next < end)
            final_at = next++;
        if (input[final_at] != CR && input[final_at] != END_MARK) {
            at = next;
            continue;
        }
        /* The run of 0x1A and CR bytes that ends the request. */
        size_t first_mark = final_at;
        int marked = input[final_at] == END_MARK;
        size_t i = last;
        while (i > at && (input[i - 1] == CR || input[i - 1] == END_MARK))
            if (input[--i] == END_MARK) {
                first_mark = i;
                marked = 1;
            }
        if (!marked) {
            at = next;
        } else if (i == at) {
            *request = at;
            return 1;
        } else {
            at = first_mark; /* the run is cut: the next request begins with it */
        }
    }
    *request = at;
    return 0;
}

int main(int argc, char **argv)
{
    if (argc != 2) {
        fputs("usage: contract_floor FILE\n", stderr);
        return 2;
    }
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN); /* a file-size limit is a full medium */
    int file = open(argv[1], O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (file < 0)
        return 1;
    struct stat about;
    const int disk = fstat(0, &about) == 0 && S_ISREG(about.st_mode);
    size_t text_start = 0, text_end = 0; /* delivered, not yet handed on */
    size_t raw_start = 0, raw_end = 0;   /* read, not yet delivered */
    int ended = 0;
    while (!ended && file_state != FILE_FULL) {
        text_end -= text_start;
        memmove(input, input + text_start, text_end);
        memmove(input + text_end, input + raw_start, raw_end - raw_start);
        raw_end = text_end + raw_end - raw_start;
        raw_start = text_end;
        ssize_t got;
        do
            got = read(0, input + raw_end, READ_SIZE);
        while (got < 0 && errno == EINTR);
        const int at_end = got <= 0; /* a refused read ends the input too */
        size_t delivered = raw_end + (got > 0 ? (size_t)got : 0);
        if (disk) {
            size_t request = raw_start;
            ended = walk_requests(&request, delivered, at_end) || at_end;
            raw_end = delivered;
            delivered = request;
        } else {
            const unsigned char *mark = memchr(input + raw_end, END_MARK, delivered - raw_end);
            ended = mark != NULL || at_end;
            if (mark != NULL)
                delivered = (size_t)(mark - input);
            raw_end = delivered;
        }
        text_end = (size_t)(drop_crs(input + text_end, input + raw_start, input + delivered) - input);
        raw_start = delivered;

        size_t start = 0;
        while (file_state != FILE_FULL) {
            size_t left = text_end - start;
            size_t room = left < PIECE_LIMIT ? left : PIECE_LIMIT;
            const unsigned char *lf = memchr(input + start, '\n', room);
            if (lf == NULL && left < PIECE_LIMIT && !(ended && left > 0))
                break;
            size_t length = lf != NULL ? (size_t)(lf - (input + start)) + 1 : room;
            hand_on(file, input + start, length);
            start += length;
        }
        text_start = start;
    }
    if (file_state == FILE_FULL)
        (void)put(1, (const unsigned char *)FULL_MESSAGE, sizeof FULL_MESSAGE - 1);
    fsync(file);
    close(file);
    return 0;
}
