// The end of the POSIX host and its signals: a closed pipe and a file-size
// limit made into failures, the signals that ask the process to end caught
// and recorded, and the end by such a signal as the system would end it.
#include <cerrno>
#include <csignal>
#include <unistd.h>

#include "host/posix/host_internal.h"
#include "host/read_ahead.h"

volatile std::sig_atomic_t ending_signal = 0;

namespace {

// Signals whose default action ends the process. wib catches them, unless
// they were ignored at start, so that both outputs get the piece in hand
// and standard input is settled first. Not among them: the faults (wib
// itself failed) and the signals below SIGRTMIN that the C library keeps.
// The real-time signals end it too; their numbers are known only at run
// time. The system adds its own (add_system_ending_signals).
constexpr int ENDING_SIGNALS[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGTERM,   SIGALRM,
                                  SIGUSR1, SIGUSR2, SIGXCPU, SIGVTALRM, SIGPROF};

// A signal that lands between the check for it and the call that waits is
// not seen by that call: a timer sends SIGALRM this often from then on, so
// that the wait is cut short all the same.
constexpr long NUDGE_NANOSECONDS = 10000000;
constexpr int SIGNALLED_STATUS_BASE = 128;  // the status a shell shows for a signal, should raise fail

bool have_nudge_timer = false;  // the nudge timer was made; set before the handlers can run

// Records the first signal that asks the process to end; calls that wait come
// back from then on, and host_exit ends the process by it. Nothing else is
// safe here.
void record_ending_signal(int signal)
{
    const int saved = errno;
    if (ending_signal == 0) {
        ending_signal = signal;
        if (have_nudge_timer)
            start_nudge_timer(NUDGE_NANOSECONDS);
    }
    errno = saved;
}

// Catches the ending signals that were not ignored at start. They stay
// blocked meanwhile: one that was ignored and comes now is dropped when its
// ignoring is put back. No SA_RESTART: a call that waits is interrupted.
void catch_ending_signals()
{
    sigset_t ending;
    sigset_t before;
    sigemptyset(&ending);
    for (int signal : ENDING_SIGNALS)
        sigaddset(&ending, signal);
#ifdef SIGRTMIN
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal)
        sigaddset(&ending, signal);
#endif
    add_system_ending_signals(&ending);
    sigprocmask(SIG_BLOCK, &ending, &before);
    struct sigaction record = {};
    record.sa_handler = record_ending_signal;
    record.sa_mask = ending;
    bool alarm_caught = false;
    for (int signal = 1; signal < NSIG; ++signal) {
        if (sigismember(&ending, signal) != 1)
            continue;
        struct sigaction old = {};
        if (sigaction(signal, &record, &old) != 0)
            continue;
        if (old.sa_handler == SIG_IGN)
            sigaction(signal, &old, nullptr);  // nohup's hang-up, a background job's interrupt
        else if (signal == SIGALRM)
            alarm_caught = true;
    }
    if (alarm_caught)
        have_nudge_timer = make_nudge_timer();
    sigprocmask(SIG_SETMASK, &before, nullptr);
}

// Ends the process by ending_signal, as that signal would have ended it.
[[noreturn]] void end_by_signal()
{
    const int signal = ending_signal;
    if (have_nudge_timer)
        stop_nudge_timer();
    struct sigaction default_action = {};
    default_action.sa_handler = SIG_DFL;
    sigaction(signal, &default_action, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    raise(signal);
    _exit(SIGNALLED_STATUS_BASE + signal);
}

}  // namespace

void watch_signals()
{
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);  // a closed pipe becomes a refused write
    sigaction(SIGXFSZ, &ignore, nullptr);  // a file-size limit becomes a full medium
    catch_ending_signals();
}

bool host_end_requested()
{
    return ending_signal != 0;
}

void platform_leaving() {}

void platform_exit(int status)
{
    // A signal that came at any time, after the last call too, ends the process by it.
    if (ending_signal != 0)
        end_by_signal();
    _exit(status);
}
