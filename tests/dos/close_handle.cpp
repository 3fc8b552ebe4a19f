// A helper of the tests: runs a program without one of the standard
// handles, as a parent that closed it before the start would leave it. The
// child inherits the handle table, the closed handle with it.
//
//   CLOSE HANDLE PROGRAM [ARGUMENTS]
//
// PROGRAM is a full name with its extension; the exit status is its
// errorlevel, or 1 where it could not be run.
#include "host/dos/host_internal.h"
#include "host/host.h"

extern "C" {
// EXEC may leave no register as it was: the stack is put back from here.
std::uint16_t wib_exec_stack_segment = 0;
std::uint32_t wib_exec_stack_pointer = 0;
int wib_exec(DosRegisters *registers);
}

// Like wib_dos_call, for INT 21h 4B00h: the registers record in EAX, the
// result 0 (carry clear) or 1. ES is the program's segment, as in a .COM.
asm(R"(
    .text
    .globl wib_exec
wib_exec:
    pushl %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    pushw %ds
    pushw %es
    pushl %eax
    movl %eax, %ebp
    movl 0(%ebp), %eax
    movl 4(%ebp), %ebx
    movl 12(%ebp), %edx
    movw %ss, %cs:wib_exec_stack_segment
    movl %esp, %cs:wib_exec_stack_pointer
    int $0x21
    cli
    movw %cs:wib_exec_stack_segment, %ss
    movl %cs:wib_exec_stack_pointer, %esp
    sti
    popl %ebp
    popw %es
    popw %ds
    sbbl %eax, %eax
    negl %eax
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    retl
)");

namespace {

constexpr std::uint32_t CLOSE = 0x3E00;
constexpr std::uint32_t RESIZE = 0x4A00;  // of the program's memory block, ES
constexpr std::uint32_t EXEC = 0x4B00;
constexpr std::uint32_t CHILD_STATUS = 0x4D00;
constexpr std::uint32_t SEGMENT_PARAGRAPHS = 0x1000;  // the program's 64 KiB: the rest goes to the child
constexpr std::size_t TAIL_LIMIT = 126;
constexpr std::uint16_t FIRST_FCB = 0x5C;  // in the PSP
constexpr std::uint16_t SECOND_FCB = 0x6C;
constexpr int STATUS_FAILED = 1;

// The command tail: its length, the text with a blank before each
// argument, and CR.
unsigned char tail[TAIL_LIMIT + 2];

// EXEC's parameter block: the environment (0: this program's), then far
// pointers to the tail and to the two FCBs, offset before segment.
struct [[gnu::packed]] ExecBlock {
    std::uint16_t environment;
    std::uint16_t tail_offset;
    std::uint16_t tail_segment;
    std::uint16_t first_fcb_offset;
    std::uint16_t first_fcb_segment;
    std::uint16_t second_fcb_offset;
    std::uint16_t second_fcb_segment;
};

ExecBlock block;

std::uint16_t offset_of(const void *pointer)
{
    return static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(pointer));
}

std::uint16_t this_segment()
{
    std::uint16_t segment;
    asm("movw %%cs, %0" : "=r"(segment));
    return segment;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 3 || argv[1][0] < '0' || argv[1][0] > '2')
        host_exit(STATUS_FAILED);
    std::size_t length = 0;
    for (int i = 3; i < argc; ++i) {
        if (length < TAIL_LIMIT)
            tail[1 + length++] = ' ';
        for (const char *at = argv[i]; *at != '\0' && length < TAIL_LIMIT; ++at)
            tail[1 + length++] = static_cast<unsigned char>(*at);
    }
    tail[0] = static_cast<unsigned char>(length);
    tail[1 + length] = '\r';

    DosRegisters registers{};
    registers.ax = RESIZE;
    registers.bx = SEGMENT_PARAGRAPHS;
    if (dos_call(registers) != DosResult::DONE)
        host_exit(STATUS_FAILED);
    registers = DosRegisters{};
    registers.ax = CLOSE;
    registers.bx = static_cast<std::uint32_t>(argv[1][0] - '0');
    dos_call(registers);

    const std::uint16_t segment = this_segment();
    block = ExecBlock{0, offset_of(tail), segment, FIRST_FCB, segment, SECOND_FCB, segment};
    registers = DosRegisters{};
    registers.ax = EXEC;
    registers.bx = offset_of(&block);
    registers.dx = offset_of(argv[2]);
    if (wib_exec(&registers) != 0)
        host_exit(STATUS_FAILED);
    registers = DosRegisters{};
    registers.ax = CHILD_STATUS;
    dos_call(registers);
    host_exit(static_cast<int>(registers.ax & 0xFF));
}
