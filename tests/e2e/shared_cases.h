// Cases of the copy that give the same bytes, statuses and messages on every
// system wib runs on. Each system's runner plays them with its own pipes,
// files and paths, so the two builds are held to one table.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// At the start of an argument or of the expected standard output: the run's
// own directory and the system's separator, put in by the runner.
inline constexpr char DIR_TOKEN[] = "@/";

// The file that standard output goes into, in the run's directory, where a
// case sends it to a file.
inline constexpr char OUTPUT_FILE_NAME[] = "out.txt";

// Where standard input comes from, or standard output goes.
enum class Medium {
    PIPE,  // a pipe that the runner feeds, or reads
    FILE,  // a file on a local disk
    NONE,  // no handle at all: the process starts without it
};

// One run of wib in a fresh, empty directory that is also its working
// directory. Names are relative to it unless they begin with DIR_TOKEN.
struct SharedCase {
    std::string name;               // the row, for SCOPED_TRACE
    std::vector<std::string> args;  // after the program name
    std::string input;              // all that standard input holds
    Medium input_from;              // a pipe, or a file holding the input
    Medium output_to;               // a pipe, or OUTPUT_FILE_NAME
    const char *existing;           // a file made before the run, or null
    std::string before;             // its content
    int status;                     // the exit status
    std::string out;                // all of standard output
    const char *checked;            // a file that must exist afterwards, or null
    std::string file;               // its content
    const char *absent;             // a name that must not exist afterwards, or null
    bool leaves_nothing;            // the directory is still empty afterwards
    bool no_error = false;          // the process starts without standard error
};

// Plays one case with this system's runner: a fresh directory, the case's
// file, one run of wib, and every check that the case asks for.
void play(const SharedCase &c);

// The arguments that write the named file, or extend it.
std::vector<std::string> log_args(bool append, const std::string &name);

// A run into a small medium that fills part-way through the input.
struct FullMediumCase {
    const char *name;      // the row, for SCOPED_TRACE
    bool append;           // "-a"
    std::string old_text;  // the file before the run
    std::string kept;      // what of it the file keeps
};

// Replacing a file and extending one, on a medium of a few KiB.
std::vector<FullMediumCase> full_medium_cases();

// More text than a small medium holds.
std::string full_medium_input();

// Checks what a run of the case left, on a medium of capacity bytes: the
// file (content) fills it, keeps what it should of the old text and holds
// the copy up to there; standard output ends with the message.
void expect_filled(const FullMediumCase &c, std::size_t capacity, const std::string &content, const std::string &out);

const std::string &usage_message();
std::string open_failure_message(const std::string &name);

// Numbered lines of varying length (width to width + 22 bytes after the
// number), each told apart from every other.
std::string numbered_lines(const char *tag, int count, std::size_t width = 40);

// What standard output holds when the medium filled after `stored` bytes of
// the copy of input reached the file: every piece up to the one during which
// it filled, then the full-medium message.
std::string out_when_full(const std::string &input, std::size_t stored);

// The text form from a pipe and from a file: CR and LF, line pieces, NUL and
// 0xFF as data, and 0x1A, which ends a pipe anywhere and a file only at its end.
std::vector<SharedCase> text_form_cases();

// Empty input still creates, empties or trims the file.
std::vector<SharedCase> empty_input_cases();

// No argument: the usage message, and nothing is created.
std::vector<SharedCase> usage_cases();

// Only the first two arguments count, "-a" is matched byte for byte, and a
// name is used as given.
std::vector<SharedCase> argument_rule_cases();

// "-a" cuts the run of 0x1A that ends the file, and only that run.
std::vector<SharedCase> append_trim_cases();

// A file that cannot be opened is named in the message; nothing is created.
std::vector<SharedCase> open_failure_cases();

// Standard output on a disk file is buffered, and complete at the end.
std::vector<SharedCase> buffered_output_cases();

// A process started without standard input: a refused read, not an empty
// input, and the file still opened as asked. Without standard output the
// file would get its handle if the host let it: the copy still fills the
// file, with status 0.
std::vector<SharedCase> missing_handle_cases();

// --- What each system's runner gives beyond play --------------------------

// Why two processes cannot append to one file at once here, or empty where
// they can.
std::string why_appenders_cannot_share();

// Runs `wib -a file` once per input, all at once, and feeds them in turn a
// chunk of their input at a time; gives their statuses.
std::vector<int> append_at_once(const std::string &file, const std::vector<std::string> &inputs, std::size_t chunk);
