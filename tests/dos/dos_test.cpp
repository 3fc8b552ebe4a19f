// What only DOS shows: a full floppy, devices as the file's name, DOS's
// names, device input and Ctrl+C.
#include <gtest/gtest.h>

#include "common/dos_text.h"
#include "dos/dosbox_runner.h"
#include "e2e/shared_cases.h"

#include <string>

namespace fs = std::filesystem;

namespace {

constexpr std::size_t FLOPPY_KIB = 160;       // a FAT12 image that DOSBox mounts as a floppy
constexpr std::size_t ROOM_LEFT = 40 * 1024;  // free bytes left beside the filler: less than the input
constexpr std::size_t FLOPPY_CLUSTER = 2048;  // what mkfs.fat gives an image of that size
constexpr char FLOPPY_FILE[] = "LOG.TXT";

// Free bytes on the image, as mtools counts them.
std::size_t free_bytes(const fs::path &image)
{
    const fs::path listing = image.string() + ".dir";
    run_host("mdir -i '" + image.string() + "' :: > '" + listing.string() + "'");
    const std::string text = read_bytes(listing);
    fs::remove(listing);
    const std::size_t end = text.rfind(" bytes free");
    std::string digits;
    for (std::size_t i = text.rfind('\n', end) + 1; i < end; ++i)
        if (text[i] >= '0' && text[i] <= '9')
            digits += text[i];
    return digits.empty() ? 0 : std::stoul(digits);
}

// Puts the bytes on the image under the name.
void put_on_image(const fs::path &image, const std::string &name, const std::string &bytes)
{
    const fs::path local = image.string() + ".put";
    write_bytes(local, bytes);
    ASSERT_EQ(run_host("mcopy -o -i '" + image.string() + "' '" + local.string() + "' ::" + name), 0);
    fs::remove(local);
}

std::string from_image(const fs::path &image, const std::string &name)
{
    const fs::path local = image.string() + ".got";
    if (run_host("mcopy -n -i '" + image.string() + "' ::" + name + " '" + local.string() + "'") != 0)
        return "(not on the image)";
    const std::string bytes = read_bytes(local);
    fs::remove(local);
    return bytes;
}

// A run onto a floppy that fills.
struct FloppyCase {
    const char *name;
    bool append;
    std::string old_text;  // the file before the run, kept whole; none when empty
    std::string input;
};

// DOSBox's own FAT driver neither cuts a file by a write of no bytes (the
// cut of the end marks) nor frees the clusters of a file that an open
// replaces, so a new file is written and an old text without marks
// extended; the mounted folder shows those two rules. Pieces over 128 bytes
// skip the file's buffer: after a short count their rest is offered again,
// where DOSBox would take a byte of every other offer.
std::vector<FloppyCase> floppy_cases()
{
    return {
        {"new_file", false, "", full_medium_input()},
        {"append_keeps_old_text", true, full_medium_cases().back().kept, full_medium_input()},
        {"pieces_that_skip_the_buffer", false, "", numbered_lines("long", 400, 200)},
    };
}

}  // namespace

// A real FAT12 floppy that fills during the copy: DOS takes part of a write
// and then, in DOSBox, a byte of every other write. wib stops at the first
// short count: the file, read back from the image after DOSBox ended, fills
// the disk with the copy up to there and nothing after it; standard output
// has every piece up to the one during which the disk filled, then the
// message; the status is 0.
TEST(DosFullMedium, FloppyFillsTheFileStopsWithTheMessage)
{
    // A session each: DOSBox's driver grows no file on a second floppy drive.
    for (const FloppyCase &c : floppy_cases()) {
        SCOPED_TRACE(c.name);
        DosSession session;
        const fs::path image = session.root / "FLOPPY.IMG";
        ASSERT_EQ(run_host("mkfs.fat -C -F 12 '" + image.string() + "' " + std::to_string(FLOPPY_KIB) + " >/dev/null"),
                  0);
        put_on_image(image, "FILLER.BIN", std::string(free_bytes(image) - ROOM_LEFT, 'f'));
        if (c.append)
            put_on_image(image, FLOPPY_FILE, c.old_text);
        const std::size_t old_clusters = (c.old_text.size() + FLOPPY_CLUSTER - 1) / FLOPPY_CLUSTER;
        const std::size_t capacity = free_bytes(image) + old_clusters * FLOPPY_CLUSTER;
        ASSERT_LT(capacity, c.old_text.size() + c.input.size());
        session.extra_commands.push_back("imgmount a " + image.string() + " -t floppy");
        const std::vector<DosResult> results =
            run_in_dosbox(session, {{.name = c.name,
                                     .args = log_args(c.append, std::string("A:\\") + FLOPPY_FILE),
                                     .input = c.input,
                                     .input_device = ""}});
        EXPECT_EQ(results[0].status, 0);
        const std::string content = from_image(image, FLOPPY_FILE);
        EXPECT_EQ(content.size(), capacity) << "the file ends at the disk's end";
        ASSERT_EQ(content.substr(0, c.old_text.size()), c.old_text);
        const std::string copied = content.substr(c.old_text.size());
        EXPECT_EQ(copied, dos(c.input).substr(0, copied.size())) << "the file holds the copy and nothing after it";
        EXPECT_EQ(results[0].out, out_when_full(c.input, copied.size()));
    }
}
