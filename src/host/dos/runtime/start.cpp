// The start of WIB.COM and the end of a failed check.
//
// DOS loads a .COM at offset 100h of one segment, with CS, DS, ES and SS all
// on it and the stack at its top (lower when memory is short). The start-up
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
extern unsigned char wib_heap_start[];  // from the linker script: the end of the BSS
extern volatile char wib_psp[];         // from the linker script: the PSP, offset 0 of the segment
extern char *wib_argv[ARGUMENT_LIMIT + 1];
char *wib_environment[] = {nullptr};
int wib_arguments();
[[noreturn]] void wib_end(int status);
[[noreturn]] void abort();
}

// Calls pass their first three arguments in EAX, EDX and ECX, as the
// build has every function take them.
asm(R"(
    .section .text.start, "ax"
    .globl _start
_start:
    cld
    movzwl %sp, %esp
    movw $__bss_start, %di
    movw $__bss_end, %cx
    subw %di, %cx
    xorb %al, %al
    rep stosb
    calll wib_arguments
    movl $wib_argv, %edx
    movl $wib_environment, %ecx
    calll main
    calll wib_end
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

// Splits the command tail at blanks, as COMMAND.COM hands it over: no
// quoting, no wildcards. Gives the argument count, the program first.
int wib_arguments()
{
    unsigned char top_of_stack;
    heap_start(wib_heap_start, &top_of_stack - STACK_RESERVE);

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
