#include "dos/shared_play.h"

#include <gtest/gtest.h>

#include "common/dos_text.h"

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

}  // namespace

std::vector<SharedCase> dos_cases(const std::vector<std::vector<SharedCase>> &groups)
{
    std::vector<SharedCase> cases;
    for (const std::vector<SharedCase> &group : groups)
        for (const SharedCase &c : group)
            if (dos_can_show(c))
                cases.push_back(c);
    return cases;
}

std::vector<std::vector<SharedCase>> all_shared_groups()
{
    return {text_form_cases(),   empty_input_cases(),  usage_cases(),           argument_rule_cases(),
            append_trim_cases(), open_failure_cases(), buffered_output_cases(), missing_handle_cases()};
}

DosRun run_of(const SharedCase &c, const std::string &program)
{
    DosRun run{.name = c.name, .args = {}, .input = c.input, .input_device = ""};
    for (const std::string &arg : c.args)
        run.args.push_back(arg.compare(0, 2, DIR_TOKEN) == 0 ? "@\\" + arg.substr(2) : arg);
    run.output_in_folder = c.output_to == Medium::FILE;
    run.program = program;
    // A run without a standard handle is redirected as any other, and CLOSE.COM closes the handle.
    run.closed_handle = c.input_from == Medium::NONE ? 0 : c.output_to == Medium::NONE ? 1 : c.no_error ? 2 : -1;
    return run;
}

void put_existing(const SharedCase &c, const std::filesystem::path &folder)
{
    if (c.existing != nullptr)
        write_bytes(find_blind(folder, c.existing), c.before);
}

void expect_case(const SharedCase &c, const DosResult &result)
{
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

void play_cases(const std::vector<SharedCase> &cases, const DosRunner &runner, const std::string &program)
{
    ASSERT_FALSE(cases.empty());
    DosSession session;
    std::vector<DosRun> runs;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        put_existing(cases[i], folder_of(session, i));
        runs.push_back(run_of(cases[i], program));
    }
    const std::vector<DosResult> results = runner(session, runs);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        expect_case(cases[i], results[i]);
    }
}

const HookedDiskError HOOKED_DISK_ERRORS[2] = {
    {"at_the_first_write", "1", 0},
    {"at_the_third_write", "3", 2},
};

void expect_refused_write(const HookedDiskError &c, const std::string &input, const DosResult &wib)
{
    std::size_t kept = 0;
    for (int piece = 0; piece < c.pieces_kept; ++piece)
        kept = input.find('\n', kept) + 1;
    EXPECT_EQ(wib.status, 1);
    EXPECT_EQ(wib.out, dos(input) + "Could not write output file: LOG.TXT\r\n");
    EXPECT_EQ(read_bytes(find_blind(wib.folder, "LOG.TXT")), dos(input.substr(0, kept)));
}

const char *const MARKED_LOG = "old\r\n\x1A\x1A";

DosRun refused_cut_run()
{
    return {.name = "refused_cut", .args = {"-a", "LOG.TXT"}, .input = "new\n", .input_device = ""};
}

void expect_refused_cut(const DosResult &wib)
{
    EXPECT_EQ(wib.status, 1);
    EXPECT_EQ(wib.out, "Could not open output file: LOG.TXT\r\n");
    EXPECT_EQ(read_bytes(find_blind(wib.folder, "LOG.TXT")), MARKED_LOG);
}
