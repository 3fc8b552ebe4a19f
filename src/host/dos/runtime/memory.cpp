// The memory and string functions that the code and the C++ headers call,
// and that the compiler itself may call for a copy or a fill. Built
// freestanding, so that none of these loops becomes a call of itself.
//
// Copies, fills and searches are the 386's string instructions: one
// instruction for a whole run, where a loop takes several per byte. The
// program's segment is the data segment and the extra segment alike, and
// its addresses fit in 16 bits, so SI, DI and CX are enough.
#include <cstddef>

extern "C" {

void *memcpy(void *to, const void *from, std::size_t count)
{
    void *out = to;
    std::size_t words = count / 4;
    std::size_t bytes = count % 4;
    asm volatile("rep movsl\n\t"
                 "movl %[bytes], %%ecx\n\t"
                 "rep movsb"
                 : "+D"(out), "+S"(from), "+c"(words)
                 : [bytes] "r"(bytes)
                 : "memory");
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
    void *out = area;
    asm volatile("rep stosb" : "+D"(out), "+c"(count) : "a"(byte) : "memory");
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
    if (count == 0)
        return nullptr;
    const auto *after = static_cast<const unsigned char *>(area);
    bool found;
    asm volatile("repne scasb" : "+D"(after), "+c"(count), "=@ccz"(found) : "a"(byte) : "memory");
    return found ? const_cast<unsigned char *>(after - 1) : nullptr;
}

std::size_t strlen(const char *text)
{
    const char *after = text;
    std::size_t count = 0xFFFF;  // no string is longer than the segment
    asm volatile("repne scasb" : "+D"(after), "+c"(count) : "a"(0) : "memory");
    return static_cast<std::size_t>(after - text) - 1;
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
