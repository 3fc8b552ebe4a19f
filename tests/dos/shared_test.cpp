// The cases that every system shares, played under DOSBox: WIB.COM must give
// the bytes, statuses and messages that the other builds give (see
// shared_play.h for the rows that DOS leaves out).
#include <gtest/gtest.h>

#include "dos/dosbox_runner.h"
#include "dos/shared_play.h"
#include "e2e/shared_cases.h"

namespace {

void play_all(const std::vector<SharedCase> &group)
{
    play_cases(dos_cases({group}), run_in_dosbox);
}

}  // namespace

// Both kinds of file input give the other builds' text: a run of 0x1A ends
// the input only where it ends a block of the file.
TEST(DosCopy, FileInputGivesTheSameText)
{
    play_all(text_form_cases());
}

TEST(DosCopy, EmptyInputCreatesOrEmptiesTheFile)
{
    play_all(empty_input_cases());
}

TEST(DosCopy, NoArgumentPrintsUsageAndCreatesNothing)
{
    play_all(usage_cases());
}

TEST(DosCopy, ArgumentRulesChooseTheFileAndMode)
{
    play_all(argument_rule_cases());
}

TEST(DosCopy, AppendGoesOnBeforeTheTrailingMarks)
{
    play_all(append_trim_cases());
}

TEST(DosCopy, UnopenableFileIsNamedInTheMessage)
{
    play_all(open_failure_cases());
}

TEST(DosCopy, BufferedStandardOutputHoldsTheWholeText)
{
    play_all(buffered_output_cases());
}

// Standard input, output or error closed by the parent before the start:
// the file never takes the handle's place, and the copy is made.
TEST(DosCopy, MissingStandardHandles)
{
    play_all(missing_handle_cases());
}

// The read-ahead window serves the stream layer what reads as asked give:
// every shared case that DOS can show gives the same through WIB.COM and
// through the build that reads as asked, and leaves standard input's file
// at the same place for the next program.
TEST(DosCopy, SameAsTheBuildThatReadsAsAsked)
{
    const std::vector<SharedCase> cases = dos_cases(all_shared_groups());
    std::vector<DosRun> runs;
    for (const SharedCase &c : cases)
        runs.push_back(run_of(c));
    expect_same_as_one_byte_build(
        runs, [&](std::size_t i, const std::filesystem::path &folder) { put_existing(cases[i], folder); });
}
