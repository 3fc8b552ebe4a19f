// What the Windows host's files share: the calls (calls.cpp), the names
// (names.cpp), the console's text (devices.cpp), the console control
// handler and the end (end.cpp), and what standard input's read-ahead
// window needs of the system (read_ahead.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <windows.h>

#include "host/read_ahead.h"

constexpr int STANDARD_OUTPUT = 1;

// The system's handle behind one of wib's small handles; INVALID_HANDLE_VALUE
// where there is none (a standard handle the process was started without).
HANDLE system_handle(int handle);

// Reads up to size bytes as host_read does, with the ends of data that Windows
// reports as failures (a pipe whose writer went, a read past a file's end)
// given as 0. A read cut short by a console interrupt gives 0 too, but where
// the bytes are known to be there (known), in the middle of the window's
// work: then it is made again.
long read_system(HANDLE handle, void *area, std::size_t size, bool known);

// Sets the process up so that Ctrl+C, Ctrl+Break, closing the console, logoff
// and shutdown ask it to end (host_end_requested) and cut short the call that
// waits, instead of ending it at once.
void watch_console_control();

// The console control handler. The host's tests call it as the console would.
BOOL WINAPI on_console_control(DWORD event);

// Waits a moment for the control handler after a read that the console cut
// short: the console ends such a read before it runs the handler.
void await_interrupt_notice();

// The arguments of a command line as Windows' CommandLineToArgvW splits them,
// the program's name first, in one block of memory of their own, a null after
// the last; sets *count to how many. Null when memory ran out.
wchar_t **split_command_line(const wchar_t *line, int *count);

// The UTF-16 form of a UTF-8 name, in memory of its own; null when the bytes
// cannot be a name (not UTF-8, nor a lone surrogate in UTF-8's form).
wchar_t *wide_name(const char *name);

// Whether a write of the handle goes to the console as a message's text:
// standard output on a console before standard input was first read.
bool shows_messages(int handle, HANDLE system);

// Writes to the console as text: a sequence cut by the end of one write is
// finished by the next.
long write_console_text(HANDLE console, const unsigned char *data, std::size_t count);

// Shows what a cut sequence left at the end as it is.
void finish_console_text();

// From the first read of standard input on, bytes go to the console as they
// are; what a message left unfinished is shown first.
void end_messages();
