// Makes DOS find Ctrl+C during a later read of standard input, as when Ctrl+C
// is pressed while a program waits for the keyboard: stays resident with a
// hook on INT 21h that, at the COUNT-th read of handle 0, calls INT 23h
// where DOS would, in place of the read. DOSBox never does it by itself.
// The hook fires once; after that every call goes to DOS unchanged.
//
//   CTRLC COUNT
#include "host/dos/host_internal.h"
#include "host/host.h"

extern "C" {
extern unsigned char wib_heap_start[];  // from the linker script: the end of the BSS
// The hook's own data, kept resident with it.
std::uint16_t wib_countdown = 0;
std::uint16_t wib_old_21[2] = {0, 0};  // offset, segment
void wib_hook_21();
}

asm(R"(
    .text
    .globl wib_hook_21
wib_hook_21:
    cmpb $0x3f, %ah
    jne 1f
    cmpw $0, %bx
    jne 1f
    cmpw $0, %cs:wib_countdown
    je 1f
    decw %cs:wib_countdown
    jnz 1f
    int $0x23
1:
    ljmpw *%cs:wib_old_21
)");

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

}  // namespace

int main(int argc, char **argv)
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
