// What the Windows host's files share: the handle table, the reads, and the
// way out after a console interrupt.
#pragma once

#include <cstddef>
#include <windows.h>

#include "host/read_ahead.h"

constexpr int STANDARD_OUTPUT = 1;

// The system's handle behind one of wib's small handles; INVALID_HANDLE_VALUE
// where there is none (a standard handle the process was started without).
HANDLE system_handle(int handle);

// Reads up to size bytes as host_read does, with the ends of data that Windows
// reports as failures (a pipe whose writer went, a read past a file's end)
// given as 0. A read cut short by a console interrupt ends the process, so
// callers make it only where standard input's window is whole.
long read_system(HANDLE handle, void *area, std::size_t size);

// As read_system, but a read cut short by a console interrupt is made again:
// for bytes that are known to be there, in the middle of the window's work.
long read_known(HANDLE handle, void *area, std::size_t size);

// Sets the process up so that Ctrl+C, Ctrl+Break and closing the console end
// it at the next safe point instead of at once.
void watch_console_control();

// Ends the process as an unhandled Ctrl+C would, after standard input was
// brought in line with what was served, when a console control event asked
// for it; returns otherwise. Called only where the window is whole.
void leave_if_interrupted();
