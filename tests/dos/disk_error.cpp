// Makes DOS meet a disk error at a later write to a file, as a drive that is
// not ready or a bad sector would: stays resident with a hook on INT 21h
// that, at the COUNT-th write to a handle above the five standard ones,
// calls INT 24h where DOS would (a write fault on C:, Fail, Retry and Ignore
// allowed) and answers as DOS does: Fail refuses the write (carry set,
// error 53h), any other answer lets the write go to DOS. DOSBox never calls
// INT 24h by itself. The hook fires once.
//
//   DISKERR COUNT
#include "resident_hook.h"

asm(R"(
    .text
    .globl wib_hook_21
wib_hook_21:
    cmpb $0x40, %ah
    jne 1f
    cmpw $5, %bx
    jb 1f
    cmpw $0, %cs:wib_countdown
    je 1f
    decw %cs:wib_countdown
    jnz 1f
    pushw %ax
    pushw %di
    movw $0x3802, %ax
    movw $0x000a, %di
    int $0x24
    popw %di
    cmpb $3, %al
    popw %ax
    jne 1f
    movw $0x53, %ax
    pushw %bp
    movw %sp, %bp
    orw $1, 6(%bp)
    popw %bp
    iretw
1:
    ljmpw *%cs:wib_old_21
)");

int main(int argc, char **argv)
{
    hook_and_stay_resident(argc, argv);
}
