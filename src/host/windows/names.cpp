// Names between the system and wib: the arguments that Windows hands over in
// UTF-16 become UTF-8 strings, and a name that wib opens goes back to UTF-16.
// A surrogate without its pair, which NTFS names allow, survives both ways.
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <windows.h>

#include <shellapi.h>  // after windows.h, which it needs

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

}  // namespace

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
    LPWSTR *wide = CommandLineToArgvW(GetCommandLineW(), &wide_count);
    if (wide == nullptr)
        return argv;
    auto **arguments = static_cast<char **>(std::calloc(static_cast<std::size_t>(wide_count) + 1, sizeof(char *)));
    for (int i = 0; arguments != nullptr && i < wide_count; ++i) {
        arguments[i] = generalised_utf8(wide[i]);
        if (arguments[i] == nullptr)
            arguments = nullptr;  // kept for the program's life all the same
    }
    LocalFree(wide);
    if (arguments == nullptr)
        return argv;
    *count = wide_count;
    return arguments;
}
