// What the DOS host's files share: one way into DOS for every service
// (int21.cpp), the request to end that Ctrl+C leaves and the Fail that a
// disk error leaves, the device information and the devices' mode
// (devices.cpp). The calls are in calls.cpp, the end in end.cpp, the
// arguments in names.cpp and what standard input's read-ahead window needs
// in read_ahead.cpp; the run-time that a freestanding program needs is in
// runtime/.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/host.h"

// The registers of one INT 21h call: set before it, read back after it.
struct DosRegisters {
    std::uint32_t ax;
    std::uint32_t bx;
    std::uint32_t cx;
    std::uint32_t dx;
    std::uint32_t si;
    std::uint32_t di;
};

// What dos_call gives.
enum class DosResult : unsigned char {
    DONE,         // carry clear
    FAILED,       // carry set: ax holds DOS's error code
    INTERRUPTED,  // Ctrl+C came during the call; the registers are not DOS's answer
};

// Makes one INT 21h call. A Ctrl+C that DOS finds during the call (its
// check comes while it reads or writes a device, and at the start of every
// call with BREAK ON) records the request to end and brings the call back
// at once as INTERRUPTED, in place of DOS restarting it.
DosResult dos_call(DosRegisters &registers);

// Makes the call again while Ctrl+C cuts it short; for every call but a read
// of standard input and a write to a device.
DosResult call_whole(DosRegisters &registers);

// Points INT 23h (Ctrl+C, Ctrl+Break) and INT 24h (a disk error) at the
// host's own handlers. DOS puts back the ones it had at the end.
void install_break_handlers();

// Set by the INT 23h handler, never cleared.
extern volatile bool end_request;

// Set by the INT 24h handler when it answers Fail; the host clears it
// before a call whose outcome it must know.
extern volatile bool critical_failed;
// What the Fails since critical_failed was cleared were for, gathered: one
// call may meet several (FreeDOS writes other drives' sectors while it
// seeks a buffer). Bit n is drive n (0 = A:), CRITICAL_DEVICE a device or
// another error not of a disk. The handler starts it anew at the first Fail
// after a clear, so clearing critical_failed forgets it too.
extern volatile std::uint32_t critical_drives;
constexpr std::uint32_t CRITICAL_DEVICE = 0x80000000;

// What DOS answers in a 16-bit register.
constexpr std::uint32_t LOW_WORD = 0xFFFF;
// Device information (IOCTL 4400h): a character device, not a file.
constexpr std::uint32_t INFO_DEVICE = 0x0080;

// The handle's device information (IOCTL 4400h), or -1.
long device_info(int handle);

// Switches a device that is not the console to binary mode for the run,
// keeping its old mode; nothing for a file or the console.
void make_raw(int handle);

// Puts back the mode that the run changed: of one handle, or of all (-1).
void restore_mode(int handle);

// The mode that the run changed for the handle is put back at the copy's
// close instead.
void move_mode(int handle, int copy);
