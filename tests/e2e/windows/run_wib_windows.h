// Runs the real wib.exe in a child process with real Windows pipes and files:
// CreatePipe for the standard handles, CreateProcessW with a wide command
// line, and only the handles that the child is meant to have.
//
// Every name and path here is UTF-8; the runner converts to UTF-16 where it
// calls the system.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "common/test_files.h"
#include "e2e/shared_cases.h"

// Where the child's standard input comes from.
enum class InputKind {
    PIPE,        // an anonymous pipe that the runner writes `input` into, then closes
    FILE,        // a file on the local disk holding `input`
    NUL_DEVICE,  // the NUL device
    CLOSED,      // no standard input handle at all
};

struct WibSetup {
    std::vector<std::string> args{};         // after the program name
    std::string input{};                     // bytes for PIPE and FILE
    InputKind input_kind = InputKind::PIPE;  // where standard input comes from
    std::string input_path{};                // FILE: this existing file instead, opened for reading
    std::string cwd{};                       // the child's working directory (empty: the test's)
    std::string output_path{};               // standard output into this file (created or replaced)
    long read_output_bytes = -1;             // close standard output's reader after this many bytes (-1: read all)
    std::string binary{};                    // the program to run (empty: the wib just built)
    bool close_stdout = false;               // start the child without a standard output handle
    bool close_stderr = false;               // and without a standard error handle

    // Read-ahead checks.
    bool keep_rest = false;   // PIPE, FILE: hold a reading handle of our own too and, once
                              // wib has ended, read what it left for the next reader
                              // (start_wib: keep it in WibProcess::rest)
    bool echo_lines = false;  // PIPE: feed one line at a time, each only after every line
                              // fed so far has come out on standard output
};

struct WibRun {
    std::string out;       // all that was read from standard output (the file's content for output_path)
    unsigned long status;  // exit code
    std::string rest{};    // keep_rest: the input that wib did not take
    bool stalled = false;  // echo_lines: a line did not come out in time, and the child was ended
};

WibRun run_wib(const WibSetup &setup);

// A wib that goes on running while the test feeds it. Standard input is a
// pipe; standard output goes to output_path (a pipe is not read here).
struct WibProcess {
    HANDLE process;         // the child
    HANDLE input;           // the test's end of standard input's pipe, null once closed
    HANDLE rest = nullptr;  // keep_rest: a reading handle of the test's own on that pipe, to peek at
};

WibProcess start_wib(const WibSetup &setup);

// Writes all the bytes to standard input, waiting while the pipe is full.
void feed(WibProcess &process, const std::string &bytes);

// Closes standard input and waits for the child; gives its exit code.
unsigned long finish_wib(WibProcess &process);

// UTF-8 to UTF-16 and back, every character kept.
std::wstring widen(const std::string &text);
std::string narrow(const std::wstring &text);

// A path of the build (a Unix path when cross-built) as the system running
// the tests names it: under Wine the root of the Unix tree is drive Z:.
std::string system_path(const std::string &built);

// Whether the tests run under Wine rather than on Windows.
bool running_under_wine();
