// UTF-8 beside UTF-16 (src/host/utf8.cpp), run on every build: the names
// that Windows hands over and takes back, and the end of a console's text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/utf8.h"

namespace {

std::string utf8_of(const std::u16string &units)
{
    std::vector<char> text(units.size() * 3 + 1, '#');
    utf8_of_utf16(units.data(), units.size(), text.data());
    return text.data();
}

// The units of a name, or "<refused>" where no name can have given it.
std::u16string utf16_of(const std::string &name)
{
    std::vector<char16_t> units(name.size() + 1, u'#');
    return utf16_of_utf8(name.c_str(), units.data()) ? std::u16string(units.data()) : u"<refused>";
}

// Every name goes to UTF-8 and back as it was, a surrogate without its pair
// included (as the three bytes of its code).
TEST(Utf8, NamesGoBothWays)
{
    struct Case {
        const char *name;
        std::u16string units;
        std::string bytes;
    };
    const Case cases[] = {
        {"empty", u"", ""},
        {"ascii", u"build.log", "build.log"},
        {"two_bytes", u"\u00e9t\u00e9", "\xC3\xA9t\xC3\xA9"},
        {"three_bytes", u"\u65e5\u672c", "\xE6\x97\xA5\xE6\x9C\xAC"},
        {"highest_of_three", u"\uFFFF", "\xEF\xBF\xBF"},
        {"surrogate_pair", u"\U0001F600", "\xF0\x9F\x98\x80"},
        {"highest_code", u"\U0010FFFF", "\xF4\x8F\xBF\xBF"},
        {"lone_high_surrogate", std::u16string{u'a', char16_t{0xD800}, u'z'}, "a\xED\xA0\x80z"},
        {"lone_low_surrogate_at_end", std::u16string{u'b', char16_t{0xDFFF}}, "b\xED\xBF\xBF"},
        {"low_before_high", std::u16string{char16_t{0xDC00}, char16_t{0xD800}}, "\xED\xB0\x80\xED\xA0\x80"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(utf8_of(c.units), c.bytes);
        EXPECT_EQ(utf16_of(c.bytes), c.units);
    }
}

// Bytes that no name can have given are refused, not guessed at.
TEST(Utf8, BytesThatAreNoNameAreRefused)
{
    struct Case {
        const char *name;
        std::string bytes;
    };
    const Case cases[] = {
        {"invalid_bytes", "bad\xff\xfe.log"},
        {"lone_continuation", "a\x80"},
        {"overlong_slash", "x\xC0\xAFy"},
        {"overlong_three_bytes", "\xE0\x80\xAF"},
        {"overlong_four_bytes", "\xF0\x80\x80\xAF"},
        {"cut_sequence", "cut\xE2\x82"},
        {"cut_by_another_lead", "\xE2\x41\x82"},
        {"above_the_highest_code", "\xF4\x90\x80\x80"},
        {"five_byte_lead", "\xF8\x88\x80\x80\x80"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(utf16_of(c.bytes), u"<refused>");
    }
}

// The bytes at the end of a text that begin a sequence it does not finish:
// a console keeps them for the next write.
TEST(Utf8, UnfinishedSequenceAtTheEnd)
{
    struct Case {
        const char *name;
        std::string text;
        std::size_t unfinished;
    };
    const Case cases[] = {
        {"empty", "", 0},
        {"ascii", "ab", 0},
        {"whole_two_bytes", "a\xC3\xA9", 0},
        {"lead_of_two", "a\xC3", 1},
        {"lead_of_three", "a\xE6", 1},
        {"two_of_three", "a\xE6\x97", 2},
        {"whole_three", "a\xE6\x97\xA5", 0},
        {"three_of_four", "\xF0\x9F\x98", 3},
        {"whole_four", "\xF0\x9F\x98\x80", 0},
        {"continuations_alone", "a\x80\x80", 0},
        {"invalid_byte_last", "a\xFF", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(unfinished_utf8(reinterpret_cast<const unsigned char *>(c.text.data()), c.text.size()), c.unfinished);
    }
}

}  // namespace
