// The memory and string functions that the code and the C++ headers call,
// and that the compiler itself may call for a copy or a fill. Built
// freestanding, so that none of these loops becomes a call of itself.
#include <cstddef>

extern "C" {

void *memcpy(void *to, const void *from, std::size_t count)
{
    auto *out = static_cast<unsigned char *>(to);
    const auto *in = static_cast<const unsigned char *>(from);
    while (count-- > 0)
        *out++ = *in++;
    return to;
}

void *memmove(void *to, const void *from, std::size_t count)
{
    auto *out = static_cast<unsigned char *>(to);
    const auto *in = static_cast<const unsigned char *>(from);
    if (out <= in)
        return memcpy(to, from, count);
    while (count-- > 0)
        out[count] = in[count];
    return to;
}

void *memset(void *area, int byte, std::size_t count)
{
    auto *out = static_cast<unsigned char *>(area);
    while (count-- > 0)
        *out++ = static_cast<unsigned char>(byte);
    return area;
}

int memcmp(const void *left, const void *right, std::size_t count)
{
    const auto *a = static_cast<const unsigned char *>(left);
    const auto *b = static_cast<const unsigned char *>(right);
    for (; count > 0; --count, ++a, ++b)
        if (*a != *b)
            return *a < *b ? -1 : 1;
    return 0;
}

void *memchr(const void *area, int byte, std::size_t count)
{
    const auto *at = static_cast<const unsigned char *>(area);
    for (; count > 0; --count, ++at)
        if (*at == static_cast<unsigned char>(byte))
            return const_cast<unsigned char *>(at);
    return nullptr;
}

std::size_t strlen(const char *text)
{
    std::size_t length = 0;
    while (text[length] != '\0')
        ++length;
    return length;
}

int strcmp(const char *left, const char *right)
{
    while (*left != '\0' && *left == *right) {
        ++left;
        ++right;
    }
    return static_cast<unsigned char>(*left) - static_cast<unsigned char>(*right);
}

char *strstr(const char *text, const char *part)
{
    const std::size_t length = strlen(part);
    for (; *text != '\0'; ++text)
        if (memcmp(text, part, length) == 0)
            return const_cast<char *>(text);
    return length == 0 ? const_cast<char *>(text) : nullptr;
}

}  // extern "C"
