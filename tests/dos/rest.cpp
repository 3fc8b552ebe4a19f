// A helper of the tests: copies what is left of standard input to standard
// output, byte for byte, so that a batch file shows where the program before
// it left the position of a file that both read.
//
//   REST < input > output
#include "host/host.h"

namespace {

constexpr std::size_t BLOCK = 512;
constexpr int STATUS_FAILED = 1;

unsigned char block[BLOCK];

}  // namespace

int main()
{
    for (;;) {
        const long got = host_read(0, block, BLOCK);
        if (got == 0)
            host_exit(0);
        if (got < 0 || host_write(1, block, static_cast<std::size_t>(got)) != got)
            host_exit(STATUS_FAILED);
    }
}
