// The shared cases' play and checks, with this system's runner.
#include <gtest/gtest.h>

#include <string>

#include "common/dos_text.h"
#include "e2e/shared_cases.h"
#ifdef _WIN32
#include "e2e/windows/run_wib_windows.h"
#else
#include "e2e/run_wib.h"
#endif

namespace {

// The argument, or the expected output, with the run's directory in place of
// DIR_TOKEN.
std::string in_dir(const std::string &text, const TempDir &dir)
{
    const std::string token = DIR_TOKEN;
    // Only a token at the very start is replaced; one further in stays as it is, and a text
    // shorter than the token never matches.
    return text.compare(0, token.size(), token) == 0 ? dir.path(text.substr(token.size())) : text;
}

}  // namespace

void play(const SharedCase &c)
{
    SCOPED_TRACE(c.name);
    TempDir dir;
    if (c.existing != nullptr)
        write_file(dir.path(c.existing), c.before);
    WibSetup setup{.input = c.input};
    // A pipe keeps the setup's default kind; a medium that is neither pipe nor file means a closed
    // input.
    if (c.input_from != Medium::PIPE)
        setup.input_kind = c.input_from == Medium::FILE ? InputKind::FILE : InputKind::CLOSED;
    for (const std::string &arg : c.args)
        setup.args.push_back(in_dir(arg, dir));
    // Relative names in the arguments then resolve in the directory that the checks below look in.
    setup.cwd = dir.root;
    if (c.output_to == Medium::FILE)
        setup.output_path = dir.path(OUTPUT_FILE_NAME);
    setup.close_stdout = c.output_to == Medium::NONE;
    setup.close_stderr = c.no_error;
    const WibRun run = run_wib(setup);
    EXPECT_EQ(run.status, static_cast<decltype(run.status)>(c.status));
    EXPECT_EQ(run.out, in_dir(c.out, dir));
    if (c.checked != nullptr) {
        // A missing file ends play here, before the read and the checks after it.
        ASSERT_TRUE(file_exists(dir.path(c.checked)));
        EXPECT_EQ(read_file(dir.path(c.checked)), c.file);
    }
    if (c.absent != nullptr) {
        EXPECT_FALSE(file_exists(dir.path(c.absent)));
    }
    // A file written before the run counts too, so it must be gone by now.
    if (c.leaves_nothing) {
        EXPECT_TRUE(entries(dir.root).empty());
    }
}
