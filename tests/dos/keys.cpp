// Puts keystrokes into the BIOS keyboard buffer, for the next program to read
// from the console as if they were typed: each argument's characters, except
// that ENTER is the Enter key, CTRL-C Ctrl+C and CTRL-Z Ctrl+Z. Status 1 when the buffer
// (15 keys) is full.
//
//   KEYS ab ENTER CTRL-C
#include <cstring>

#include "host/host.h"

namespace {

constexpr std::uint16_t ENTER_KEY = 0x1C0D;  // scan code and character
constexpr std::uint16_t CTRL_C_KEY = 0x2E03;
constexpr std::uint16_t CTRL_Z_KEY = 0x2C1A;

// INT 16h AH=05h; false when the buffer is full.
bool push_key(std::uint16_t key)
{
    std::uint8_t full;
    asm volatile("movb $0x05, %%ah\n\t"
                 "int $0x16\n\t"
                 : "=a"(full)
                 : "c"(static_cast<std::uint32_t>(key))
                 : "cc", "memory");
    return full == 0;
}

}  // namespace

int main(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "ENTER") == 0) {
            if (!push_key(ENTER_KEY))
                host_exit(1);
        } else if (std::strcmp(argv[i], "CTRL-C") == 0) {
            if (!push_key(CTRL_C_KEY))
                host_exit(1);
        } else if (std::strcmp(argv[i], "CTRL-Z") == 0) {
            if (!push_key(CTRL_Z_KEY))
                host_exit(1);
        } else {
            for (const char *at = argv[i]; *at != '\0'; ++at)
                if (!push_key(static_cast<unsigned char>(*at)))
                    host_exit(1);
        }
    }
    host_exit(0);
}
