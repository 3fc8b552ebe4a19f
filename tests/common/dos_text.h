// What the tests expect of wib's text form.
#pragma once

#include <string>

// The text as wib writes it: every LF as CR LF, every other byte as it is.
inline std::string dos(const std::string &text)
{
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

// The text with every CR dropped: what wib read, for an input without CR.
inline std::string without_crs(const std::string &text)
{
    std::string out;
    for (char c : text)
        if (c != '\r')
            out += c;
    return out;
}
