// Runs the real wib binary in a child process with real pipes and files.
#pragma once

#include <string>
#include <sys/resource.h>
#include <vector>

#include "common/test_files.h"
#include "shared_cases.h"

// Where the child's standard input comes from.
enum class InputKind {
    PIPE,       // a pipe that the test writes `input` into, then closes
    FILE,       // a regular file holding `input`
    PATH,       // the file or directory at `input_path`, opened for reading
    CLOSED,     // no standard input at all
    SOCKET,     // a stream socket that the test writes `input` into, then closes
    DATAGRAM,   // a datagram socket that the test writes `input` into, a message per line (a
                // line longer than MESSAGE_SIZE in messages of that size), then an empty message
    SEQPACKET,  // a sequenced-packet socket, fed as DATAGRAM, then closed
};

// The most that one message of a DATAGRAM or SEQPACKET input carries.
constexpr std::size_t MESSAGE_SIZE = 100000;

struct WibSetup {
    std::vector<std::string> args{};  // after the program name
    std::string input{};              // bytes for PIPE and FILE
    InputKind input_kind = InputKind::PIPE;
    std::string input_path{};                // for PATH
    rlim_t file_size_limit = RLIM_INFINITY;  // RLIMIT_FSIZE of the child, in bytes
    long read_output_bytes = -1;             // close standard output's reader after this many bytes (-1: read all)
    bool close_stdout = false;               // start the child with standard output closed
    bool close_stderr = false;               // and standard error
    std::string cwd{};                       // the child's working directory (empty: the test's)
    unsigned unprivileged_uid = 0;           // run as this user and group when not 0
    std::string output_path{};               // standard output into this regular file (created or replaced)
    std::string binary{};                    // the program to run (empty: the wib just built)

    // Read-ahead checks.
    bool keep_rest = false;           // PIPE, SOCKET, FILE: hold the reading end too and, once wib
                                      // has ended, read what it left: `{ wib f; cat > rest; } < fifo`;
                                      // start_wib: the same for its pipe, read by finish_wib
    bool packet_pipe = false;         // PIPE: in packet mode (O_DIRECT), fed a line per write: a packet
                                      // each (a line longer than a page goes in packets of a page)
    bool echo_lines = false;          // PIPE, SOCKET: feed one line at a time, each only after
                                      // every line fed so far has come out on standard output
    bool nonblocking_input = false;   // wib's standard input is left non-blocking (O_NONBLOCK)
    bool nonblocking_output = false;  // wib's standard output is left non-blocking

    // Interruptions. Once read_output_bytes have come out, standard output is no longer read
    // (its pipe stays open) until wib waits on it; then the test sends pause_signal, or takes
    // steal_bytes of standard input as another reader would (keep_rest, PIPE or SOCKET), and
    // reads standard output to its end.
    int pause_signal = 0;
    std::size_t steal_bytes = 0;
    bool stall_output = false;  // with read_output_bytes: only the pause, then standard output is read on
    int ignored_signal = 0;     // the child starts with this signal ignored, as under nohup
    long refused_call = -1;     // the number of a system call that the system refuses wib (ENOSYS), or -1
    bool stopped = false;       // start_wib returns with the child stopped (SIGSTOP) just before it
                                // runs wib, so that a tracer sees every call of wib's
};

struct WibRun {
    std::string out;       // all that was read from standard output (the file's content for output_path)
    int status;            // exit status, or -1 when a signal ended the child
    int signal;            // the signal that ended the child, or 0
    std::string rest{};    // keep_rest: the input that wib did not take
    bool stalled = false;  // echo_lines: a line did not come out in time, and the child was killed
    std::string stolen{};  // steal_bytes: what the test took of standard input meanwhile
};

WibRun run_wib(const WibSetup &setup);

// Whether a child can become this user and group: not where the system
// forbids the change (a user namespace without that user, for one).
bool can_run_as(unsigned uid);

// Copies the wib just built to path, executable by everyone: for a child
// that runs as another user and may not enter the build's directory.
void copy_wib_to(const std::string &path);

// Whether wib runs under an emulator, built for another processor: what the
// emulator does not pass on unchanged shows nothing of wib's.
#ifdef WIB_EMULATOR
constexpr bool UNDER_EMULATOR = true;
#else
constexpr bool UNDER_EMULATOR = false;
#endif

// Replaces this child process with the binary and its arguments, started
// under the emulator that a wib built for another processor needs (the
// build's WIB_EMULATOR). Returns only where the start failed.
void exec_wib(const char *binary, const std::vector<std::string> &args);

// A wib that goes on running while the test feeds it, reads from it and
// sends it signals. Standard input is always a pipe.
struct WibProcess {
    int pid;
    int input;   // the test's end of standard input's pipe, -1 once closed
    int output;  // the test's end of standard output's pipe, -1 with output_path or once at its end
    int rest;    // keep_rest: the test's own handle on standard input's reading end, else -1
};

WibProcess start_wib(const WibSetup &setup);

// Feeds all the bytes while reading what standard output gives, so that
// neither side blocks the other; gives what was read.
std::string feed_and_read(WibProcess &process, const std::string &bytes);

// Reads standard output until at least count bytes have come in all, with
// what came before in so_far; false when it ended first.
bool read_until(WibProcess &process, std::string &so_far, std::size_t count);

// Closes standard input, reads standard output to its end, waits for the
// process, and with keep_rest reads what it left of standard input; out
// holds what came before.
WibRun finish_wib(WibProcess &process, std::string out = "");
