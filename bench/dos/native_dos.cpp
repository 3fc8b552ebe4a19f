// DOS's INT 21h answered by Linux, for bench/dos/count.sh: WIB.COM's own
// sources (the streams, the command, the DOS host, its heap and its string
// functions) built as a freestanding 32-bit Linux program with the DOS
// build's compiler and options, so that a native instruction counter sees
// what the emulated 386 runs. Linux is reached by its own system calls, not
// the C library, whose calls would not follow the build's convention of
// arguments in registers. Only the calls that a copy of a redirected file
// makes are served.
#include <cstddef>
#include <cstdint>

#include "host/dos/host_internal.h"
#include "host/dos/runtime/heap.h"

volatile bool end_request = false;
volatile bool critical_failed = false;
volatile std::uint32_t critical_drives = 0;

void install_break_handlers() {}

namespace {

// Linux's i386 system call numbers and the few values the calls take.
constexpr long SYS_EXIT = 1;
constexpr long SYS_READ = 3;
constexpr long SYS_WRITE = 4;
constexpr long SYS_OPEN = 5;
constexpr long SYS_CLOSE = 6;
constexpr long SYS_LSEEK = 19;
constexpr long SYS_FTRUNCATE = 93;
constexpr long SYS_FSTAT = 108;
constexpr long EFBIG = 27;  // the file-size limit
constexpr long ENOSPC = 28;
constexpr std::uint32_t O_RDWR = 02;
constexpr std::uint32_t O_CREAT = 0100;
constexpr std::uint32_t O_TRUNC = 01000;
constexpr std::uint32_t FILE_MODE = 0644;
constexpr long CHARACTER_DEVICE = 0020000;
constexpr long FILE_TYPE = 0170000;

long linux_call(long number, std::uint32_t a = 0, std::uint32_t b = 0, std::uint32_t c = 0)
{
    long result;
    asm volatile("int $0x80" : "=a"(result) : "a"(number), "b"(a), "c"(b), "d"(c) : "memory");
    return result;
}

constexpr std::uint32_t CARRY = 1;
constexpr std::uint32_t ACCESS_DENIED = 5;

std::uint32_t answer(DosRegisters &r, long result)
{
    if (result < 0) {
        r.ax = ACCESS_DENIED;
        return CARRY;
    }
    r.ax = static_cast<std::uint32_t>(result);
    return 0;
}

std::uint32_t handle_of(const DosRegisters &r)
{
    return r.bx;
}

unsigned char arena[60000];  // about what the DOS segment leaves the heap

}  // namespace

DosResult dos_call(DosRegisters &r)
{
    std::uint32_t carry = 0;
    switch (r.ax >> 8 & 0xFF) {
    case 0x30: r.ax = 5; break;  // DOS 5.0
    case 0x3C: carry = answer(r, linux_call(SYS_OPEN, r.dx, O_RDWR | O_CREAT | O_TRUNC, FILE_MODE)); break;
    case 0x3D: carry = answer(r, linux_call(SYS_OPEN, r.dx, O_RDWR)); break;
    case 0x3E: carry = answer(r, linux_call(SYS_CLOSE, handle_of(r))); break;
    case 0x3F: carry = answer(r, linux_call(SYS_READ, handle_of(r), r.dx, r.cx)); break;
    case 0x40:
        if (r.cx != 0) {
            // A full medium takes nothing, without a failure, as on DOS.
            const long taken = linux_call(SYS_WRITE, handle_of(r), r.dx, r.cx);
            carry = answer(r, taken == -EFBIG || taken == -ENOSPC ? 0 : taken);
        } else {
            const long at = linux_call(SYS_LSEEK, handle_of(r), 0, 1);
            carry = answer(r, linux_call(SYS_FTRUNCATE, handle_of(r), static_cast<std::uint32_t>(at)));
        }
        break;
    case 0x42: {
        const auto distance = static_cast<std::int32_t>(r.cx << 16 | (r.dx & 0xFFFF));
        const long at = linux_call(SYS_LSEEK, handle_of(r), static_cast<std::uint32_t>(distance), r.ax & 0xFF);
        carry = answer(r, at < 0 ? -1 : at & 0xFFFF);
        r.dx = static_cast<std::uint32_t>(at >> 16 & 0xFFFF);
        break;
    }
    case 0x44: {
        std::uint32_t about[32];  // i386 struct stat: st_mode is the low half of its third word
        carry = answer(r, linux_call(SYS_FSTAT, handle_of(r),
                                     static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(about))));
        const long mode = static_cast<long>(about[2] & 0xFFFF);
        r.dx = (mode & FILE_TYPE) == CHARACTER_DEVICE ? 0x80 : 0;
        break;
    }
    case 0x4C:
        for (;;)
            linux_call(SYS_EXIT, r.ax & 0xFF);
    case 0x67:
    case 0x68: break;
    case 0x6C: {
        const std::uint32_t flags = O_RDWR | O_CREAT | ((r.dx & 0x0F) == 0x02 ? O_TRUNC : 0);
        carry = answer(r, linux_call(SYS_OPEN, r.si, flags, FILE_MODE));
        break;
    }
    default: linux_call(SYS_EXIT, 99);
    }
    return carry != 0 ? DosResult::FAILED : DosResult::DONE;
}

int main(int argc, char **argv, char **envp);

extern "C" [[noreturn]] void wib_native_start(long *stack)
{
    heap_start(arena, arena + sizeof arena);
    // DOS's handles 3 and 4, the auxiliary device and the printer, are open in every program.
    while (linux_call(SYS_OPEN, static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>("/dev/null")), O_RDWR) <
           4) {
    }
    const int argc = static_cast<int>(stack[0]);
    char **argv = reinterpret_cast<char **>(stack + 1);
    main(argc, argv, argv + argc + 1);
    DosRegisters end{0x4C00, 0, 0, 0, 0, 0};
    dos_call(end);
    for (;;) {
    }
}

asm(R"(
    .text
    .globl _start
_start:
    movl %esp, %eax
    andl $-16, %esp
    call wib_native_start
)");

extern "C" [[noreturn]] void abort()
{
    linux_call(SYS_EXIT, 3);
    for (;;) {
    }
}

// What the compiler makes of a memcmp whose order is not used on Linux; the
// DOS target keeps the memcmp.
extern "C" int memcmp(const void *left, const void *right, std::size_t count);
extern "C" int bcmp(const void *left, const void *right, std::size_t count)
{
    return memcmp(left, right, count);
}
