// The cases shared with the other systems, played with Windows pipes, files
// and paths: wib.exe must give the same bytes, statuses and messages.
#include <gtest/gtest.h>

#include <string>

#include "e2e/shared_cases.h"
#include "run_wib_windows.h"

namespace {

// The argument, or the expected output, with the run's directory in place of
// DIR_TOKEN.
std::string in_dir(const std::string &text, const TempDir &dir)
{
    const std::string token = DIR_TOKEN;
    return text.compare(0, token.size(), token) == 0 ? dir.path(text.substr(token.size())) : text;
}

void play(const SharedCase &c)
{
    SCOPED_TRACE(c.name);
    TempDir dir;
    if (c.existing != nullptr)
        write_file(dir.path(c.existing), c.before);
    WibSetup setup{.input = c.input, .input_kind = c.input_from == Medium::FILE ? InputKind::FILE : InputKind::PIPE};
    for (const std::string &arg : c.args)
        setup.args.push_back(in_dir(arg, dir));
    setup.cwd = dir.root;
    if (c.output_to == Medium::FILE)
        setup.output_path = dir.path(OUTPUT_FILE_NAME);
    const WibRun run = run_wib(setup);
    EXPECT_EQ(run.status, static_cast<unsigned long>(c.status));
    EXPECT_EQ(run.out, in_dir(c.out, dir));
    if (c.checked != nullptr) {
        ASSERT_TRUE(file_exists(dir.path(c.checked)));
        EXPECT_EQ(read_file(dir.path(c.checked)), c.file);
    }
    if (c.absent != nullptr) {
        EXPECT_FALSE(file_exists(dir.path(c.absent)));
    }
    if (c.leaves_nothing) {
        EXPECT_TRUE(entries(dir.root).empty());
    }
}

}  // namespace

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
