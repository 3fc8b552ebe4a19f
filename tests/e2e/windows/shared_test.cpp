// The cases shared with the other systems, played with Windows pipes, files
// and paths: wib.exe must give the same bytes, statuses and messages.
#include <gtest/gtest.h>

#include <string>

#include "e2e/shared_cases.h"
#include "run_wib_windows.h"

TEST(Copy, PipeAndFileInputGiveTheSameTextSave0x1A)
{
    for (const SharedCase &c : text_form_cases())
        play(c);
}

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

TEST(Copy, ArgumentRulesChooseTheFileAndMode)
{
    for (const SharedCase &c : argument_rule_cases())
        play(c);
}

TEST(Copy, AppendGoesOnBeforeTheTrailingMarks)
{
    for (const SharedCase &c : append_trim_cases())
        play(c);
}

TEST(Copy, UnopenableFileIsNamedInTheMessage)
{
    for (const SharedCase &c : open_failure_cases())
        play(c);
}

TEST(Copy, BufferedStandardOutputHoldsTheWholeText)
{
    for (const SharedCase &c : buffered_output_cases())
        play(c);
}
