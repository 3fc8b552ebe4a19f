// UTF-8 beside UTF-16: the lead bytes' table, the surrogates' rules and the
// two conversions of a name.
#include "host/utf8.h"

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

std::size_t unfinished_utf8(const unsigned char *text, std::size_t length)
{
    for (std::size_t back = 1; back <= length && back < LONGEST_UTF8_SEQUENCE; ++back) {
        if (is_utf8_continuation(text[length - back]))
            continue;
        return utf8_continuations(text[length - back]) >= static_cast<int>(back) ? back : 0;
    }
    return 0;
}

void utf8_of_utf16(const char16_t *units, std::size_t count, char *text)
{
    auto *out = reinterpret_cast<unsigned char *>(text);
    for (std::size_t i = 0; i < count; ++i) {
        unsigned code = units[i];
        if (is_high_surrogate(code) && i + 1 < count && is_low_surrogate(units[i + 1])) {
            code = FIRST_PAIRED_CODE + ((code - FIRST_HIGH_SURROGATE) << SURROGATE_BITS) +
                   (units[i + 1] - FIRST_LOW_SURROGATE);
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
}

bool utf16_of_utf8(const char *name, char16_t *units)
{
    const auto *byte = reinterpret_cast<const unsigned char *>(name);
    while (*byte != '\0') {
        const Lead *lead = lead_of(*byte);
        if (lead == nullptr)
            return false;
        unsigned code = *byte++ & ~lead->mask;
        for (unsigned i = 0; i < lead->continuations; ++i, ++byte) {
            if (!is_utf8_continuation(*byte))
                return false;  // the NUL at the end included
            code = code << CONTINUATION_BITS | (*byte & CONTINUATION_VALUE);
        }
        if (code < lead->least || code > LAST_CODE)
            return false;
        if (code >= FIRST_PAIRED_CODE) {
            code -= FIRST_PAIRED_CODE;
            *units++ = static_cast<char16_t>(FIRST_HIGH_SURROGATE + (code >> SURROGATE_BITS));
            *units++ = static_cast<char16_t>(FIRST_LOW_SURROGATE + (code & ((1U << SURROGATE_BITS) - 1)));
        } else {
            *units++ = static_cast<char16_t>(code);
        }
    }
    *units = u'\0';
    return true;
}
