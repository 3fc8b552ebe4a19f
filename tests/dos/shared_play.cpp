#include "dos/shared_play.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "common/dos_text.h"

namespace fs = std::filesystem;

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

namespace {

constexpr char NO_MEMORY[] = "Not enough memory for wib\r\n";
constexpr char OLD_PROCESSOR[] = "wib needs a 386 or later\r\n";
constexpr char ERROR_FILE[] = "ERR.TXT";  // LOW.COM's: the program's standard error
constexpr int NO_MEMORY_LEVEL = 8;
constexpr int OLD_PROCESSOR_LEVEL = 2;
constexpr unsigned PARAGRAPH = 16;
constexpr unsigned ORIGIN = 0x100;  // of a .COM in its segment
constexpr char ALL_MEMORY[] = "65535";

bool is_exe()
{
    return program_under_test().ends_with(".EXE");
}

std::string program_file()
{
    const char *named = std::getenv("WIB_DOS_PROGRAM");
    return named != nullptr && *named != '\0' ? named : WIB_DOS_COM;
}

unsigned word_at(const std::string &bytes, std::size_t offset)
{
    return static_cast<unsigned char>(bytes.at(offset)) | static_cast<unsigned char>(bytes.at(offset + 1)) << 8;
}

// The address of the map's line that ends with the text (a symbol, or an
// assignment of the linker script).
unsigned address_in_map(const std::string &map, const std::string &ending)
{
    std::istringstream lines(map);
    for (std::string line; std::getline(lines, line);)
        if (line.ends_with(ending))
            return static_cast<unsigned>(std::stoul(line, nullptr, 16));
    ADD_FAILURE() << ending << " is not in " << WIB_DOS_MAP;
    return 0;
}

// A run of LOW.COM: the program under test, or another of C:\, in a block
// of the paragraphs given, in the run's folder.
DosRun low(const std::string &name, const std::string &paragraphs, const std::string &rest)
{
    DosRun run;
    run.name = name;
    run.command_line = "C:\\LOW.COM " + paragraphs + " " + rest;
    return run;
}

// A line of the shell that writes the level if the run before ended with
// exactly that errorlevel: its standard output is the result's.
DosRun level_probe(const std::string &name, int level)
{
    DosRun run;
    run.name = name + "_level";
    run.command_line = "if errorlevel " + std::to_string(level) + " if not errorlevel " + std::to_string(level + 1) +
                       " echo " + std::to_string(level);
    return run;
}

// What a probe wrote, without its line end and the blank that FreeCOM
// leaves before a redirection.
std::string level_seen(const DosResult &probe)
{
    return probe.out.substr(0, probe.out.find_first_of(" \r"));
}

}  // namespace

unsigned block_needed()
{
    const std::string program = read_bytes(program_file());
    if (is_exe()) {
        // DOS's rule: the PSP, the load module and the least allocation. The
        // load module is the file's pages past the header: DOSBox and FreeDOS
        // count the last page whole, whatever the header says that it holds.
        const unsigned load = word_at(program, 4) * 512 - word_at(program, 8) * PARAGRAPH;
        return ORIGIN / PARAGRAPH + (load + PARAGRAPH - 1) / PARAGRAPH + word_at(program, 10);
    }
    const std::string map = read_bytes(WIB_DOS_MAP);
    const unsigned heap_start = address_in_map(map, " wib_heap_start = .");
    const unsigned reserve = word_at(program, address_in_map(map, " WIB_MEMORY_RESERVE") - ORIGIN);
    return (heap_start + reserve + PARAGRAPH - 1) / PARAGRAPH;
}

void play_low_memory(const DosRunner &runner)
{
    const unsigned need = block_needed();
    const std::string program = "C:\\" + program_under_test();
    const std::string input = numbered_lines("line", 500);  // several windows of 8 KiB
    const std::string old = "old\r\n";
    struct Size {
        std::string name;
        unsigned paragraphs;
        const char *option;  // before the file's name, or empty
    };
    std::vector<Size> sizes;
    for (unsigned paragraphs : {860U, 900U, 1000U, 1100U, 1200U})
        sizes.push_back({std::to_string(paragraphs) + "_paragraphs", paragraphs, ""});
    sizes.push_back({"one_paragraph_short", need - 1, ""});
    sizes.push_back({"just_enough", need, ""});
    sizes.push_back({"just_enough_to_extend", need, "-a "});

    DosSession session;
    // A .COM of 11 bytes that ends with the low byte of its block for errorlevel.
    write_bytes(session.root / "BLK.COM", std::string("\xA1\x02\x00\x8C\xDB\x29\xD8\xB4\x4C\xCD\x21", 11));
    // And one as long as the program's file that ends with 0, where DOS
    // loads it: DOS's own rule for a .COM, which differs between DOSes.
    std::string pad("\xB8\x00\x4C\xCD\x21", 5);
    pad.resize(fs::file_size(program_file()));
    write_bytes(session.root / "PAD.COM", pad);
    std::vector<DosRun> runs;
    runs.push_back(low("the_block_is_as_asked", std::to_string(need), "C:\\BLK.COM"));
    runs.push_back(level_probe("the_block_is_as_asked", static_cast<int>(need & 0xFF)));
    for (const Size &size : sizes) {
        runs.push_back(low(size.name + "_dos_loads", std::to_string(size.paragraphs), "C:\\PAD.COM"));
        const fs::path folder = folder_of(session, runs.size());
        write_bytes(folder / "IN.TXT", input);
        write_bytes(folder / "M.TXT", size.option[0] != '\0' ? old + "\x1A" : old);
        runs.push_back(low(size.name, std::to_string(size.paragraphs), program + " " + size.option + "M.TXT < IN.TXT"));
        runs.push_back(level_probe(size.name, NO_MEMORY_LEVEL));
    }
    // The batch goes on, with all the memory back.
    DosRun after;
    after.name = "after";
    after.args = {"M.TXT"};
    after.input = input;
    runs.push_back(after);

    const std::vector<DosResult> results = runner(session, runs);
    ASSERT_EQ(results.size(), runs.size());
    EXPECT_EQ(level_seen(results[1]), std::to_string(need & 0xFF)) << "LOW.COM gives the block asked";
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        const Size &size = sizes[i];
        SCOPED_TRACE(size.name + " of " + std::to_string(need));
        const bool dos_loads = results[2 + 3 * i].status == 0;
        const DosResult &wib = results[3 + 3 * i];
        const std::string file = read_bytes(find_blind(wib.folder, "M.TXT"));
        const std::string report = read_bytes(find_blind(wib.folder, ERROR_FILE));
        if (size.paragraphs < need) {
            if (size.paragraphs == need - 1) {
                EXPECT_TRUE(dos_loads || is_exe()) << "DOS loads WIB.COM a paragraph short: the refusal is its own";
            }
            EXPECT_EQ(wib.status, 1);
            EXPECT_EQ(level_seen(results[4 + 3 * i]), std::to_string(NO_MEMORY_LEVEL));
            // DOS itself refuses WIB.EXE, and WIB.COM in a block too small
            // for its file, and says nothing.
            EXPECT_EQ(report, !is_exe() && dos_loads ? NO_MEMORY : "");
            EXPECT_EQ(wib.out, "");
            EXPECT_EQ(file, size.option[0] != '\0' ? old + "\x1A" : old);
            EXPECT_EQ(names_in(wib.folder), (std::vector<std::string>{ERROR_FILE, "IN.TXT", "M.TXT"}));
        } else {
            EXPECT_EQ(wib.status, 0);
            EXPECT_EQ(report, "");
            EXPECT_EQ(wib.out, dos(input));
            EXPECT_EQ(file, (size.option[0] != '\0' ? old : "") + dos(input));
        }
    }
    EXPECT_EQ(results.back().status, 0);
    EXPECT_EQ(read_bytes(find_blind(results.back().folder, "M.TXT")), dos(input));
}

void play_processor_check(const DosRunner &runner)
{
    struct Case {
        const char *name;
        const char *flags;  // read back with bits 12-15 cleared, then set
        bool runs;
    };
    const Case cases[] = {
        {"8086_bits_stay_set", "F002 F002", false},
        {"80186_bits_stay_set_interrupts_on", "F202 F202", false},
        {"286_bits_stay_clear", "0002 0002", false},
        {"286_bits_stay_clear_interrupts_on", "0202 0202", false},
        {"386_bits_follow", "0002 7002", true},
        {"386_in_virtual_8086_mode_iopl_3", "3002 7002", true},
        {"386_in_virtual_8086_mode_nt_only", "0002 4002", true},
    };
    DosSession session;
    std::vector<DosRun> runs;
    for (const Case &c : cases) {
        folder_of(session, runs.size());
        runs.push_back(low(c.name, ALL_MEMORY, std::string("C:\\CPU.COM ") + c.flags));
        runs.push_back(level_probe(c.name, OLD_PROCESSOR_LEVEL));
    }
    const std::vector<DosResult> results = runner(session, runs);
    ASSERT_EQ(results.size(), runs.size());
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        const DosResult &check = results[2 * i];
        const std::string report = read_bytes(find_blind(check.folder, ERROR_FILE));
        if (cases[i].runs) {
            EXPECT_EQ(check.status, 0);
            EXPECT_EQ(check.out, "386\r\n");
            EXPECT_EQ(report, "");
        } else {
            EXPECT_EQ(check.status, 1);
            EXPECT_EQ(level_seen(results[2 * i + 1]), std::to_string(OLD_PROCESSOR_LEVEL));
            EXPECT_EQ(check.out, "");
            EXPECT_EQ(report, OLD_PROCESSOR);
        }
    }
}

std::vector<AppendOptionCase> append_option_cases(bool marks_cut)
{
    const std::string kept_marks = marks_cut ? "" : "\x1a\x1a";
    return {
        {"a_without_a_mark", "-a", "old text\r\n", "old text\r\nnew\r\n", ""},
        {"a_with_marks", "-a", "old text\r\n\x1a\x1a", "old text\r\n" + kept_marks + "new\r\n", ""},
        {"a_on_an_empty_file", "-a", "", "new\r\n", ""},
        {"upper_case_a_without_a_mark", "-A", "old text\r\n", "old text\r\n", "new\r\n"},
        {"upper_case_a_with_marks", "-A", "old text\r\n\x1a", "old text\r\n\x1a", "new\r\n"},
    };
}

DosRun append_option_run(const AppendOptionCase &c, const std::string &path)
{
    return {.name = c.name, .args = {c.option, path}, .input = "new\n", .input_device = ""};
}

void expect_append_option(const AppendOptionCase &c, const DosResult &result, const std::string &file_after)
{
    SCOPED_TRACE(c.name);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "new\r\n");
    EXPECT_EQ(file_after, c.file);
    const std::filesystem::path dash = find_blind(result.folder, "-A");
    EXPECT_EQ(std::filesystem::exists(dash) ? read_bytes(dash) : "", c.dash);
}
