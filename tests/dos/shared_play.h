// The shared case table as DOS plays it, under DOSBox and under FreeDOS: the
// cases that DOS can show, each as a run of the batch, and the checks of what
// a run left.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "dos/dosbox_runner.h"
#include "e2e/shared_cases.h"

// The cases of the groups that DOS can show. DOS has no pipes that a runner
// feeds (COMMAND.COM's are files), so every run reads a redirected file and
// writes standard output into one; rows that need a pipe, or a name that a
// DOS command line cannot carry (empty, or with a blank), are left out.
std::vector<SharedCase> dos_cases(const std::vector<std::vector<SharedCase>> &groups);

// Every group of the table.
std::vector<std::vector<SharedCase>> all_shared_groups();

// The case as a run of program (a program of drive C:).
DosRun run_of(const SharedCase &c, const std::string &program = program_under_test());

// The case's file, where it has one, into the run's folder.
void put_existing(const SharedCase &c, const std::filesystem::path &folder);

// Every check that the case asks of what its run left.
void expect_case(const SharedCase &c, const DosResult &result);

// Plays the cases in one session of a runner (run_in_dosbox, or a boot of
// FreeDOS) and checks each.
using DosRunner = std::function<std::vector<DosResult>(DosSession &, const std::vector<DosRun> &)>;
void play_cases(const std::vector<SharedCase> &cases, const DosRunner &runner,
                const std::string &program = program_under_test());

// A disk error that DISKERR.COM, resident, has DOS meet at one write to the
// file, under DOSBox and under FreeDOS alike.
struct HookedDiskError {
    const char *name;
    const char *write;  // the write to the file that meets the error: DISKERR.COM's argument
    int pieces_kept;    // the pieces of the input that the file keeps
};
extern const HookedDiskError HOOKED_DISK_ERRORS[2];

// What wib's run of input to LOG.TXT after the hook must leave: status 1,
// standard output every piece and the message, the file the pieces kept.
void expect_refused_write(const HookedDiskError &c, const std::string &input, const DosResult &wib);

// -a onto LOG.TXT, which ends in end marks, after DISKERR.COM 1: the first
// write to the file is the write of no bytes that cuts the marks, and Fail
// refuses it. Marks left in place would hide the copy, so the open fails
// before any input is read: the message, status 1, the file as it was.
extern const char *const MARKED_LOG;  // LOG.TXT before the run
DosRun refused_cut_run();
void expect_refused_cut(const DosResult &wib);

// -a on a floppy's small file in each of its forms, and -A, which is no
// option on DOS either: it names a file -A in the run's folder, and the
// floppy's file stays as it was. `marks_cut`: whether the system's floppy
// driver cuts a file with a write of no bytes (FreeDOS's does, the image
// driver of DOSBox does not, so there the copy follows the marks).
struct AppendOptionCase {
    const char *name;
    const char *option;
    std::string old_text;
    std::string file;  // on the floppy afterwards
    std::string dash;  // the file -A of the run's folder afterwards, or "" for none
};
std::vector<AppendOptionCase> append_option_cases(bool marks_cut);

// The case's run: the option and the floppy's file (a DOS path), "new" in.
DosRun append_option_run(const AppendOptionCase &c, const std::string &path);

// What the case's run must leave, given the floppy's file afterwards.
void expect_append_option(const AppendOptionCase &c, const DosResult &result, const std::string &file_after);

// WIB.COM where it cannot run: in less memory than it needs (LOW.COM gives
// it a block of the size asked), and on a processor older than the 386
// (CPU.COM runs the start-up's check on flags as such a processor leaves
// them).

// The block, in paragraphs with the PSP, that the program under test needs:
// for WIB.COM what its start-up asks (the end of its BSS from the link's
// map, and the reserve for the heap and the stack that the file holds), for
// WIB.EXE what DOS asks by its MZ header.
unsigned block_needed();

// Refused below the block it needs (the sizes of the report that found DOS
// halted, and one paragraph short), with its report on standard error,
// errorlevel 8, the file untouched and nothing else made; at the block it
// needs, a copy as in any memory, with -a too; and the batch goes on.
void play_low_memory(const DosRunner &runner);

// The check on an 8086's, a 286's and a 386's flags: a refusal with its
// report and errorlevel 2 for the first two, nothing for the 386.
void play_processor_check(const DosRunner &runner);
