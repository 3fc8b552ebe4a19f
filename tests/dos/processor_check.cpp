// Runs the start-up's processor check on flags of the test's choosing, as an
// older processor would leave them: CLEARED is the flags word read back after
// bits 12-15 were cleared, SET after they were set, both in hexadecimal. On
// a 386's answer it writes "386" and ends with status 0; on any other the
// check itself reports and ends, as at the start of WIB.COM.
//
//   CPU CLEARED SET      CPU F002 F002 (8086)   CPU 0002 0002 (286)   CPU 0002 7002 (386)
#include "host/host.h"

extern "C" void wib_processor_check();

namespace {

constexpr int STATUS_USAGE = 100;

std::uint32_t hexadecimal(const char *text)
{
    std::uint32_t value = 0;
    for (; *text != '\0'; ++text) {
        const char c = *text;
        const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (digit < 0)
            host_exit(STATUS_USAGE);
        value = value * 16 + static_cast<std::uint32_t>(digit);
    }
    return value;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 3)
        host_exit(STATUS_USAGE);
    std::uint32_t cleared = hexadecimal(argv[1]);
    std::uint32_t set = hexadecimal(argv[2]);
    // A near call of 16 bits, as the start-up makes it.
    asm volatile("callw wib_processor_check" : "+a"(cleared), "+d"(set) : : "ebx", "ecx", "cc", "memory");
    host_write(1, "386\r\n", 5);
    host_exit(0);
}
