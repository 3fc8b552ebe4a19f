// What the small resident programs that hook INT 21h share: the hook's data,
// kept resident with it, and the start that puts the hook in place and stays
// resident. Each such program is one source that includes this header and
// defines wib_hook_21 in assembly: the hook counts wib_countdown down to the
// call it acts on, and hands every other call on to DOS through wib_old_21.
// The header defines data, so only that one source may include it.
#pragma once

#include "host/dos/host_internal.h"
#include "host/host.h"

extern "C" {
extern unsigned char wib_heap_start[];  // from the linker script: the end of the BSS
// The hook's own data, kept resident with it.
std::uint16_t wib_countdown = 0;
std::uint16_t wib_old_21[2] = {0, 0};  // offset, segment
void wib_hook_21();
}

namespace {

constexpr std::uint32_t SET_VECTOR_21 = 0x2521;
constexpr std::uint32_t KEEP_RESIDENT = 0x3100;  // AH=31h, errorlevel 0
constexpr std::uint32_t PARAGRAPH = 16;

// The vector that INT 21h has now, from the interrupt table at 0000:0084.
void save_old_vector()
{
    std::uint16_t offset;
    std::uint16_t segment;
    asm volatile("pushw %%es\n\t"
                 "xorw %%ax, %%ax\n\t"
                 "movw %%ax, %%es\n\t"
                 "movw %%es:0x84, %0\n\t"
                 "movw %%es:0x86, %1\n\t"
                 "popw %%es"
                 : "=r"(offset), "=r"(segment)
                 :
                 : "ax");
    wib_old_21[0] = offset;
    wib_old_21[1] = segment;
}

// Given the one argument COUNT, hooks INT 21h to act at the COUNT-th call it
// watches and stays resident; status 1 for any other arguments. Inlined into
// main, so that the program is the same as with this written there.
[[noreturn, gnu::always_inline]] inline void hook_and_stay_resident(int argc, char **argv)
{
    if (argc != 2)
        host_exit(1);
    std::uint16_t count = 0;
    for (const char *at = argv[1]; *at >= '0' && *at <= '9'; ++at)
        count = static_cast<std::uint16_t>(count * 10 + (*at - '0'));
    wib_countdown = count;
    save_old_vector();

    DosRegisters registers{};
    registers.ax = SET_VECTOR_21;
    registers.dx = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(wib_hook_21));
    dos_call(registers);

    // Everything up to the end of the BSS stays: the hook and its data.
    registers = DosRegisters{};
    registers.ax = KEEP_RESIDENT;
    registers.dx =
        static_cast<std::uint32_t>((reinterpret_cast<std::uintptr_t>(wib_heap_start) + PARAGRAPH - 1) / PARAGRAPH);
    dos_call(registers);
    host_exit(1);
}

}  // namespace
