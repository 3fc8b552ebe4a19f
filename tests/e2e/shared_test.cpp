// The cases that every system shares, played by this system's runner: each
// build must give the same bytes, statuses and messages.
#include <gtest/gtest.h>

#include "common/test_files.h"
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

// Two appenders of one log: each line lands whole, once and in its
// writer's order, after the old text, wherever the chunks fed cut it.
TEST(ConcurrentAppend, TwoAppendersLandEveryLineWholeAndOnce)
{
    const std::string why = why_appenders_cannot_share();
    if (!why.empty())
        GTEST_SKIP() << why;
    TempDir dir;
    const std::string file = dir.path("shared.log");
    write_file(file, "old\r\n");
    constexpr int LINES = 3000;
    const std::vector<std::string> inputs = {numbered_lines("A", LINES), numbered_lines("B", LINES, 60)};
    constexpr std::size_t CHUNK = 997;  // cuts lines anywhere
    for (const int status : append_at_once(file, inputs, CHUNK))
        EXPECT_EQ(status, 0);

    const std::string content = read_file(file);
    ASSERT_EQ(content.substr(0, 5), "old\r\n");
    std::string lines[2];
    for (std::size_t at = 5; at < content.size();) {
        const std::size_t end = content.find("\r\n", at);
        ASSERT_NE(end, std::string::npos) << "the file ends in a whole line";
        const std::string line = content.substr(at, end - at) + "\n";
        ASSERT_TRUE(line[0] == 'A' || line[0] == 'B') << "a torn line: " << line;
        lines[line[0] == 'A' ? 0 : 1] += line;
        at = end + 2;
    }
    EXPECT_EQ(lines[0], inputs[0]) << "every line of the first appender, whole, once, in order";
    EXPECT_EQ(lines[1], inputs[1]) << "every line of the second appender, whole, once, in order";
}
