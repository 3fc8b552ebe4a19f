// The console, the one device whose text the Windows host converts: wib's
// messages on standard output shown as the UTF-8 text they are, until
// standard input is first read.
//
// The writes before that can only be messages (the usage, a file that would
// not open), so that a name reads as typed; from the first read on, the
// bytes go out as they are, shown as the console shows any program's output,
// a message after the copy included. Pipes and files always get the bytes
// unchanged.
#include <cstring>
#include <windows.h>

#include "host/utf8.h"
#include "host/windows/host_internal.h"

namespace {

// Bytes converted per WriteConsoleW call.
constexpr std::size_t CONSOLE_SLICE = 1024;

bool messages_only = true;
unsigned char console_tail[LONGEST_UTF8_SEQUENCE];  // an unfinished UTF-8 sequence of the last write
std::size_t console_tail_length = 0;

// A console's screen buffer (or its input).
bool is_console(HANDLE handle)
{
    DWORD mode;
    return GetConsoleMode(handle, &mode) != 0;
}

// Shows UTF-8 bytes on the console as the characters they stand for; gives
// false when the console refuses them.
bool show_utf8(HANDLE console, const unsigned char *text, std::size_t length)
{
    wchar_t wide[CONSOLE_SLICE];
    const int units = MultiByteToWideChar(CP_UTF8, 0, reinterpret_cast<const char *>(text), static_cast<int>(length),
                                          wide, static_cast<int>(CONSOLE_SLICE));
    for (int done = 0; done < units;) {
        DWORD written = 0;
        if (WriteConsoleW(console, wide + done, static_cast<DWORD>(units - done), &written, nullptr) == 0 ||
            written == 0)
            return false;
        done += static_cast<int>(written);
    }
    return true;
}

}  // namespace

bool shows_messages(int handle, HANDLE system)
{
    return handle == STANDARD_OUTPUT && messages_only && is_console(system);
}

// Writes to the console as text: a sequence cut by the end of one write is
// finished by the next.
long write_console_text(HANDLE console, const unsigned char *data, std::size_t count)
{
    unsigned char slice[CONSOLE_SLICE + LONGEST_UTF8_SEQUENCE];
    std::size_t at = 0;
    while (at < count) {
        std::size_t length = console_tail_length;
        std::memcpy(slice, console_tail, length);
        const std::size_t more = count - at < CONSOLE_SLICE - length ? count - at : CONSOLE_SLICE - length;
        std::memcpy(slice + length, data + at, more);
        length += more;
        at += more;
        console_tail_length = unfinished_utf8(slice, length);
        length -= console_tail_length;
        std::memcpy(console_tail, slice + length, console_tail_length);
        if (!show_utf8(console, slice, length))
            return -1;
    }
    return static_cast<long>(count);
}

void finish_console_text()
{
    if (console_tail_length > 0) {
        show_utf8(system_handle(STANDARD_OUTPUT), console_tail, console_tail_length);
        console_tail_length = 0;
    }
}

void end_messages()
{
    messages_only = false;
    finish_console_text();
}
