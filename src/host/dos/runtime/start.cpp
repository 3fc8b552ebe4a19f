// The start of WIB.COM and the end of a failed check.
//
// DOS loads a .COM at offset 100h of one segment, with CS, DS, ES and SS all
// on it and the stack at its top (lower when memory is short). The start-up
// first makes sure that it can run, in 8086 instructions alone: that the
// memory DOS gave holds the data, the heap's most and the stack, and that
// the processor is a 386 or later. Where either fails it says so on
// standard error (the console, unless the shell redirected it) and
// ends, having touched nothing beyond its image and opened nothing. Then it
// clears the BSS, gives the heap what lies between the data and the stack,
// splits the command tail into arguments and calls main.
#include "host/dos/runtime/heap.h"
#include "host/host.h"

namespace {

constexpr std::size_t STACK_RESERVE = 4096;  // what the program's deepest calls need, and some
constexpr std::size_t TAIL_LENGTH = 0x80;    // PSP: bytes in the command tail
constexpr std::size_t TAIL_TEXT = 0x81;      // PSP: the tail, ended by CR
constexpr std::size_t TAIL_LIMIT = 127;      // DOS keeps at most 126 bytes and the CR
constexpr int ARGUMENT_LIMIT = TAIL_LIMIT / 2 + 2;

}  // namespace

extern "C" {
// What the memory must hold past the end of the BSS: the start-up checks it.
extern const std::uint16_t WIB_MEMORY_RESERVE;
extern unsigned char wib_heap_start[];  // from the linker script: the end of the BSS
extern volatile char wib_psp[];         // from the linker script: the PSP, offset 0 of the segment
extern char *wib_argv[ARGUMENT_LIMIT + 1];
char *wib_environment[] = {nullptr};
int wib_arguments(unsigned char *stack_top);
[[noreturn]] void wib_end(int status);
[[noreturn]] void abort();
}

const std::uint16_t WIB_MEMORY_RESERVE = HEAP_NEED + STACK_RESERVE;

// The checks are 8086 code: on an 8086 or a 286 the first instruction of
// the 386 would do anything but refuse. The memory is checked before any
// push: where the block that DOS gave ends below 64 KiB, the stack moves to
// its top first (DOSBox leaves it at FFFEh, beyond the block). The word at
// PSP:02h is the segment past the block; DS is the PSP's segment for
// WIB.COM and for the stub of wib.exe alike. The processor check reads the
// flags with bits 12-15 cleared and then set, and restores them.
//
// After the checks, calls pass their first three arguments in EAX, EDX and
// ECX, as the build has every function take them.
asm(R"(
    .section .text.start, "ax"
    .globl _start
_start:
    cld
    movw %ds, %ax
    movw 2, %dx
    subw %ax, %dx
    cmpw $0x1000, %dx
    jae 1f
    movw %dx, %ax
    movb $4, %cl
    shlw %cl, %ax
    movw %ax, %sp
1:
    movw $wib_heap_start, %ax
    addw WIB_MEMORY_RESERVE, %ax
    jc wib_no_memory
    addw $15, %ax
    jc wib_no_memory
    movb $4, %cl
    shrw %cl, %ax
    cmpw %ax, %dx
    jb wib_no_memory
    pushfw
    pushfw
    popw %ax
    andw $0x0FFF, %ax
    pushw %ax
    popfw
    pushfw
    popw %ax
    movw %ax, %dx
    orw $0xF000, %dx
    pushw %dx
    popfw
    pushfw
    popw %dx
    callw wib_processor_check
    popfw
    movzwl %sp, %esp
    movw $__bss_start, %di
    movw $__bss_end, %cx
    subw %di, %cx
    xorb %al, %al
    rep stosb
    movl %esp, %eax
    calll wib_arguments
    movl $wib_argv, %edx
    movl $wib_environment, %ecx
    calll main
    calll wib_end

# AX: the flags read back after bits 12-15 were cleared, DX: after they were
# set. Comes back (a near call of 16 bits) on a 386 or later. On an 8086 or
# an 80186 the four bits are always set; on a 286 in real mode always clear.
    .globl wib_processor_check
wib_processor_check:
    andb $0xF0, %ah
    cmpb $0xF0, %ah
    je 2f
    testb $0xF0, %dh
    jz 2f
    retw
2:
    movw $wib_processor_text, %dx
    movw $wib_processor_end - wib_processor_text, %cx
    movb $2, %al                # the errorlevel
    jmp 3f
wib_no_memory:
    movw $wib_memory_text, %dx
    movw $wib_memory_end - wib_memory_text, %cx
    movb $8, %al                # the errorlevel: DOS's error code for too little memory
3:
    pushw %ax
    movb $0x40, %ah
    movw $2, %bx
    int $0x21
    popw %ax
    movb $0x4C, %ah
    int $0x21
wib_memory_text:
    .ascii "Not enough memory for wib\r\n"
wib_memory_end:
wib_processor_text:
    .ascii "wib needs a 386 or later\r\n"
wib_processor_end:
)");

namespace {

char tail[TAIL_LIMIT + 1];
char program_name[] = "WIB";

bool is_blank(char c)
{
    return c == ' ' || c == '\t';
}

}  // namespace

char *wib_argv[ARGUMENT_LIMIT + 1];

// Gives the heap the memory up to the stack's reserve, below the stack's
// top at the start. Splits the command tail at blanks, as COMMAND.COM hands it over: no
// quoting, no wildcards. Gives the argument count, the program first.
int wib_arguments(unsigned char *stack_top)
{
    heap_start(wib_heap_start, stack_top - STACK_RESERVE);

    const volatile char *psp_text = wib_psp + TAIL_TEXT;
    std::size_t length = static_cast<unsigned char>(wib_psp[TAIL_LENGTH]);
    if (length > TAIL_LIMIT)
        length = TAIL_LIMIT;
    for (std::size_t i = 0; i < length && psp_text[i] != '\r'; ++i)
        tail[i] = psp_text[i];

    int count = 0;
    wib_argv[count++] = program_name;
    for (char *at = tail; *at != '\0';) {
        while (is_blank(*at))
            *at++ = '\0';
        if (*at == '\0')
            break;
        wib_argv[count++] = at;
        while (*at != '\0' && !is_blank(*at))
            ++at;
    }
    wib_argv[count] = nullptr;
    return count;
}

// main came back: the end is an ordinary one.
void wib_end(int status)
{
    host_exit(status);
}

// A check in a header that failed: end with a status of its own, never hang.
void abort()
{
    constexpr int ABORT_STATUS = 3;
    host_exit(ABORT_STATUS);
}
