// Names between the system and wib: the arguments that Windows hands over in
// UTF-16 become UTF-8 strings, and a name that wib opens goes back to UTF-16.
// A surrogate without its pair, which NTFS names allow, survives both ways.
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <windows.h>

#include <shellapi.h>  // after windows.h, which it needs

#include "host/host.h"
#include "host/windows/host_internal.h"

namespace {

// UTF-16 surrogates: a high one and a low one make a pair.
constexpr unsigned FIRST_HIGH_SURROGATE = 0xD800;
constexpr unsigned FIRST_LOW_SURROGATE = 0xDC00;
constexpr unsigned PAST_SURROGATES = 0xE000;
constexpr unsigned FIRST_PAIRED_CODE = 0x10000;
constexpr unsigned SURROGATE_BITS = 10;
constexpr unsigned LAST_CODE = 0x10FFFF;
// UTF-8: the lead byte's marker and the continuation bytes' six bits.
constexpr unsigned CONTINUATION_BITS = 6;
constexpr unsigned CONTINUATION_MARK = 0x80;
constexpr unsigned CONTINUATION_VALUE = 0x3F;
constexpr unsigned TWO_BYTE_LEAD = 0xC0, THREE_BYTE_LEAD = 0xE0, FOUR_BYTE_LEAD = 0xF0;
constexpr unsigned PAST_ONE_BYTE = 0x80, PAST_TWO_BYTES = 0x800;

// A UTF-8 lead byte: the bits that tell its kind, how many continuations
// follow it, and the smallest code that needs them (anything below is a
// second spelling).
struct Lead {
    unsigned mask;           // the bits that tell the kind
    unsigned value;          // what they are for this kind
    unsigned continuations;  // bytes that follow
    unsigned least;          // smallest code of this length
};
constexpr Lead LEADS[] = {
    {0x80, 0x00, 0, 0},
    {0xE0, TWO_BYTE_LEAD, 1, PAST_ONE_BYTE},
    {0xF0, THREE_BYTE_LEAD, 2, PAST_TWO_BYTES},
    {0xF8, FOUR_BYTE_LEAD, 3, FIRST_PAIRED_CODE},
};

// The lead byte's kind, or null for a continuation or a byte UTF-8 never has.
const Lead *lead_of(unsigned char byte)
{
    for (const Lead &lead : LEADS)
        if ((byte & lead.mask) == lead.value)
            return &lead;
    return nullptr;
}

// The first unit of a surrogate pair.
bool is_high_surrogate(unsigned unit)
{
    return unit >= FIRST_HIGH_SURROGATE && unit < FIRST_LOW_SURROGATE;
}

// The second unit of a surrogate pair.
bool is_low_surrogate(unsigned unit)
{
    return unit >= FIRST_LOW_SURROGATE && unit < PAST_SURROGATES;
}

// The UTF-8 form of a UTF-16 argument, in memory of its own; null when
// memory ran out. Never a '?' for a character. A surrogate without its pair,
// which NTFS names allow and UTF-8 cannot carry, gets the three bytes that
// its code would have, so that host_open finds the same name again.
char *generalised_utf8(const wchar_t *argument)
{
    const std::size_t units = std::wcslen(argument);
    auto *text = static_cast<char *>(std::malloc(units * 3 + 1));  // at most three bytes per unit
    if (text == nullptr)
        return nullptr;
    auto *out = reinterpret_cast<unsigned char *>(text);
    for (std::size_t i = 0; i < units; ++i) {
        unsigned code = argument[i];
        if (is_high_surrogate(code) && i + 1 < units && is_low_surrogate(argument[i + 1])) {
            code = FIRST_PAIRED_CODE + ((code - FIRST_HIGH_SURROGATE) << SURROGATE_BITS) +
                   (argument[i + 1] - FIRST_LOW_SURROGATE);
            ++i;
        }
        const Lead *lead = LEADS;  // the longest kind whose smallest code this reaches
        for (const Lead &kind : LEADS)
            if (code >= kind.least)
                lead = &kind;
        unsigned continuations = lead->continuations;
        *out++ = static_cast<unsigned char>(lead->value | code >> (continuations * CONTINUATION_BITS));
        while (continuations-- > 0)
            *out++ = static_cast<unsigned char>(CONTINUATION_MARK |
                                                (code >> (continuations * CONTINUATION_BITS) & CONTINUATION_VALUE));
    }
    *out = '\0';
    return text;
}

// The UTF-16 form of what generalised_utf8 makes, lone surrogates included,
// into wide (room for one unit per byte and the NUL); false for bytes that
// no name can have given.
bool decode_generalised_utf8(const unsigned char *name, wchar_t *wide)
{
    while (*name != '\0') {
        const Lead *lead = lead_of(*name);
        if (lead == nullptr)
            return false;
        unsigned code = *name++ & ~lead->mask;
        for (unsigned i = 0; i < lead->continuations; ++i, ++name) {
            if (!is_utf8_continuation(*name))
                return false;  // the NUL at the end included
            code = code << CONTINUATION_BITS | (*name & CONTINUATION_VALUE);
        }
        if (code < lead->least || code > LAST_CODE)
            return false;
        if (code >= FIRST_PAIRED_CODE) {
            code -= FIRST_PAIRED_CODE;
            *wide++ = static_cast<wchar_t>(FIRST_HIGH_SURROGATE + (code >> SURROGATE_BITS));
            *wide++ = static_cast<wchar_t>(FIRST_LOW_SURROGATE + (code & ((1U << SURROGATE_BITS) - 1)));
        } else {
            *wide++ = static_cast<wchar_t>(code);
        }
    }
    *wide = L'\0';
    return true;
}

}  // namespace

bool is_utf8_continuation(unsigned char byte)
{
    return (byte & ~CONTINUATION_VALUE) == CONTINUATION_MARK;
}

int utf8_continuations(unsigned char byte)
{
    const Lead *lead = lead_of(byte);
    return lead != nullptr ? static_cast<int>(lead->continuations) : -1;
}

// The UTF-16 form of a UTF-8 name, in memory of its own; null when the bytes
// cannot be a name (not UTF-8, nor a lone surrogate in UTF-8's form).
wchar_t *wide_name(const char *name)
{
    auto *wide =
        static_cast<wchar_t *>(std::malloc((std::strlen(name) + 1) * sizeof(wchar_t)));  // a unit a byte at most
    if (wide != nullptr && !decode_generalised_utf8(reinterpret_cast<const unsigned char *>(name), wide)) {
        std::free(wide);
        wide = nullptr;
    }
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
