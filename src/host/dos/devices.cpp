// The devices of the DOS host: a device that is not the console is read and
// written in binary mode for the run, and its old mode is put back at its
// close and at the end.
#include "host/dos/host_internal.h"

namespace {

constexpr std::uint32_t IOCTL_SET_INFO = 0x4401;  // AX: a device's information, DH 0
constexpr std::uint32_t INFO_CONSOLE = 0x0003;    // of a device: the console's input or output
constexpr std::uint32_t INFO_RAW = 0x0020;        // of a device: binary mode
constexpr std::uint32_t LOW_BYTE = 0xFF;

// Handles of devices that the run switched to binary mode, with the device
// information that they had, in the order switched: standard input,
// standard output and the file.
struct RawDevice {
    int handle;
    std::uint32_t info;
};
constexpr int RAW_LIMIT = 3;
RawDevice raw_devices[RAW_LIMIT];
int raw_count = 0;

void set_device_info(int handle, std::uint32_t info)
{
    DosRegisters registers{};
    registers.ax = IOCTL_SET_INFO;
    registers.bx = static_cast<std::uint32_t>(handle);
    registers.dx = info & LOW_BYTE;
    call_whole(registers);
}

}  // namespace

// A device that is not the console, read or written in DOS's cooked mode,
// would have DOS act on the bytes: 03h as Ctrl+C, 13h as a pause that waits
// for the keyboard, 1Ah as an end. In binary mode every byte is data (wib's
// own rule still ends a device's input at 1Ah). The console stays as it is,
// so that Ctrl+C typed there keeps its meaning.
void make_raw(int handle)
{
    const long info = device_info(handle);
    if (info < 0 || raw_count == RAW_LIMIT)
        return;
    const auto bits = static_cast<std::uint32_t>(info);
    if ((bits & INFO_DEVICE) == 0 || (bits & (INFO_CONSOLE | INFO_RAW)) != 0)
        return;
    set_device_info(handle, bits | INFO_RAW);
    raw_devices[raw_count++] = RawDevice{handle, bits};
}

// Puts back the mode that the run changed: of one handle, or of all (-1),
// the last switched first, since two handles may share one device entry.
void restore_mode(int handle)
{
    for (int i = raw_count; i-- > 0;) {
        if (handle >= 0 && raw_devices[i].handle != handle)
            continue;
        set_device_info(raw_devices[i].handle, raw_devices[i].info);
        raw_devices[i] = raw_devices[--raw_count];
    }
}

void move_mode(int handle, int copy)
{
    for (int i = 0; i < raw_count; ++i)
        if (raw_devices[i].handle == handle)
            raw_devices[i].handle = copy;
}
