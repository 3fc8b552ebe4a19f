// Names between the system and wib: the arguments that Windows hands over in
// UTF-16 become UTF-8 strings, and a name that wib opens goes back to UTF-16.
// A surrogate without its pair, which NTFS names allow, survives both ways.
//
// wib splits the command line itself, by the rules of CommandLineToArgvW:
// that lives in SHELL32, which brings user32 and gdi32 into the process, and
// Windows then no longer calls the console handler at logoff and shutdown
// (under Wine it costs fontconfig and freetype at every start). The C
// run-time's own split treats quotes within quotes otherwise.
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <windows.h>

#include "host/host.h"
#include "host/utf8.h"
#include "host/windows/host_internal.h"

namespace {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows' wide characters are UTF-16 units");

// The UTF-8 form of a UTF-16 argument, in memory of its own; null when
// memory ran out.
char *generalised_utf8(const wchar_t *argument)
{
    const std::size_t count = std::wcslen(argument);
    auto *units = static_cast<char16_t *>(std::malloc((count + 1) * sizeof(char16_t)));
    auto *text = static_cast<char *>(std::malloc(count * 3 + 1));  // at most three bytes per unit
    if (units != nullptr && text != nullptr) {
        for (std::size_t i = 0; i < count; ++i)
            units[i] = static_cast<char16_t>(argument[i]);
        utf8_of_utf16(units, count, text);
    } else {
        std::free(text);
        text = nullptr;
    }
    std::free(units);
    return text;
}

// Only a space and a tab part arguments.
bool is_blank(wchar_t unit)
{
    return unit == L' ' || unit == L'\t';
}

// Copies a run of quotes that no backslash escapes, from the quoting state
// inside (true when within quotes); gives the state after it. Every third
// quote of the run, the opening one counted, is a literal quote; a run that
// ends on the second closes the quotes.
bool copy_quotes(const wchar_t **from, wchar_t **to, bool inside)
{
    int counted = inside ? 1 : 0;
    for (; **from == L'"'; ++*from) {
        if (++counted == 3) {
            *(*to)++ = L'"';
            counted = 0;
        }
    }
    return counted == 1;
}

// Copies one argument after the program's name, up to a blank outside quotes
// or the line's end, and ends it with a NUL.
void copy_argument(const wchar_t **from, wchar_t **to)
{
    const wchar_t *s = *from;
    wchar_t *d = *to;
    bool inside = false;
    while (*s != L'\0' && (inside || !is_blank(*s))) {
        if (*s == L'"') {
            inside = copy_quotes(&s, &d, inside);
        } else if (*s == L'\\') {
            // Backslashes are literal unless a quote follows: then each
            // pair is one backslash, and one left over makes the quote
            // literal.
            std::size_t backslashes = 0;
            for (; *s == L'\\'; ++s)
                ++backslashes;
            if (*s == L'"') {
                d = std::wmemset(d, L'\\', backslashes / 2) + backslashes / 2;
                if (backslashes % 2 == 1)
                    *d++ = *s++;
            } else {
                d = std::wmemset(d, L'\\', backslashes) + backslashes;
            }
        } else {
            *d++ = *s++;
        }
    }
    *d++ = L'\0';
    *from = s;
    *to = d;
}

}  // namespace

wchar_t **split_command_line(const wchar_t *line, int *count)
{
    // An argument after the name takes a unit and a blank at least; each
    // takes no more units of text than of the line, and a NUL.
    const std::size_t length = std::wcslen(line);
    const std::size_t most = length / 2 + 2;
    auto **arguments =
        static_cast<wchar_t **>(std::malloc((most + 1) * sizeof(wchar_t *) + (length + most) * sizeof(wchar_t)));
    if (arguments == nullptr)
        return nullptr;
    auto *text = reinterpret_cast<wchar_t *>(arguments + most + 1);
    const wchar_t *s = line;
    // The program's name: to the next quote when it begins with one, else to
    // the first blank; a backslash is only a backslash in it.
    int found = 0;
    arguments[found++] = text;
    if (*s == L'"') {
        for (++s; *s != L'\0' && *s != L'"';)
            *text++ = *s++;
        if (*s == L'"')
            ++s;
    } else {
        while (*s != L'\0' && !is_blank(*s))
            *text++ = *s++;
    }
    *text++ = L'\0';
    for (;;) {
        while (is_blank(*s))
            ++s;
        if (*s == L'\0')
            break;
        arguments[found++] = text;
        copy_argument(&s, &text);
    }
    arguments[found] = nullptr;
    *count = found;
    return arguments;
}

wchar_t *wide_name(const char *name)
{
    const std::size_t room = std::strlen(name) + 1;  // a unit a byte at most
    auto *units = static_cast<char16_t *>(std::malloc(room * sizeof(char16_t)));
    auto *wide = static_cast<wchar_t *>(std::malloc(room * sizeof(wchar_t)));
    if (units != nullptr && wide != nullptr && utf16_of_utf8(name, units)) {
        for (std::size_t i = 0;; ++i) {
            wide[i] = static_cast<wchar_t>(units[i]);
            if (units[i] == u'\0')
                break;
        }
    } else {
        std::free(wide);
        wide = nullptr;
    }
    std::free(units);
    return wide;
}

char **host_arguments(int *count, char **argv)
{
    int wide_count = 0;
    wchar_t **wide = split_command_line(GetCommandLineW(), &wide_count);
    if (wide == nullptr)
        return argv;
    auto **arguments = static_cast<char **>(std::calloc(static_cast<std::size_t>(wide_count) + 1, sizeof(char *)));
    for (int i = 0; arguments != nullptr && i < wide_count; ++i) {
        arguments[i] = generalised_utf8(wide[i]);
        if (arguments[i] == nullptr)
            arguments = nullptr;  // kept for the program's life all the same
    }
    std::free(wide);
    if (arguments == nullptr)
        return argv;
    *count = wide_count;
    return arguments;
}
