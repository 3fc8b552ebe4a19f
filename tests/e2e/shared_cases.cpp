#include "shared_cases.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "common/dos_text.h"

using namespace std::string_literals;

namespace {

constexpr std::size_t PIECE_CHARS = 511;       // most characters one line piece carries
constexpr std::size_t LONG_LINE_CHARS = 1000;  // a line that arrives as two pieces
constexpr std::size_t BLOCK_SIZE = 512;        // one read of a buffered standard input
constexpr int MIXED_LINES = 40;                // lines of the buffered-output text
constexpr std::size_t MIXED_GROWTH = 37;       // each of them this much longer than the one before
constexpr std::size_t MIXED_LAST_LINE = 2000;  // then one line well over a block

// A name inside the run's directory, given with the directory's path.
std::string in_dir(const char *name)
{
    return DIR_TOKEN + std::string(name);
}

// A row that writes a file and copies successfully.
SharedCase copy(std::string name, std::vector<std::string> args, std::string input, std::string out,
                const char *checked, std::string file)
{
    return {.name = std::move(name),
            .args = std::move(args),
            .input = std::move(input),
            .input_from = Medium::PIPE,
            .output_to = Medium::PIPE,
            .existing = nullptr,
            .before = "",
            .status = 0,
            .out = std::move(out),
            .checked = checked,
            .file = std::move(file),
            .absent = nullptr,
            .leaves_nothing = false};
}

}  // namespace

const std::string &usage_message()
{
    static const std::string message = "Usage: wib [-a] filename\r\n";
    return message;
}

std::string open_failure_message(const std::string &name)
{
    // The message goes out as text: an LF in the name becomes CR LF too.
    return dos("Could not open output file: " + name + "\n");
}

std::string numbered_lines(const char *tag, int count, std::size_t width)
{
    std::string text;
    for (int i = 0; i < count; ++i) {
        char head[32];
        std::snprintf(head, sizeof head, "%s %06d ", tag, i);
        text += head + std::string(width + static_cast<std::size_t>(i % 23), static_cast<char>('a' + i % 26)) + "\n";
    }
    return text;
}

std::string out_when_full(const std::string &input, std::size_t stored)
{
    const std::string full = "Outpuf file is full\r\n";
    const std::string text = dos(input);
    // Where each piece ends in the CR LF form.
    std::size_t converted = 0, data = 0;
    for (char c : input) {
        converted += c == '\n' ? 2 : 1;
        if (c == '\n' || ++data == PIECE_CHARS) {
            if (converted > stored)
                return text.substr(0, converted) + full;
            data = 0;
        }
    }
    return text + full;
}

std::vector<std::string> log_args(bool append, const std::string &name)
{
    if (append)
        return {"-a", name};
    return {name};
}

std::vector<FullMediumCase> full_medium_cases()
{
    const std::string old_lines(10000, 'o');
    return {
        {"replace", false, "old text\r\n", ""},
        {"append_keeps_old_text", true, old_lines + "\r\n\x1A\x1A\x1A", old_lines + "\r\n"},
    };
}

std::string full_medium_input()
{
    return numbered_lines("line", 1500);
}

// A pipe is read one byte at a time, so any 0x1A ends it; a file is read in
// blocks, so only a 0x1A run at the end of a block counts as the end, and one
// followed by other data is delivered.
std::vector<SharedCase> text_form_cases()
{
    const std::string long_line(LONG_LINE_CHARS, 'a');
    const std::string block_less_one(BLOCK_SIZE - 1, 'b');
    const std::string block_less_two(BLOCK_SIZE - 2, 'c');
    const std::string block(BLOCK_SIZE, 'b');
    const auto repeated = [](const std::string &unit, std::size_t count) {
        std::string text;
        for (std::size_t i = 0; i < count; ++i)
            text += unit;
        return text;
    };
    struct Case {
        const char *name;
        std::string input;
        std::string from_pipe;  // what both outputs hold
        std::string from_file;
    };
    const Case cases[] = {
        // CR handling
        {"crlf_becomes_crlf", "abc\r\nxyz\r\n", "abc\r\nxyz\r\n", "abc\r\nxyz\r\n"},
        {"lf_becomes_crlf", "a\nb\n", "a\r\nb\r\n", "a\r\nb\r\n"},
        {"lone_cr_vanishes", "a\rb\n", "ab\r\n", "ab\r\n"},
        {"only_crs_give_nothing", "\r\r\r\r", "", ""},
        {"many_crs_before_a_line", std::string(BLOCK_SIZE + 1, '\r') + "a\n", "a\r\n", "a\r\n"},
        {"cr_ends_a_block_lf_starts_the_next", block_less_one + "\r\nz\n", block_less_one + "\r\nz\r\n",
         block_less_one + "\r\nz\r\n"},
        // line pieces
        {"last_line_without_lf", "abc\r\nxyz", "abc\r\nxyz", "abc\r\nxyz"},
        {"line_of_1000_arrives_whole", long_line + "\n", long_line + "\r\n", long_line + "\r\n"},
        {"line_of_511_then_its_lf", std::string(PIECE_CHARS, 'd') + "\n", std::string(PIECE_CHARS, 'd') + "\r\n",
         std::string(PIECE_CHARS, 'd') + "\r\n"},
        {"nul_inside_a_line", "ab\0cd\n\0\n"s, "ab\0cd\r\n\0\r\n"s, "ab\0cd\r\n\0\r\n"s},
        {"byte_ff_is_data", "a\377b\n", "a\377b\r\n", "a\377b\r\n"},
        // 0x1A
        {"mark_inside_a_line", "x\x1Ay\n", "x", "x\x1Ay\r\n"},
        {"mark_run_at_the_end", "abc\n\x1A\x1A", "abc\r\n", "abc\r\n"},
        {"only_a_mark", "\x1A", "", ""},
        {"mark_then_cr_at_the_end", "abc\n\x1A\r", "abc\r\n", "abc\r\n"},
        {"mark_then_crlf_at_the_end", "abc\n\x1A\r\n", "abc\r\n", "abc\r\n\x1A\r\n"},
        {"mark_run_ends_a_block_then_data", block_less_two + "\x1A\x1Ay\n", block_less_two,
         block_less_two + "\x1A\x1Ay\r\n"},
        {"mark_run_fills_a_block", std::string(BLOCK_SIZE, '\x1A') + "y\n", "", ""},
        // A block of marks and CRs ends the input where its last byte is a
        // mark; where it is a CR, the byte after it takes the CR's place,
        // and the marks are data.
        {"marks_and_crs_fill_a_block_ending_in_a_mark", block + repeated("\r\x1A", BLOCK_SIZE / 2) + "z\n", block,
         block},
        {"marks_and_crs_fill_a_block_ending_in_a_cr", block + repeated("\x1A\r", BLOCK_SIZE / 2) + "z\n", block,
         block + std::string(BLOCK_SIZE / 2, '\x1A') + "z\r\n"},
    };
    std::vector<SharedCase> rows;
    for (const Case &c : cases) {
        rows.push_back(copy(c.name + "/pipe"s, {in_dir("log.txt")}, c.input, c.from_pipe, "log.txt", c.from_pipe));
        rows.push_back(copy(c.name + "/file"s, {in_dir("log.txt")}, c.input, c.from_file, "log.txt", c.from_file));
        rows.back().input_from = Medium::FILE;
    }
    return rows;
}

// Mode "w" creates or empties the file, mode "a" keeps what stands before the
// end marks.
std::vector<SharedCase> empty_input_cases()
{
    struct Case {
        const char *name;
        std::vector<std::string> args;
        bool exists;
        std::string before;
        std::string after;
    };
    const Case cases[] = {
        {"missing_file_created", {"log.txt"}, false, "", ""},
        {"existing_file_emptied", {"log.txt"}, true, "old\r\n", ""},
        {"append_keeps_the_text", {"-a", "log.txt"}, true, "old\r\n", "old\r\n"},
        {"append_cuts_the_marks_at_the_open", {"-a", "log.txt"}, true, "old\x1A\x1A", "old"},
        {"append_creates_a_missing_file", {"-a", "log.txt"}, false, "", ""},
    };
    std::vector<SharedCase> rows;
    for (const Case &c : cases) {
        rows.push_back(copy(c.name, c.args, "", "", "log.txt", c.after));
        if (c.exists) {
            rows.back().existing = "log.txt";
            rows.back().before = c.before;
        }
    }
    return rows;
}

std::vector<SharedCase> usage_cases()
{
    SharedCase row = copy("no_argument", {}, "abc\n", usage_message(), nullptr, "");
    row.status = 1;
    row.leaves_nothing = true;
    return {row};
}

std::vector<SharedCase> argument_rule_cases()
{
    struct Case {
        const char *name;
        std::vector<std::string> args;
        const char *existing;   // a file present before the run, or null
        const char *written;    // the file that must hold the copy
        std::string expected;   // its content afterwards
        const char *untouched;  // a name that must not exist afterwards, or null
    };
    const Case cases[] = {
        {"only_dash_a_is_the_name", {"-a"}, nullptr, "-a", "new\r\n", nullptr},
        {"only_dash_a_replaces", {"-a"}, "-a", "-a", "new\r\n", nullptr},
        {"dash_a_then_name_extends", {"-a", "log"}, "log", "log", "old\r\nnew\r\n", "-a"},
        {"other_option_is_the_name", {"-x", "log"}, nullptr, "-x", "new\r\n", "log"},
        {"upper_case_a_is_the_name", {"-A", "log"}, nullptr, "-A", "new\r\n", "log"},
        {"extra_argument_ignored", {"log", "extra"}, "log", "log", "new\r\n", "extra"},
        {"extra_after_append_ignored", {"-a", "log", "extra"}, "log", "log", "old\r\nnew\r\n", "extra"},
        {"name_with_a_space", {"my log"}, nullptr, "my log", "new\r\n", "my"},
        {"name_that_looks_like_a_format", {"%s%n%x"}, nullptr, "%s%n%x", "new\r\n", nullptr},
    };
    std::vector<SharedCase> rows;
    for (const Case &c : cases) {
        rows.push_back(copy(c.name, c.args, "new\n", "new\r\n", c.written, c.expected));
        rows.back().existing = c.existing;
        rows.back().before = "old\r\n";
        rows.back().absent = c.untouched;
    }
    return rows;
}

std::vector<SharedCase> append_trim_cases()
{
    struct Case {
        const char *name;
        bool exists;
        std::string before;
        std::string after;  // with "new\r\n" appended
    };
    const Case cases[] = {
        {"two_marks_cut", true, "abc\x1A\x1A", "abc"},
        {"one_mark_after_a_line_cut", true, "abc\r\n\x1A", "abc\r\n"},
        {"only_marks_emptied", true, "\x1A\x1A\x1A", ""},
        {"mark_not_at_the_end_kept", true, "ab\032cd", "ab\032cd"},
        {"marks_before_the_end_kept", true, "\032ab\032\032cd\032", "\032ab\032\032cd"},
        {"no_marks", true, "abc", "abc"},
        {"empty_file", true, "", ""},
        {"missing_file_created", false, "", ""},
        {"run_longer_than_a_block", true, "abc" + std::string(3 * BLOCK_SIZE + 7, '\x1A'), "abc"},
        {"run_of_exactly_a_block", true, "x" + std::string(BLOCK_SIZE, '\x1A'), "x"},
        {"only_marks_over_blocks", true, std::string(2 * BLOCK_SIZE, '\x1A'), ""},
    };
    std::vector<SharedCase> rows;
    for (const Case &c : cases) {
        rows.push_back(copy(c.name, {"-a", in_dir("log.txt")}, "new\n", "new\r\n", "log.txt", c.after + "new\r\n"));
        if (c.exists) {
            rows.back().existing = "log.txt";
            rows.back().before = c.before;
        }
    }
    return rows;
}

std::vector<SharedCase> open_failure_cases()
{
    struct Case {
        const char *name;
        bool append;
        const char *file;  // as given, from inside an empty directory
    };
    const Case cases[] = {
        {"missing_directory", false, "/no/such/dir/x"},
        {"missing_relative_directory", false, "no/such/dir/x"},
        {"missing_directory_append", true, "no/such/dir/x"},
        {"directory", false, "."},
        {"directory_append", true, "."},
        {"empty_name", false, ""},
        {"name_that_looks_like_a_format", false, "no/%s%n%x"},
    };
    std::vector<SharedCase> rows;
    for (const Case &c : cases) {
        std::vector<std::string> args = {c.file};
        if (c.append)
            args.insert(args.begin(), "-a");
        rows.push_back(copy(c.name, args, "abc\n", open_failure_message(c.file), nullptr, ""));
        rows.back().status = 1;
        rows.back().leaves_nothing = true;
    }
    return rows;
}

// The text, short lines, lines that bypass the buffer and a message after
// them all arrive in order and complete by the end of the program.
std::vector<SharedCase> buffered_output_cases()
{
    // Lines from empty to well over a block, some ending in CR LF already,
    // and a last line without LF.
    std::string mixed;
    std::string copied;
    for (std::size_t i = 0; i < MIXED_LINES; ++i) {
        const std::string line = std::to_string(i) + std::string(i * MIXED_GROWTH, 'x');
        mixed += line + (i % 2 == 0 ? "\n" : "\r\n");
        copied += line + "\r\n";
    }
    mixed += std::string(MIXED_LAST_LINE, 'y') + "\n\nlast";
    copied += std::string(MIXED_LAST_LINE, 'y') + "\r\n\r\nlast";

    std::vector<SharedCase> rows = {
        copy("mixed_text_from_a_pipe", {in_dir("log.txt")}, mixed, copied, "log.txt", copied),
        copy("mixed_text_from_a_file", {in_dir("log.txt")}, mixed, copied, "log.txt", copied),
        copy("usage", {}, "abc\n", usage_message(), nullptr, ""),
        copy("open_failure", {"/no/such/dir/x"}, "abc\n", open_failure_message("/no/such/dir/x"), nullptr, ""),
    };
    rows[1].input_from = Medium::FILE;
    rows[2].status = 1;
    rows[3].status = 1;
    for (SharedCase &row : rows)
        row.output_to = Medium::FILE;
    return rows;
}

std::vector<SharedCase> missing_handle_cases()
{
    const std::string read_failed = "Could not read standard input\r\n";
    const std::string input = numbered_lines("none", 500);
    std::vector<SharedCase> rows;
    for (const bool append : {false, true}) {
        const std::string mode = append ? "_append" : "_replace";
        SharedCase no_input =
            copy("no_input" + mode, log_args(append, "log.txt"), "", read_failed, "log.txt", append ? "old\r\n" : "");
        no_input.input_from = Medium::NONE;
        no_input.status = 1;
        SharedCase no_output = copy("no_output" + mode, log_args(append, "log.txt"), input, "", "log.txt",
                                    (append ? "old\r\n" : "") + dos(input));
        no_output.output_to = Medium::NONE;
        SharedCase no_error = copy("no_error" + mode, log_args(append, "log.txt"), input, dos(input), "log.txt",
                                   (append ? "old\r\n" : "") + dos(input));
        no_error.no_error = true;
        for (SharedCase *row : {&no_input, &no_output, &no_error}) {
            row->existing = "log.txt";
            row->before = "old\r\n\x1A";
            rows.push_back(*row);
        }
    }
    return rows;
}

void expect_filled(const FullMediumCase &c, std::size_t capacity, const std::string &content, const std::string &out)
{
    const std::string input = full_medium_input();
    EXPECT_EQ(content.size(), capacity) << "the file ends at the medium's size";
    ASSERT_EQ(content.substr(0, c.kept.size()), c.kept) << "the old text is untouched";
    const std::string copied = content.substr(c.kept.size());
    EXPECT_EQ(copied, dos(input).substr(0, copied.size())) << "the file holds the copy up to the full medium";
    EXPECT_EQ(out, out_when_full(input, copied.size()));
}
