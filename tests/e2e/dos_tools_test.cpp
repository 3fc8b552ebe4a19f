// wib next to the tools people already use on DOS text: for text of bare
// LF lines (no NUL, no 0x1A, no CR) the file wib writes is what unix2dos
// makes of the input, and dos2unix turns it back into the input.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "run_wib.h"

namespace {

constexpr std::size_t PIECE_CHARACTERS = 511;  // the longest line piece wib copies at a time
// About 100 KiB: more than a pipe holds, and enough lines to cross every
// buffer and piece boundary many times over.
constexpr int MANY_LINES = 300;
constexpr unsigned LONGEST_GENERATED_LINE = 700;
constexpr char FIRST_PRINTABLE = ' ';
constexpr char LAST_PRINTABLE = '~';

// The tool's full path, or empty when it is not on PATH.
std::string find_tool(const std::string &name)
{
    const char *path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= dirs.size()) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos)
            end = dirs.size();
        std::string candidate = dirs.substr(start, end - start) + "/" + name;
        if (end > start && access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return "";
}

// Runs the tool as a filter, from one file into another; gives its exit
// status, or -1 when it could not be run or was killed.
int run_filter(const std::string &tool, const std::string &from, const std::string &into)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, from.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, into.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    char *argv[] = {const_cast<char *>(tool.c_str()), nullptr};
    pid_t pid;
    const int spawned = posix_spawn(&pid, tool.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    int status;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Lines of every length from empty to past two pieces, printable ASCII.
std::string many_lines()
{
    std::string text;
    unsigned seed = 1;
    for (int line = 0; line < MANY_LINES; ++line) {
        seed = seed * 1103515245U + 12345U;
        const unsigned length = (seed >> 8) % LONGEST_GENERATED_LINE;
        for (unsigned i = 0; i < length; ++i)
            text += static_cast<char>(FIRST_PRINTABLE + (line + i) % (LAST_PRINTABLE - FIRST_PRINTABLE + 1));
        text += '\n';
    }
    return text;
}

// Equal texts, or where they first differ: the texts may be long.
::testing::AssertionResult same_bytes(const std::string &got, const std::string &want)
{
    if (got == want)
        return ::testing::AssertionSuccess();
    std::size_t at = 0;
    while (at < got.size() && at < want.size() && got[at] == want[at])
        ++at;
    return ::testing::AssertionFailure() << got.size() << " bytes against " << want.size()
                                         << " expected; first difference at byte " << at;
}

struct Case {
    const char *name;
    std::string text;
};

const std::vector<Case> &cases()
{
    static const std::vector<Case> table = {
        {"empty", ""},
        {"one_line", "hello\n"},
        {"last_line_without_lf", "one\ntwo"},
        {"only_line_ends", "\n\n\n"},
        {"tabs_and_spaces", "\tindented  \n trailing \t\n  \n"},
        {"utf8", "grüße, ½ €\n"},
        // Around the piece length, and a line of three pieces without LF.
        {"line_of_one_piece", std::string(PIECE_CHARACTERS - 1, 'a') + "\n"},
        {"line_of_a_piece_and_lf", std::string(PIECE_CHARACTERS, 'b') + "\nnext\n"},
        {"line_past_a_piece", std::string(PIECE_CHARACTERS + 1, 'c') + "\n"},
        {"three_pieces_without_lf", std::string(3 * PIECE_CHARACTERS, 'd')},
        {"many_lines", many_lines()},
    };
    return table;
}

const InputKind INPUT_KINDS[] = {InputKind::PIPE, InputKind::FILE};

const char *kind_name(InputKind kind)
{
    return kind == InputKind::PIPE ? "pipe" : "file";
}

class DosTools : public ::testing::Test {
protected:
    void SetUp() override
    {
        unix2dos = find_tool("unix2dos");
        dos2unix = find_tool("dos2unix");
        if (unix2dos.empty() || dos2unix.empty())
            GTEST_SKIP() << "unix2dos and dos2unix are not on PATH (Debian package dos2unix): "
                            "nothing to compare wib's DOS text with";
    }

    // What the tool makes of the text.
    std::string convert(const std::string &tool, const std::string &text)
    {
        const std::string from = dir.path("tool-in");
        const std::string into = dir.path("tool-out");
        write_file(from, text);
        EXPECT_EQ(run_filter(tool, from, into), 0) << tool;
        return read_file(into);
    }

    TempDir dir;
    std::string unix2dos;
    std::string dos2unix;
};

TEST_F(DosTools, BothOutputsAreWhatUnix2DosMakes)
{
    for (const Case &c : cases())
        for (InputKind kind : INPUT_KINDS) {
            SCOPED_TRACE(std::string(c.name) + " from a " + kind_name(kind));
            const std::string expected = convert(unix2dos, c.text);
            const WibRun run = run_wib({.args = {dir.path("log.txt")}, .input = c.text, .input_kind = kind});
            EXPECT_EQ(run.status, 0);
            EXPECT_TRUE(same_bytes(read_file(dir.path("log.txt")), expected)) << "the file against unix2dos";
            EXPECT_TRUE(same_bytes(run.out, expected)) << "standard output against unix2dos";
        }
}

TEST_F(DosTools, Dos2UnixGivesTheInputBack)
{
    for (const Case &c : cases())
        for (InputKind kind : INPUT_KINDS) {
            SCOPED_TRACE(std::string(c.name) + " from a " + kind_name(kind));
            const WibRun run = run_wib({.args = {dir.path("log.txt")}, .input = c.text, .input_kind = kind});
            EXPECT_EQ(run.status, 0);
            const std::string back = convert(dos2unix, read_file(dir.path("log.txt")));
            EXPECT_TRUE(same_bytes(back, c.text)) << "dos2unix of the file";
        }
}

// A log begun by unix2dos and extended by wib -a reads as one DOS text.
TEST_F(DosTools, ExtendsWhatUnix2DosWrote)
{
    const std::string first = "one\ntwo\n";
    const std::string second = "three\n" + std::string(PIECE_CHARACTERS + 1, 'x') + "\nlast";
    write_file(dir.path("log.txt"), convert(unix2dos, first));
    const WibRun run = run_wib({.args = {"-a", dir.path("log.txt")}, .input = second});
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(same_bytes(read_file(dir.path("log.txt")), convert(unix2dos, first + second)));
}

}  // namespace
