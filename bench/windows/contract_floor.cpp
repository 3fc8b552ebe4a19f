// The least that wib.exe's contract costs on Windows: standard input read in
// 64 KiB ReadFile calls, its CR bytes dropped and its end found by the rule
// that wib keeps for its kind (a disk file's 512-byte blocks, or the first
// 0x1A of anything else); then for each piece (a line, or 511 bytes of a
// longer one) one WriteFile in CR LF form to standard output and one to the
// file, which is opened as wib opens it (shared with everyone: read, write,
// delete); a full medium stops the copy with wib's message; at the end the
// file's data is committed to its device.
//
//   contract_floor FILE < input > output
#include <cstring>
#include <windows.h>

namespace {

constexpr DWORD READ_SIZE = 65536;
constexpr std::size_t BLOCK_SIZE = 512;  // a disk file's text block
constexpr std::size_t PIECE_LIMIT = 511;
constexpr unsigned char CR = '\r';
constexpr unsigned char LF = '\n';
constexpr unsigned char END_MARK = 0x1A;
constexpr DWORD DISK_QUOTA_EXCEEDED = 1295;  // ERROR_DISK_QUOTA_EXCEEDED
constexpr char FULL_MESSAGE[] = "Outpuf file is full\r\n";
constexpr char OPEN_MESSAGE[] = "Could not open output file: ";

// What the volume query of a disk file gives, as wib asks it: a file on a
// network file system ends at its first 0x1A, as a pipe does.
struct IoStatus {
    void *status;
    ULONG_PTR information;
};
struct VolumeDevice {
    ULONG type;
    ULONG characteristics;
};
using QueryVolume = LONG WINAPI(HANDLE file, IoStatus *status, void *information, ULONG length, int kind);
extern "C" __declspec(dllimport) QueryVolume NtQueryVolumeInformationFile;  // NOLINT(readability-identifier-naming)
constexpr int FS_DEVICE_INFORMATION = 4;
constexpr ULONG REMOTE_DEVICE = 0x10;
constexpr ULONG NETWORK_FILE_SYSTEM = 0x14;

// Raw input not yet converted; room for a whole read behind a block's worth.
unsigned char raw[READ_SIZE + 2 * BLOCK_SIZE];
std::size_t raw_start = 0, raw_end = 0;
bool raw_ended = false;  // the system gave the end of data

// Converted text (no CR) not yet cut into pieces.
unsigned char text[READ_SIZE + 2 * BLOCK_SIZE + PIECE_LIMIT];
std::size_t text_start = 0, text_end = 0;
bool text_ended = false;  // nothing more comes after text_end

unsigned char piece[PIECE_LIMIT + 2];

HANDLE input = nullptr;
HANDLE output = nullptr;
HANDLE file = nullptr;
bool file_full = false;
bool file_refused = false;

bool local_disk_file(HANDLE handle)
{
    if (GetFileType(handle) != FILE_TYPE_DISK)
        return false;
    IoStatus status = {};
    VolumeDevice device = {};
    if (NtQueryVolumeInformationFile(handle, &status, &device, sizeof device, FS_DEVICE_INFORMATION) < 0)
        return true;
    return (device.characteristics & REMOTE_DEVICE) == 0 && device.type != NETWORK_FILE_SYSTEM;
}

// Appends the bytes without their CR to the text, a run between CRs at a
// time.
void append_without_crs(const unsigned char *from, std::size_t count)
{
    const unsigned char *end = from + count;
    while (from < end) {
        const auto *cr =
            static_cast<const unsigned char *>(std::memchr(from, CR, static_cast<std::size_t>(end - from)));
        const unsigned char *stop = cr != nullptr ? cr : end;
        std::memcpy(text + text_end, from, static_cast<std::size_t>(stop - from));
        text_end += static_cast<std::size_t>(stop - from);
        from = cr != nullptr ? cr + 1 : end;
    }
}

// Keeps what is left of the raw input and reads on behind it, until at
// least wanted bytes are there or the data ends.
void fill_raw(std::size_t wanted)
{
    if (raw_end - raw_start >= wanted || raw_ended)
        return;
    std::memmove(raw, raw + raw_start, raw_end - raw_start);
    raw_end -= raw_start;
    raw_start = 0;
    while (raw_end < wanted && !raw_ended) {
        DWORD got = 0;
        if (ReadFile(input, raw + raw_end, READ_SIZE, &got, nullptr) == 0 || got == 0)
            raw_ended = true;
        raw_end += got;
    }
}

// A pipe, a device or a remote file: everything up to the first 0x1A.
void convert_stream()
{
    fill_raw(1);
    const std::size_t count = raw_end - raw_start;
    const auto *mark = static_cast<const unsigned char *>(std::memchr(raw + raw_start, END_MARK, count));
    const std::size_t used = mark != nullptr ? static_cast<std::size_t>(mark - (raw + raw_start)) : count;
    append_without_crs(raw + raw_start, used);
    raw_start += count;
    if (mark != nullptr || (raw_ended && raw_start == raw_end))
        text_ended = true;
}

// A local disk file: one 512-byte block as wib reads it. A CR that ends the
// block is read with the byte after it, which takes its place; a run of
// 0x1A (CR among and after it) that ends the block is kept back for the next
// block; a block with nothing but CR before such a run ends the input.
void convert_block()
{
    fill_raw(BLOCK_SIZE + 1);
    const unsigned char *block = raw + raw_start;
    const std::size_t available = raw_end - raw_start;
    std::size_t length = available < BLOCK_SIZE ? available : BLOCK_SIZE;
    if (length == 0) {
        text_ended = true;
        return;
    }
    const bool replaced = block[length - 1] == CR && available > length;
    auto at = [&](std::size_t i) { return replaced && i == length - 1 ? block[length] : block[i]; };
    std::size_t first_mark = length;
    for (std::size_t i = length; i > 0 && (at(i - 1) == CR || at(i - 1) == END_MARK); --i)
        if (at(i - 1) == END_MARK)
            first_mark = i - 1;
    if (first_mark == length) {
        append_without_crs(block, length - 1);
        append_without_crs(replaced ? block + length : block + length - 1, 1);
        raw_start += replaced ? length + 1 : length;
        return;
    }
    const std::size_t before = text_end;
    append_without_crs(block, first_mark);
    if (text_end == before) {
        text_ended = true;
        return;
    }
    raw_start += replaced && first_mark == length - 1 ? length : first_mark;
}

void put(HANDLE handle, const unsigned char *bytes, std::size_t count, bool to_file)
{
    DWORD wrote = 0;
    const BOOL done = WriteFile(handle, bytes, static_cast<DWORD>(count), &wrote, nullptr);
    if (!to_file)
        return;
    if (done != 0 && wrote == count)
        return;
    const DWORD error = done != 0 ? ERROR_DISK_FULL : GetLastError();
    if (error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL || error == DISK_QUOTA_EXCEEDED ||
        error == ERROR_NOT_ENOUGH_QUOTA)
        file_full = true;
    else
        file_refused = true;
}

// Hands one piece to both outputs; its LF, if any, goes out as CR LF.
void hand_on(std::size_t length)
{
    std::memcpy(piece, text + text_start, length);
    text_start += length;
    std::size_t out = length;
    if (piece[length - 1] == LF) {
        piece[length - 1] = CR;
        piece[length] = LF;
        ++out;
    }
    put(output, piece, out, false);
    if (!file_refused)
        put(file, piece, out, true);
}

}  // namespace

int main(int argc, char **argv)
{
    input = GetStdHandle(STD_INPUT_HANDLE);
    output = GetStdHandle(STD_OUTPUT_HANDLE);
    if (argc < 2)
        return 1;
    file = CreateFileA(argv[1], GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        DWORD wrote = 0;
        WriteFile(output, OPEN_MESSAGE, sizeof OPEN_MESSAGE - 1, &wrote, nullptr);
        WriteFile(output, argv[1], static_cast<DWORD>(std::strlen(argv[1])), &wrote, nullptr);
        WriteFile(output, "\r\n", 2, &wrote, nullptr);
        return 1;
    }
    const bool disk = local_disk_file(input);
    while (!file_full) {
        const std::size_t left = text_end - text_start;
        const std::size_t room = left < PIECE_LIMIT ? left : PIECE_LIMIT;
        const auto *lf = static_cast<const unsigned char *>(std::memchr(text + text_start, LF, room));
        if (lf != nullptr || left >= PIECE_LIMIT) {
            hand_on(lf != nullptr ? static_cast<std::size_t>(lf - (text + text_start)) + 1 : PIECE_LIMIT);
            continue;
        }
        if (text_ended) {
            if (left > 0)
                hand_on(left);
            break;
        }
        // Less than a piece of text left: keep it and convert more behind it.
        std::memmove(text, text + text_start, left);
        text_start = 0;
        text_end = left;
        if (disk)
            while (!text_ended && text_end < READ_SIZE)
                convert_block();
        else
            convert_stream();
    }
    if (file_full) {
        DWORD wrote = 0;
        WriteFile(output, FULL_MESSAGE, sizeof FULL_MESSAGE - 1, &wrote, nullptr);
    }
    FlushFileBuffers(file);
    CloseHandle(file);
    return 0;
}
