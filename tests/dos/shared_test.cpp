// The cases that every system shares, played under DOSBox: WIB.COM must give
// the bytes, statuses and messages that the other builds give. DOS has no
// pipes (COMMAND.COM's are files), so every run reads a redirected file and
// writes standard output into one; rows that need a pipe, or a name that a
// DOS command line cannot carry (empty, or with a blank), are left out.
#include <gtest/gtest.h>

#include "dos/dosbox_runner.h"
#include "e2e/shared_cases.h"

namespace {

// Whether DOS can show the case.
bool dos_can_show(const SharedCase &c)
{
    const std::string pipe_row = "/pipe";
    if (c.name.size() > pipe_row.size() &&
        c.name.compare(c.name.size() - pipe_row.size(), pipe_row.size(), pipe_row) == 0)
        return false;
    for (const std::string &arg : c.args)
        if (arg.empty() || arg.find(' ') != std::string::npos)
            return false;
    return true;
}

// The cases that DOS can show.
std::vector<SharedCase> dos_cases(const std::vector<SharedCase> &all)
{
    std::vector<SharedCase> cases;
    for (const SharedCase &c : all)
        if (dos_can_show(c))
            cases.push_back(c);
    return cases;
}

DosRun run_of(const SharedCase &c)
{
    DosRun run{.name = c.name, .args = {}, .input = c.input, .input_device = ""};
    for (const std::string &arg : c.args)
        run.args.push_back(arg.compare(0, 2, DIR_TOKEN) == 0 ? "@\\" + arg.substr(2) : arg);
    run.output_in_folder = c.output_to == Medium::FILE;
    return run;
}

// The case's file, where it has one, into the run's folder.
void put_existing(const SharedCase &c, const std::filesystem::path &folder)
{
    if (c.existing != nullptr)
        write_bytes(find_blind(folder, c.existing), c.before);
}

void play_all(const std::vector<SharedCase> &all)
{
    const std::vector<SharedCase> cases = dos_cases(all);
    ASSERT_FALSE(cases.empty());

    DosSession session;
    std::vector<DosRun> runs;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        put_existing(cases[i], folder_of(session, i));
        runs.push_back(run_of(cases[i]));
    }
    const std::vector<DosResult> results = run_in_dosbox(session, runs);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const SharedCase &c = cases[i];
        const DosResult &result = results[i];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.out, c.out);
        if (c.checked != nullptr) {
            const auto file = find_blind(result.folder, c.checked);
            ASSERT_TRUE(std::filesystem::exists(file));
            EXPECT_EQ(read_bytes(file), c.file);
        }
        if (c.absent != nullptr) {
            EXPECT_FALSE(std::filesystem::exists(find_blind(result.folder, c.absent)));
        }
        if (c.leaves_nothing) {
            EXPECT_TRUE(names_in(result.folder).empty());
        }
    }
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

// The read-ahead window serves the stream layer what reads as asked give:
// every shared case that DOS can show gives the same through WIB.COM and
// through the build that reads as asked, and leaves standard input's file
// at the same place for the next program.
TEST(DosCopy, SameAsTheBuildThatReadsAsAsked)
{
    std::vector<SharedCase> cases;
    for (const auto &group : {text_form_cases(), empty_input_cases(), usage_cases(), argument_rule_cases(),
                              append_trim_cases(), open_failure_cases(), buffered_output_cases()})
        for (const SharedCase &c : dos_cases(group))
            cases.push_back(c);
    std::vector<DosRun> runs;
    for (const SharedCase &c : cases)
        runs.push_back(run_of(c));
    expect_same_as_one_byte_build(
        runs, [&](std::size_t i, const std::filesystem::path &folder) { put_existing(cases[i], folder); });
}
