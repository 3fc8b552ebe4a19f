// The end of the DOS host: the request to end that Ctrl+C leaves, and the
// end itself. The handlers of INT 23h and INT 24h are in int21.cpp, since
// they come back through the call under way.
#include "host/dos/host_internal.h"
#include "host/host.h"
#include "host/read_ahead.h"

namespace {

constexpr std::uint32_t EXIT = 0x4C;  // the INT 21h function, in AH
constexpr int CTRL_C_STATUS = 0;      // DOS's errorlevel after its end by Ctrl+C

}  // namespace

bool host_end_requested()
{
    return end_request;
}

void platform_leaving() {}

// Asked to end by Ctrl+C, the program ends with the errorlevel that DOS's
// own end by Ctrl+C gives, once the devices have their old mode back.
void platform_exit(int status)
{
    if (end_request)
        status = CTRL_C_STATUS;
    restore_mode(-1);
    DosRegisters registers{};
    registers.ax = EXIT << 8 | (static_cast<std::uint32_t>(status) & 0xFF);
    for (;;)
        dos_call(registers);
}
