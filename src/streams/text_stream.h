// Text streams: buffered line-piece reading and text writing over system
// handles, with the DOS text form on the outside (lines end in CR LF, CR
// bytes are dropped on the way in, 0x1A marks the end of a text file) and a
// bare LF on the inside.
#pragma once

#include <cstddef>

#include "host/access.h"

struct HandleInfo;  // the layer's record of an open handle

constexpr std::size_t STREAM_BUFFER_SIZE = 512;  // buffer of a stream on a local disk file
constexpr std::size_t LINE_PIECE_SIZE = 512;     // a piece holds at most 511 bytes and a NUL

// One stream on one system handle.
//
// Invariants: a buffer exists only from the first transfer to the close, and
// never on an unbuffered stream. While at_end or in_error is set every read
// and write does nothing and fails; both stay set until the close. A writing
// stream's buffer holds position bytes and has count bytes free; a reading
// stream's buffer has count bytes left to read, starting at position.
// Without a buffer, position and count are 0. An open stream's handle has
// its entry in info; a free record is a reading one without an entry.
struct TextStream {
    int handle;             // system handle
    HandleInfo *info;       // the handle's entry, from the open to the close
    Access access;          // reading, writing, or both
    bool unbuffered;        // device, pipe or remote file: every transfer goes straight through
    bool at_end;            // sticky: end of data, or the system took part of a write
    bool in_error;          // sticky: the system refused a transfer, or no buffer could be had
    unsigned char *buffer;  // STREAM_BUFFER_SIZE bytes, or null
    std::size_t position;   // next byte to read / bytes held for writing
    std::size_t count;      // bytes left to read / free space for writing
    TextStream *next;       // every record ever made, for finish_streams and reuse
    bool free;              // closed, waiting to be reused by the next open
};

// Sets up standard input, output and error. Called once, before the command.
void start_streams();

TextStream *standard_input();
TextStream *standard_output();

// A line piece as read_line leaves it, the only text that write_piece
// takes. Its rule, which spares write_piece the search for the LF: the
// piece's one LF, if any, is its last byte, and a NUL follows it.
struct LinePiece {
    char text[LINE_PIECE_SIZE];  // the piece and a NUL
    std::size_t length;          // bytes in the piece: 1 to LINE_PIECE_SIZE - 1, 0 for none
};

// Reads one line piece of at most size - 1 bytes into piece: up to and
// including the next LF, or shorter where the input ends or fails first.
// Gives the piece's length, or 0 when there is no piece. NUL bytes are data;
// a NUL is stored after the piece as well.
std::size_t read_line(char *piece, std::size_t size, TextStream *stream);

// read_line into a line piece record, for write_piece. Gives false when
// there is no piece.
bool read_line(LinePiece *piece, TextStream *stream);

// Writes length bytes of text, each LF as CR LF. Gives true when every byte
// was taken.
bool write_text(const char *text, std::size_t length, TextStream *stream);

// write_text of a piece that read_line filled (at least one byte): the same
// system writes, bytes and result. It only spares the search for the LF, and a line goes out
// converted in the piece's own area, which is as it was when the call
// returns. A debug build checks the piece's rule.
bool write_piece(LinePiece *piece, TextStream *stream);

// write_piece and then flush_stream: the same system writes, bytes and
// conditions; gives true when both would. A short piece written to an empty
// buffer goes out from the piece's own area, without the copy into the
// buffer.
bool write_piece_and_flush(LinePiece *piece, TextStream *stream);

// Hands what the buffer holds to the system. Gives false when a condition is
// set afterwards.
bool flush_stream(TextStream *stream);

// Flushes a writing stream, commits and closes its handle and frees the
// record for the next open. Gives false when a condition is set, or the
// commit or the close failed.
bool close_stream(TextStream *stream);

// Whether a signal (a console interrupt on Windows) asked the program to end.
// From then on standard input reads as ended, so the piece in hand is still
// copied; the command then prints no message, and finish_streams flushes
// and ends the process by that signal.
bool end_requested();

// Flushes every writing stream and ends the process with the status.
[[noreturn]] void finish_streams(int status);

// Opens the named file for writing: mode "w" creates or replaces it, mode
// "a" extends it after cutting the run of 0x1A marks at its end. Gives the
// stream, or null when the file cannot be opened.
TextStream *open_output_file(const char *name, const char *mode);
