// Ctrl+C, Ctrl+Break, the closing of the console, the user's logoff and the
// system's shutdown, and the end they lead to.
//
// The console runs the control handler on a thread of its own. The handler
// only notes that the process is to end and cuts short the main thread's
// blocking read or write; the main thread sees the note, reads standard
// input as ended, hands on and flushes what it holds, and then ends the
// process as an unhandled Ctrl+C would, after standard input was brought in
// line with what was served.
#include <atomic>
#include <windows.h>

#include "host/host.h"
#include "host/read_ahead.h"
#include "host/windows/host_internal.h"

namespace {

// How long a read that the console cut short waits for the control handler
// to say why: the console ends such a read before it runs the handler.
constexpr DWORD INTERRUPT_NOTICE_MS = 100;

// The control handler cancels the main thread's blocking call this often, for
// at most this many rounds, then leaves the end to the system's default.
constexpr DWORD CANCEL_INTERVAL_MS = 20;
constexpr int CANCEL_ROUNDS = 100;

std::atomic<bool> interrupt_requested{false};
HANDLE interrupt_event = nullptr;  // set with interrupt_requested, for reads the console ended first
HANDLE main_thread = nullptr;      // whose blocking call the handler cancels
SRWLOCK cancel_lock = SRWLOCK_INIT;
bool settling = false;  // under cancel_lock: the main thread is on its way out, cancel nothing more

// From here on the main thread makes no call that the control handler should
// cut short: it is on its way out.
void stop_cancelling()
{
    AcquireSRWLockExclusive(&cancel_lock);
    settling = true;
    ReleaseSRWLockExclusive(&cancel_lock);
}

}  // namespace

// It must not touch the window. A call may begin just after a cancel, so
// cancels go on while the main thread hands on what it holds; a main thread
// that never gets to its end is left to the system's default end. Windows
// calls it for logoff and shutdown only while the process has not loaded
// user32 or gdi32, which wib.exe does not import.
BOOL WINAPI on_console_control(DWORD event)
{
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT && event != CTRL_LOGOFF_EVENT &&
        event != CTRL_SHUTDOWN_EVENT)
        return FALSE;
    interrupt_requested.store(true);
    SetEvent(interrupt_event);
    for (int round = 0; round < CANCEL_ROUNDS; ++round) {
        AcquireSRWLockExclusive(&cancel_lock);
        if (!settling)
            CancelSynchronousIo(main_thread);
        ReleaseSRWLockExclusive(&cancel_lock);
        Sleep(CANCEL_INTERVAL_MS);
    }
    return FALSE;
}

void watch_console_control()
{
    interrupt_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &main_thread, 0, FALSE,
                        DUPLICATE_SAME_ACCESS) != 0 &&
        interrupt_event != nullptr)
        SetConsoleCtrlHandler(on_console_control, TRUE);
}

void await_interrupt_notice()
{
    if (!interrupt_requested.load())
        WaitForSingleObject(interrupt_event, INTERRUPT_NOTICE_MS);
}

bool host_end_requested()
{
    return interrupt_requested.load();
}

void platform_leaving()
{
    stop_cancelling();
}

// Ends the process as an unhandled Ctrl+C would, once the console has the
// rest of its text.
void platform_exit(int status)
{
    finish_console_text();
    ExitProcess(host_end_requested() ? STATUS_CONTROL_C_EXIT : static_cast<UINT>(status));
}
