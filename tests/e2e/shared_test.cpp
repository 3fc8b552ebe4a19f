// The cases that every system shares, played by this system's runner: each
// build must give the same bytes, statuses and messages.
#include <gtest/gtest.h>

#include "e2e/shared_cases.h"

// Both kinds of standard input: a pipe is read one byte at a time, so any
// 0x1A ends it; a file is read in blocks, so only a 0x1A run at the end of a
// block counts as the end, and one followed by other data is delivered.
TEST(Copy, PipeAndFileInputGiveTheSameTextSave0x1A)
{
    for (const SharedCase &c : text_form_cases())
        play(c);
}

// Empty input still opens the file: mode "w" creates or empties it, mode
// "a" keeps what stands before the end marks.
TEST(Copy, EmptyInputCreatesOrEmptiesTheFile)
{
    for (const SharedCase &c : empty_input_cases())
        play(c);
}

TEST(Copy, NoArgumentPrintsUsageAndCreatesNothing)
{
    for (const SharedCase &c : usage_cases())
        play(c);
}

// Only the first two arguments count, "-a" is matched byte for byte, and a
// name is used as given, even when it looks like an option or a format.
TEST(Copy, ArgumentRulesChooseTheFileAndMode)
{
    for (const SharedCase &c : argument_rule_cases())
        play(c);
}

// "-a" cuts the run of 0x1A marks that ends the file, and only that run, so
// that the new text follows the old one.
TEST(Copy, AppendGoesOnBeforeTheTrailingMarks)
{
    for (const SharedCase &c : append_trim_cases())
        play(c);
}

// A file that cannot be opened is named in the message, exactly as given;
// nothing is created and what was there is left as it was.
TEST(Copy, UnopenableFileIsNamedInTheMessage)
{
    for (const SharedCase &c : open_failure_cases())
        play(c);
}

// Standard output on a regular file is buffered: the text, short lines and
// lines that bypass the buffer all arrive in order and complete by the end
// of the program.
TEST(Copy, BufferedStandardOutputHoldsTheWholeText)
{
    for (const SharedCase &c : buffered_output_cases())
        play(c);
}

// Standard input or output missing from the start: on Linux a closed
// descriptor, on Windows no handle.
TEST(Copy, MissingStandardHandles)
{
    for (const SharedCase &c : missing_handle_cases())
        play(c);
}
