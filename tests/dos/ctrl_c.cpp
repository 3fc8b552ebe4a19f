// Makes DOS find Ctrl+C during a later read of standard input, as when Ctrl+C
// is pressed while a program waits for the keyboard: stays resident with a
// hook on INT 21h that, at the COUNT-th read of handle 0, calls INT 23h
// where DOS would, in place of the read. DOSBox never does it by itself.
// The hook fires once; after that every call goes to DOS unchanged.
//
//   CTRLC COUNT
#include "resident_hook.h"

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

int main(int argc, char **argv)
{
    hook_and_stay_resident(argc, argv);
}
