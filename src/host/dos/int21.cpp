// The one way into DOS, and the handlers of Ctrl+C (INT 23h) and of a disk
// error (INT 24h).
//
// DOS calls INT 23h when it finds Ctrl+C or Ctrl+Break during a call, with
// the program's registers and stack as they were at the INT 21h. Returning
// from the handler would make DOS start the call again: a read of the
// console would wait for the keyboard once more. So the handler records the
// request and, when a call of ours is under way, goes back to the stack of
// that call and brings it back as interrupted, as a C run-time's handler
// may leave by longjmp. DOS is in a stable state there.
//
// A disk error makes DOS call INT 24h, whose usual answer asks "Abort,
// Retry, Fail?" and waits for the keyboard. The handler answers Fail at
// once: the call comes back refused, and the command says that the file
// could not be written.
#include "host/dos/host_internal.h"

volatile bool end_request = false;
volatile bool critical_failed = false;
volatile std::uint32_t critical_drives = 0;

extern "C" {
// The stack of the call under way, 0 between calls.
std::uint32_t wib_resume_stack = 0;
int wib_dos_call(DosRegisters *registers);
void wib_break_handler();
void wib_critical_handler();
}

// The registers go in and come back through the record, whose address
// comes in EAX as the build passes a first argument; the result is 0
// (carry clear), 1 (carry set) or 2 (interrupted by Ctrl+C).
asm(R"(
    .text
    .globl wib_dos_call
wib_dos_call:
    pushl %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    movl %eax, %ebp
    pushl %ebp
    movl %esp, wib_resume_stack
    movl 0(%ebp), %eax
    movl 4(%ebp), %ebx
    movl 8(%ebp), %ecx
    movl 12(%ebp), %edx
    movl 16(%ebp), %esi
    movl 20(%ebp), %edi
    int $0x21
    movl $0, wib_resume_stack
    popl %ebp
    movl %eax, 0(%ebp)
    movl %ebx, 4(%ebp)
    movl %ecx, 8(%ebp)
    movl %edx, 12(%ebp)
    movl %esi, 16(%ebp)
    movl %edi, 20(%ebp)
    sbbl %eax, %eax
    negl %eax
    jmp 1f
wib_dos_resume:
    movl $0, wib_resume_stack
    popl %ebp
    movl $2, %eax
1:
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    retl

    .globl wib_break_handler
wib_break_handler:
    movb $1, %cs:end_request
    cmpl $0, %cs:wib_resume_stack
    jne 2f
    iretw
2:
    movw %cs, %ax
    movw %ax, %ds
    movw %ax, %es
    movw %ax, %ss
    movl %cs:wib_resume_stack, %esp
    sti
    cld
    jmp wib_dos_resume

    .globl wib_critical_handler
wib_critical_handler:
    pushl %ebx
    pushl %ecx
    movl $0x80000000, %ebx
    testb $0x80, %ah
    jnz 1f
    movb %al, %cl
    andb $0x1f, %cl
    movl $1, %ebx
    shll %cl, %ebx
1:
    cmpb $0, %cs:critical_failed
    jne 2f
    movl $0, %cs:critical_drives
2:
    orl %ebx, %cs:critical_drives
    movb $1, %cs:critical_failed
    popl %ecx
    popl %ebx
    movb $3, %al
    iretw
)");

namespace {

constexpr std::uint32_t SET_VECTOR = 0x2500;  // AH=25h, AL the interrupt
constexpr std::uint32_t BREAK_INTERRUPT = 0x23;
constexpr std::uint32_t CRITICAL_INTERRUPT = 0x24;

void set_vector(std::uint32_t interrupt, void (*handler)())
{
    DosRegisters registers{};
    registers.ax = SET_VECTOR | interrupt;
    registers.dx = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(handler));
    dos_call(registers);
}

}  // namespace

DosResult dos_call(DosRegisters &registers)
{
    switch (wib_dos_call(&registers)) {
    case 0: return DosResult::DONE;
    case 1: return DosResult::FAILED;
    default: return DosResult::INTERRUPTED;
    }
}

void install_break_handlers()
{
    set_vector(BREAK_INTERRUPT, wib_break_handler);
    set_vector(CRITICAL_INTERRUPT, wib_critical_handler);
}
