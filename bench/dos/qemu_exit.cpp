// Ends the virtual machine that the FreeDOS benchmark boots: a write of 0 to
// QEMU's isa-debug-exit port (0xF4) makes QEMU end with status 1, so a boot
// lasts no longer than its batch file. Where no such port is, DOS goes on.
//
//   QEXIT
#include "host/host.h"

namespace {

constexpr std::uint32_t DEBUG_EXIT_PORT = 0xF4;

}  // namespace

int main()
{
    asm volatile("outb %%al, %%dx" : : "a"(0), "d"(DEBUG_EXIT_PORT));
    host_exit(0);
}
