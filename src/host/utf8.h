// UTF-8 beside UTF-16, for a system whose names and console speak UTF-16:
// the arguments and the names that wib opens go between the two forms, and
// a console's text must not show a sequence cut by the end of a write. No
// system calls: the same code on every build, and its tests run on each.
#pragma once

#include <cstddef>

constexpr std::size_t LONGEST_UTF8_SEQUENCE = 4;  // bytes of the longest sequence

// Whether the byte continues a UTF-8 sequence.
bool is_utf8_continuation(unsigned char byte);

// How many continuation bytes follow the lead byte; -1 for a byte that
// leads no sequence (a continuation, or a byte UTF-8 never has).
int utf8_continuations(unsigned char byte);

// The bytes at the end of text that begin a sequence it does not finish:
// 0 when its last sequence is whole, or when those bytes are no sequence.
std::size_t unfinished_utf8(const unsigned char *text, std::size_t length);

// Writes the UTF-8 form of count UTF-16 units into text, which has room for
// three bytes a unit and a NUL, and the NUL. Never a '?' for a character: a
// surrogate without its pair, which NTFS names allow and UTF-8 cannot carry,
// gets the three bytes its code would have, so that the name comes back
// from utf16_of_utf8 as it was.
void utf8_of_utf16(const char16_t *units, std::size_t count, char *text);

// Writes the UTF-16 form of a NUL-ended name that utf8_of_utf16 could have
// made, lone surrogates included, into units, which has room for one unit a
// byte and the NUL. Gives false for bytes that no name can have given (not
// UTF-8: a cut or overlong sequence, a code above 0x10FFFF).
bool utf16_of_utf8(const char *name, char16_t *units);
