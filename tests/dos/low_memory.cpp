// Runs a program in little memory, as a resident program that took the rest
// would leave it: takes every free block of DOS, gives back as much as DOS
// needs to give the program a block of PARAGRAPHS (its PSP included; all
// there is where that is less), runs
// it with standard error in ERR.TXT of the current folder, and gives all
// back when it ends. The status is the program's, or DOS's error code where
// DOS refused to run it (8: not enough memory). DOS takes the copy of the
// environment from the same memory before the program's block; the copy is
// as large as this program's own when the program's name is as long as
// LOW.COM's (C:\WIB.COM, C:\WIB.EXE). Status 100 when the memory cannot be
// arranged so.
//
//   LOW PARAGRAPHS PROGRAM [ARGUMENTS]
#include <cstring>

#include "host/dos/host_internal.h"

namespace {

constexpr std::uint32_t CREATE = 0x3C00;
constexpr std::uint32_t CLOSE = 0x3E00;
constexpr std::uint32_t FORCE_DUPLICATE = 0x4600;
constexpr std::uint32_t ALLOCATE = 0x4800;
constexpr std::uint32_t FREE = 0x4900;
constexpr std::uint32_t RESIZE = 0x4A00;
constexpr std::uint32_t EXECUTE = 0x4B00;
constexpr std::uint32_t CHILD_STATUS = 0x4D00;
constexpr std::uint16_t SEGMENT_PARAGRAPHS = 0x1000;  // this program's 64 KiB, where its stack is
constexpr std::size_t ENVIRONMENT = 0x2C;             // PSP: the environment's segment
constexpr std::size_t FIRST_FCB = 0x5C;
constexpr std::size_t SECOND_FCB = 0x6C;
constexpr std::size_t TAIL_LIMIT = 126;
constexpr int STATUS_UNARRANGED = 100;

// What INT 21h 4Bh takes: the environment to copy (0: this program's), the
// command tail and the two FCBs, as offset and segment.
struct [[gnu::packed]] ExecuteBlock {
    std::uint16_t environment;
    std::uint16_t tail[2];
    std::uint16_t first_fcb[2];
    std::uint16_t second_fcb[2];
};

char tail[TAIL_LIMIT + 2];  // the count, the text and its CR
ExecuteBlock block;

std::uint16_t this_segment()
{
    std::uint16_t segment;
    asm("movw %%cs, %0" : "=r"(segment));
    return segment;
}

// The word at segment:offset.
std::uint16_t far_word(std::uint16_t segment, std::uint16_t offset)
{
    std::uint16_t word;
    asm volatile("pushw %%es\n\t"
                 "movw %w1, %%es\n\t"
                 "movw %%es:(%w2), %w0\n\t"
                 "popw %%es"
                 : "=r"(word)
                 : "r"(segment), "b"(offset)
                 : "memory");
    return word;
}

// INT 21h 49h (free) or 4Ah (resize) on the block at the segment; false
// where DOS refuses.
bool call_on_block(std::uint32_t function, std::uint16_t segment, std::uint16_t paragraphs = 0)
{
    bool refused;
    std::uint32_t ax = function;
    asm volatile("pushw %%es\n\t"
                 "movw %w2, %%es\n\t"
                 "int $0x21\n\t"
                 "popw %%es"
                 : "=@ccc"(refused), "+a"(ax)
                 : "r"(segment), "b"(static_cast<std::uint32_t>(paragraphs))
                 : "memory");
    return !refused;
}

bool resize(std::uint16_t segment, std::uint16_t paragraphs)
{
    return call_on_block(RESIZE, segment, paragraphs);
}

std::uint32_t address(const void *pointer)
{
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(pointer));
}

// Standard error into a new ERR.TXT of the current folder.
void error_to_file()
{
    DosRegisters registers{};
    registers.ax = CREATE;
    registers.dx = address("ERR.TXT");
    if (dos_call(registers) != DosResult::DONE)
        host_exit(STATUS_UNARRANGED);
    const std::uint32_t handle = registers.ax & LOW_WORD;
    registers = DosRegisters{};
    registers.ax = FORCE_DUPLICATE;
    registers.bx = handle;
    registers.cx = 2;
    dos_call(registers);
    registers = DosRegisters{};
    registers.ax = CLOSE;
    registers.bx = handle;
    dos_call(registers);
}

// Takes every free block, then frees enough of the largest for a free block
// of the paragraphs asked.
void leave_free(std::uint32_t paragraphs)
{
    std::uint16_t largest = 0;
    std::uint32_t largest_size = 0;
    for (;;) {
        DosRegisters registers{};
        registers.ax = ALLOCATE;
        registers.bx = LOW_WORD;
        dos_call(registers);
        const auto size = static_cast<std::uint16_t>(registers.bx);
        if (size == 0)
            break;
        registers = DosRegisters{};
        registers.ax = ALLOCATE;
        registers.bx = size;
        if (dos_call(registers) != DosResult::DONE)
            break;
        if (size > largest_size) {
            largest = static_cast<std::uint16_t>(registers.ax);
            largest_size = size;
        }
    }
    // The freed part has a header of its own, of one paragraph. Where the
    // largest is not larger than that, all of it goes back.
    const bool done = largest_size > paragraphs + 1
                          ? resize(largest, static_cast<std::uint16_t>(largest_size - paragraphs - 1))
                          : call_on_block(FREE, largest);
    if (!done)
        host_exit(STATUS_UNARRANGED);
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 3)
        host_exit(STATUS_UNARRANGED);
    std::uint16_t paragraphs = 0;
    for (const char *at = argv[1]; *at >= '0' && *at <= '9'; ++at)
        paragraphs = static_cast<std::uint16_t>(paragraphs * 10 + (*at - '0'));

    std::size_t length = 0;
    for (int i = 3; i < argc; ++i) {
        const std::size_t size = std::strlen(argv[i]);
        if (length + 1 + size > TAIL_LIMIT)
            host_exit(STATUS_UNARRANGED);
        tail[1 + length++] = ' ';
        std::memcpy(tail + 1 + length, argv[i], size);
        length += size;
    }
    tail[0] = static_cast<char>(length);
    tail[1 + length] = '\r';

    error_to_file();
    const std::uint16_t segment = this_segment();
    // The copy of the environment, as large as this program's, comes first.
    const std::uint16_t environment = far_word(static_cast<std::uint16_t>(far_word(segment, ENVIRONMENT) - 1), 3);
    if (!resize(segment, SEGMENT_PARAGRAPHS))
        host_exit(STATUS_UNARRANGED);
    leave_free(std::uint32_t{paragraphs} + environment + 1);

    block.environment = 0;
    block.tail[0] = static_cast<std::uint16_t>(address(tail));
    block.tail[1] = segment;
    block.first_fcb[0] = FIRST_FCB;
    block.first_fcb[1] = segment;
    block.second_fcb[0] = SECOND_FCB;
    block.second_fcb[1] = segment;
    DosRegisters registers{};
    registers.ax = EXECUTE;
    registers.dx = address(argv[2]);
    registers.bx = address(&block);
    if (dos_call(registers) != DosResult::DONE)
        host_exit(static_cast<int>(registers.ax & 0xFF));
    registers = DosRegisters{};
    registers.ax = CHILD_STATUS;
    dos_call(registers);
    host_exit(static_cast<int>(registers.ax & 0xFF));
}
