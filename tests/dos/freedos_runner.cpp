#include "dos/freedos_runner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>
#include <thread>

namespace fs = std::filesystem;

namespace {

constexpr char IMAGE_VARIABLE[] = "WIB_FREEDOS_IMAGE";
constexpr char BATCH_FILE[] = "RUN.BAT";
constexpr char QUIT_FILE[] = "QUIT.COM";
// mov al, 0; out 0F4h, al; jmp $: QEMU's isa-debug-exit ends the machine
// with status (0 << 1) | 1.
constexpr unsigned char QUIT_PROGRAM[] = {0xB0, 0x00, 0xE6, 0xF4, 0xEB, 0xFE};
constexpr int QUIT_STATUS = 1;

// Drive C: one FAT16 partition from sector 63 of a disk of 32 cylinders of
// 16 heads and 63 sectors, the geometry that QEMU's BIOS gives an image of
// this size.
constexpr unsigned CYLINDERS = 32;
constexpr unsigned HEADS = 16;
constexpr unsigned SECTORS = 63;
constexpr unsigned SECTOR_BYTES = 512;
constexpr unsigned PARTITION_START = 63;
constexpr unsigned char FAT16_SMALL = 0x04;  // the partition type of a FAT16 below 32 MiB

constexpr int BOOT_SECONDS = 90;  // QEMU is killed after this long, and this much more a run
constexpr int RUN_SECONDS = 3;
constexpr auto KEY_GAP = std::chrono::milliseconds(150);  // between two keys typed
constexpr auto POLL = std::chrono::milliseconds(20);

// mcopy without its check of the geometry, which a partition's file system
// need not match.
constexpr char MCOPY[] = "MTOOLS_SKIP_CHECK=1 mcopy";
// mkfs.fat is in the administrator's folders, outside many a PATH.
constexpr char MKFS[] = "PATH=\"$PATH:/usr/sbin:/sbin\" mkfs.fat";

bool have(const std::string &tool)
{
    return run_host("command -v " + tool + " > /dev/null 2>&1") == 0;
}

// The cylinder, head and sector of a partition entry.
void put_chs(unsigned char *at, unsigned cylinder, unsigned head, unsigned sector)
{
    at[0] = static_cast<unsigned char>(head);
    at[1] = static_cast<unsigned char>(((cylinder >> 2) & 0xC0) | sector);
    at[2] = static_cast<unsigned char>(cylinder & 0xFF);
}

void put_le32(unsigned char *at, unsigned value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<unsigned char>(value >> (8 * i));
}

// A disk image with its partition table and an empty FAT16 file system.
bool make_disk(const fs::path &image)
{
    const unsigned total = CYLINDERS * HEADS * SECTORS;
    std::string disk(static_cast<std::size_t>(total) * SECTOR_BYTES, '\0');
    auto *entry = reinterpret_cast<unsigned char *>(disk.data() + 446);
    put_chs(entry + 1, 0, 1, 1);
    entry[4] = FAT16_SMALL;
    put_chs(entry + 5, CYLINDERS - 1, HEADS - 1, SECTORS);
    put_le32(entry + 8, PARTITION_START);
    put_le32(entry + 12, total - PARTITION_START);
    disk[510] = '\x55';
    disk[511] = '\xAA';
    write_bytes(image, disk);
    const unsigned kib = (total - PARTITION_START) / 2;
    return run_host(std::string(MKFS) + " -F 16 --offset " + std::to_string(PARTITION_START) + " -h " +
                    std::to_string(PARTITION_START) + " -g " + std::to_string(HEADS) + "/" + std::to_string(SECTORS) +
                    " " + quoted(image.string()) + " " + std::to_string(kib) + " > /dev/null") == 0;
}

// A blkdebug rule for each bad sector: its writes fail with EIO.
std::string bad_sector_rules(const std::vector<unsigned> &sectors)
{
    std::string rules;
    for (unsigned sector : sectors)
        rules += "[inject-error]\nevent = \"write_aio\"\nerrno = \"5\"\nsector = \"" + std::to_string(sector) +
                 "\"\n\n";
    return rules;
}

// Waits until the file holds the text, or the time is up.
bool wait_for_text(const fs::path &file, const std::string &text, std::chrono::steady_clock::time_point until)
{
    while (read_bytes(file).find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(POLL);
    }
    return true;
}

}  // namespace

std::string freedos_missing()
{
    const char *image = std::getenv(IMAGE_VARIABLE);
    if (image == nullptr || *image == '\0')
        return std::string(IMAGE_VARIABLE) + " is not set: it names the FreeDOS boot floppy that these tests boot";
    if (!fs::is_regular_file(image))
        return std::string(IMAGE_VARIABLE) + " names no file: " + image;
    if (!have("qemu-system-i386"))
        return "qemu-system-i386 is missing (Debian package qemu-system-x86)";
    if (!have("mcopy"))
        return "mtools is missing";
    if (run_host(std::string(MKFS) + " --help > /dev/null 2>&1") > 1)
        return "mkfs.fat is missing (Debian package dosfstools)";
    return "";
}

std::string mtools_image(const fs::path &image, std::size_t offset)
{
    return "-i " + quoted(image.string() + (offset > 0 ? "@@" + std::to_string(offset) : ""));
}

std::vector<DosResult> run_in_freedos(DosSession &session, FreedosMachine &machine, const std::vector<DosRun> &runs)
{
    const std::string base = session.root.string();
    const fs::path floppy = base + ".a.img";
    const fs::path disk = base + ".c.img";
    const fs::path com1 = base + ".com1";  // QEMU's pipe device: com1.in and com1.out
    const fs::path lpt1 = base + ".lpt1";
    const fs::path rules = base + ".bad";
    const fs::path log = base + ".log";
    const std::size_t partition = static_cast<std::size_t>(PARTITION_START) * SECTOR_BYTES;
    // Generous: a loaded machine may run the emulator several times slower.
    const int timeout = machine.timeout_seconds > 0 ? machine.timeout_seconds
                                                    : BOOT_SECONDS + RUN_SECONDS * static_cast<int>(runs.size());

    write_bytes(session.root / BATCH_FILE, dos_batch(session, runs) + "C:\\" + QUIT_FILE + "\r\n");
    write_bytes(session.root / QUIT_FILE, std::string(std::begin(QUIT_PROGRAM), std::end(QUIT_PROGRAM)));

    // The boot floppy's copy starts the batch on C:.
    fs::copy_file(std::getenv(IMAGE_VARIABLE), floppy, fs::copy_options::overwrite_existing);
    fs::permissions(floppy, fs::perms::owner_write, fs::perm_options::add);
    write_bytes(base + ".autoexec", std::string("@ECHO OFF\r\nC:\r\nCD \\\r\nC:\\") + BATCH_FILE + "\r\n");
    const bool ready =
        run_host(std::string(MCOPY) + " -o " + mtools_image(floppy) + " " + quoted(base + ".autoexec") +
                 " ::AUTOEXEC.BAT") == 0 &&
        make_disk(disk) &&
        run_host(std::string(MCOPY) + " -s " + mtools_image(disk, partition) + " " + quoted(base) + "/* ::/") == 0;
    fs::remove(base + ".autoexec");
    if (!ready) {
        // Without its batch the machine would wait at the shell's prompt.
        ADD_FAILURE() << "the boot floppy's copy or drive C: could not be made";
        fs::remove(floppy);
        fs::remove(disk);
        return std::vector<DosResult>(runs.size());
    }

    write_bytes(com1.string() + ".in", machine.com1_in);
    write_bytes(com1.string() + ".out", "");
    std::string command = "timeout -k 5 " + std::to_string(timeout) +
                          " qemu-system-i386 -accel tcg -m 16 -display none -no-reboot -nodefaults -boot a" +
                          " -drive if=floppy,index=0,format=raw,file=" + quoted(floppy.string()) +
                          " -drive if=ide,index=0,format=raw,file=" + quoted(disk.string()) +
                          " -device isa-debug-exit,iobase=0xf4,iosize=0x04" +
                          " -chardev pipe,id=com1,path=" + quoted(com1.string()) + " -serial chardev:com1" +
                          " -parallel file:" + quoted(lpt1.string());
    if (!machine.floppy.empty()) {
        std::string file = quoted(machine.floppy.string());
        if (!machine.bad_sectors.empty()) {
            write_bytes(rules, bad_sector_rules(machine.bad_sectors));
            file = quoted("blkdebug:" + rules.string() + ":" + machine.floppy.string());
        }
        command += " -drive if=floppy,index=1,format=raw," +
                   std::string(machine.floppy_read_only ? "readonly=on," : "") + "file=" + file;
    }

    int status;
    if (machine.keys.empty()) {
        status = run_host(command + " -monitor none > " + quoted(log.string()) + " 2>&1");
    } else {
        // The monitor on QEMU's standard input types the keys.
        FILE *monitor = popen((command + " -monitor stdio > " + quoted(log.string()) + " 2>&1").c_str(), "w");
        if (monitor == nullptr) {
            ADD_FAILURE() << "QEMU could not be started";
            return std::vector<DosResult>(runs.size());
        }
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(timeout);
        for (const KeyStep &step : machine.keys) {
            EXPECT_TRUE(wait_for_text(com1.string() + ".out", step.wait_for, until))
                << "COM1 never showed " << step.wait_for;
            for (const std::string &key : step.keys) {
                std::fprintf(monitor, "sendkey %s\n", key.c_str());
                std::fflush(monitor);
                std::this_thread::sleep_for(KEY_GAP);
            }
        }
        const int ended = pclose(monitor);
        status = WIFEXITED(ended) ? WEXITSTATUS(ended) : -1;
    }
    EXPECT_EQ(status, QUIT_STATUS) << "FreeDOS did not end by itself (124: QEMU was killed after " << timeout
                                   << " s): " << read_bytes(log);

    machine.com1_out = read_bytes(com1.string() + ".out");
    machine.lpt1_out = read_bytes(lpt1);
    for (const fs::path &scratch :
         {floppy, fs::path(com1.string() + ".in"), fs::path(com1.string() + ".out"), lpt1, rules, log})
        fs::remove(scratch);

    // Drive C: as FreeDOS left it becomes the session's folder again.
    for (const auto &entry : fs::directory_iterator(session.root))
        fs::remove_all(entry.path());
    EXPECT_EQ(run_host(std::string(MCOPY) + " -s -n " + mtools_image(disk, partition) + " '::/*' " + quoted(base)), 0);
    fs::remove(disk);
    return dos_results(session, runs);
}
