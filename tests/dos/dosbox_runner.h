// Runs WIB.COM under DOS: many runs in one session, from one generated batch
// file, each run's exit status read back from a file. This file's runner is
// headless DOSBox; freedos_runner.h boots FreeDOS under QEMU with the same
// batch and the same records.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

// The program under test, by its name on drive C:: WIB.COM of the build, or
// the file that the environment variable WIB_DOS_PROGRAM names, as WIB with
// its extension (WIB.EXE: wib.exe, whose DOS stub is WIB.COM).
const std::string &program_under_test();

// One command line of the batch file, run in its own folder of drive C:.
struct DosRun {
    std::string name;                            // the row, for SCOPED_TRACE
    std::vector<std::string> args;               // after WIB.COM; "@\" at the start stands for the run's folder
    std::string input;                           // what standard input (a file on C:) holds
    std::string input_device;                    // or a device to read standard input from (COM1, CON)
    bool output_in_folder = false;               // standard output into OUT.TXT in the run's folder, not beside it
    std::string output_device{};                 // or standard output to a device (COM1, NUL); out stays empty
    std::string program = program_under_test();  // a program of drive C:
    // or a line of the shell's own in place of the program, its arguments and
    // standard input (a pipe), in the run's folder
    std::string command_line{};
    std::string before{};  // a batch line before the run, in its folder
    // REST.COM reads on from where the program left standard input's file
    // (not with input_device)
    bool rest_after = false;
    // a standard handle (0, 1, 2) that CLOSE.COM closes before it runs the
    // program, as a parent that closed it would; -1 for none
    int closed_handle = -1;
};

// What one run left.
struct DosResult {
    int status = -1;               // the errorlevel: 0, 1, or -1 when the batch never got there
    std::string out;               // standard output
    std::filesystem::path folder;  // the run's folder, as DOS left it
    std::string rest;              // with rest_after: the bytes of the file past where the program left it
};

// A session of DOSBox: drive C: is a scratch folder of the host, with the
// programs of the build in it; more drives and settings may be added.
struct DosSession {
    std::filesystem::path root;               // drive C:, removed with everything in it afterwards
    std::vector<std::string> extra_commands;  // DOSBox commands before the batch (imgmount, ...)
    std::vector<std::string> extra_config;    // lines of a conf file read after the project's
    std::vector<std::string> before_runs;     // batch lines before the first run
    int timeout_seconds = 120;                // DOSBox is killed after this long
    DosSession();
    ~DosSession();
    DosSession(const DosSession &) = delete;
    DosSession &operator=(const DosSession &) = delete;
};

// Plays the runs in one DOSBox session, in order; every run starts in a
// fresh folder C:\Rnnn, where files may be put before (folder_of).
std::vector<DosResult> run_in_dosbox(DosSession &session, const std::vector<DosRun> &runs);

// The batch file's lines for the runs (after the session's before_runs), and
// each run's input file in the session's folder; the caller adds its end.
std::string dos_batch(DosSession &session, const std::vector<DosRun> &runs);

// What the runs left in the session's folder, read back after the batch.
std::vector<DosResult> dos_results(DosSession &session, const std::vector<DosRun> &runs);

// The text quoted for the host's shell.
std::string quoted(const std::string &text);

// The folder on the host that run number index (from 0) gets, made on the first ask.
std::filesystem::path folder_of(const DosSession &session, std::size_t index);

// The file of that name in the folder, found as DOS finds names (case-blind);
// the folder and the name joined where there is none.
std::filesystem::path find_blind(const std::filesystem::path &folder, const std::string &name);

std::string read_bytes(const std::filesystem::path &path);
void write_bytes(const std::filesystem::path &path, const std::string &bytes);

// The names in a folder.
std::vector<std::string> names_in(const std::filesystem::path &folder);

// Runs a shell command line on the host; gives its exit status.
int run_host(const std::string &command);

// Plays each run through the program under test and through WIB1.COM, the
// build that makes every read of standard input as the stream layer asks
// it, in one session, and expects the same of both: the status, standard
// output, every file of the run's folder and the bytes left past where the
// program left standard input's file. prepare(index, folder) puts the files of run index into a
// folder before the run.
void expect_same_as_one_byte_build(const std::vector<DosRun> &runs,
                                   const std::function<void(std::size_t, const std::filesystem::path &)> &prepare);
