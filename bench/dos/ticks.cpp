// Prints the BIOS tick count (18.2 a second since midnight) and CR LF on
// standard output; the benchmark's batch file runs it before and after each
// program, so that DOSBox's own start is no part of a time.
//
//   TICKS >> TIMES.TXT
#include "host/host.h"

namespace {

constexpr int DIGITS = 10;  // enough for any 32-bit count

// The count at 0040:006Ch, outside the program's segment.
std::uint32_t bios_ticks()
{
    std::uint32_t ticks;
    asm volatile("pushw %%es\n\t"
                 "movw $0x40, %%ax\n\t"
                 "movw %%ax, %%es\n\t"
                 "movl %%es:0x6c, %0\n\t"
                 "popw %%es"
                 : "=r"(ticks)
                 :
                 : "ax");
    return ticks;
}

}  // namespace

int main()
{
    std::uint32_t ticks = bios_ticks();
    char text[DIGITS + 2];
    std::size_t at = DIGITS;
    text[DIGITS] = '\r';
    text[DIGITS + 1] = '\n';
    do {
        text[--at] = static_cast<char>('0' + ticks % 10);
        ticks /= 10;
    } while (ticks != 0);
    host_write(1, text + at, DIGITS + 2 - at);
    host_exit(0);
}
