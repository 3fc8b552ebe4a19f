// wib.exe after Ctrl+C and the other console control events. Wine sends no
// console control events, so the test does what the console does on
// Windows: it starts a thread in wib at the system's control routine, with
// the event as its argument. Wine calls the handler at logoff and shutdown
// whatever the process has loaded; Windows only where user32 and gdi32 are
// not, which the last test checks.
#include <gtest/gtest.h>

#include <windows.h>

#include <psapi.h>  // after windows.h, which it needs

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "run_wib_windows.h"

namespace {

constexpr DWORD WAIT_FOR_WIB_MS = 60000;  // a bound for a loaded machine, never reached when all is well

// Runs the system's control routine in the process, as the console does.
bool send_control_event(HANDLE process, DWORD event)
{
    auto *routine = reinterpret_cast<LPTHREAD_START_ROUTINE>(
        reinterpret_cast<void *>(GetProcAddress(GetModuleHandleW(L"kernelbase.dll"), "CtrlRoutine")));
    if (routine == nullptr)
        return false;
    HANDLE thread = CreateRemoteThread(process, nullptr, 0, routine,
                                       reinterpret_cast<void *>(static_cast<ULONG_PTR>(event)), 0, nullptr);
    if (thread == nullptr)
        return false;
    CloseHandle(thread);
    return true;
}

// Waits until the file holds the text and the pipe is empty: every byte fed
// was served to wib's reading, since the read-ahead takes only served bytes
// off the pipe. False when that never comes.
bool wait_until_served(const WibProcess &wib, const std::string &path, const std::string &text)
{
    for (DWORD waited = 0; waited < WAIT_FOR_WIB_MS; waited += 10) {
        DWORD available = 1;
        if (!PeekNamedPipe(wib.rest, nullptr, 0, nullptr, &available, nullptr))
            return false;
        if (available == 0 && read_file(path) == text)
            return true;
        Sleep(10);
    }
    return false;
}

// A console event while wib waits for the rest of a line whose beginning it
// has read: the line in hand reaches both outputs, standard output on a disk
// file (which holds its pieces in a buffer) gets everything that the file
// got, and wib ends as an unhandled Ctrl+C would.
TEST(ConsoleInterrupt, EveryPieceReadIsInBothOutputsAndStandardOutputIsFlushed)
{
    struct Case {
        const char *name;
        DWORD event;
    };
    const Case cases[] = {
        {"Ctrl+C", CTRL_C_EVENT},
        {"Ctrl+Break", CTRL_BREAK_EVENT},
        {"the console closed", CTRL_CLOSE_EVENT},
        {"the user logs off", CTRL_LOGOFF_EVENT},
        {"the system shuts down", CTRL_SHUTDOWN_EVENT},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string log = dir.path("log.txt");
        const std::string out = dir.path("out.txt");
        WibProcess wib = start_wib({.args = {log}, .output_path = out, .keep_rest = true});
        feed(wib, "one\ntw");
        ASSERT_TRUE(wait_until_served(wib, log, "one\r\n")) << "the first line reaches the file, the rest is read";
        EXPECT_EQ(read_file(out), "") << "standard output on a disk file holds it in its buffer";
        if (!send_control_event(wib.process, c.event)) {
            TerminateProcess(wib.process, 1);
            finish_wib(wib);
            GTEST_SKIP() << "no control routine to start in wib here";
        }
        ASSERT_EQ(WaitForSingleObject(wib.process, WAIT_FOR_WIB_MS), WAIT_OBJECT_0) << "wib ends";
        EXPECT_EQ(finish_wib(wib), static_cast<unsigned long>(STATUS_CONTROL_C_EXIT));
        EXPECT_EQ(read_file(log), "one\r\ntw");
        EXPECT_EQ(read_file(out), "one\r\ntw");
    }
}

// The names of the DLLs loaded in the process, in lower case.
std::vector<std::string> loaded_dlls(HANDLE process)
{
    HMODULE modules[256];
    DWORD size = 0;
    std::vector<std::string> names;
    if (!EnumProcessModules(process, modules, sizeof modules, &size))
        return names;
    for (DWORD i = 0; i < size / sizeof(HMODULE) && i < std::size(modules); ++i) {
        char name[MAX_PATH];
        if (GetModuleBaseNameA(process, modules[i], name, sizeof name) == 0)
            continue;
        std::string lower = name;
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        names.push_back(lower);
    }
    return names;
}

// Windows calls a console program's handler at logoff and shutdown only
// while the process has neither user32 nor gdi32: wib, running, has loaded
// neither.
TEST(ConsoleInterrupt, WibLoadsNeitherUser32NorGdi32)
{
    TempDir dir;
    const std::string log = dir.path("log.txt");
    WibProcess wib = start_wib({.args = {log}, .keep_rest = true});
    feed(wib, "one\n");
    ASSERT_TRUE(wait_until_served(wib, log, "one\r\n")) << "wib runs and reads";
    const std::vector<std::string> dlls = loaded_dlls(wib.process);
    EXPECT_NE(std::find(dlls.begin(), dlls.end(), "kernel32.dll"), dlls.end()) << "the list of DLLs is read";
    for (const char *dll : {"user32.dll", "gdi32.dll", "shell32.dll"})
        EXPECT_EQ(std::find(dlls.begin(), dlls.end(), dll), dlls.end()) << dll << " is loaded";
    EXPECT_EQ(finish_wib(wib), 0u);
}

}  // namespace
