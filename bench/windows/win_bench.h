// What the Windows bench drivers share: UTF-8 names made wide for the
// system, the performance counter in seconds, a timed run of a program and
// the median of the times.
#pragma once

#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <thread>
#include <vector>

inline std::wstring widen(const std::string &text)
{
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, wide.data(), size);
    wide.resize(static_cast<std::size_t>(size - 1));
    return wide;
}

inline double now_seconds()
{
    LARGE_INTEGER count, frequency;
    QueryPerformanceCounter(&count);
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(count.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// What one run gave.
struct Run {
    DWORD status;  // the program's exit code; 1 where it could not be started
    double wall;   // seconds from the start of the process to its end; -1 where it could not be started
};

// Runs `"program" "log"`, the file log made anew, with standard input in
// and standard output and error out, both inheritable and closed here once
// the child has them. Where feeder is the write end of in's pipe, a thread
// of ours feeds it input and closes it. A start that failed leaves the
// system's error to GetLastError.
inline Run run_program(const std::wstring &program, const std::wstring &log, HANDLE in, HANDLE out, HANDLE feeder,
                       const std::string &input)
{
    DeleteFileW(log.c_str());  // every run makes the file anew
    STARTUPINFOW start{};
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdInput = in;
    start.hStdOutput = out;
    start.hStdError = out;
    std::wstring line = L"\"" + program + L"\" \"" + log + L"\"";
    PROCESS_INFORMATION child{};
    const double began = now_seconds();
    const BOOL started =
        CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &start, &child);
    const DWORD error = GetLastError();
    CloseHandle(in);
    CloseHandle(out);
    if (!started) {
        if (feeder != nullptr)
            CloseHandle(feeder);
        SetLastError(error);
        return {1, -1};
    }
    std::thread writer;
    if (feeder != nullptr) {
        writer = std::thread([&] {
            std::size_t fed = 0;
            DWORD put = 0;
            while (fed < input.size() &&
                   WriteFile(feeder, input.data() + fed, static_cast<DWORD>(input.size() - fed), &put, nullptr))
                fed += put;
            CloseHandle(feeder);
        });
    }
    WaitForSingleObject(child.hProcess, INFINITE);
    Run result{1, now_seconds() - began};
    if (writer.joinable())
        writer.join();
    GetExitCodeProcess(child.hProcess, &result.status);
    CloseHandle(child.hProcess);
    CloseHandle(child.hThread);
    return result;
}

inline double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}
