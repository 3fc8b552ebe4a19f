// What only DOS shows: a full floppy, devices as the file's name, DOS's
// names, device input and Ctrl+C.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "common/dos_text.h"
#include "dos/dosbox_runner.h"
#include "dos/shared_play.h"
#include "e2e/shared_cases.h"

namespace fs = std::filesystem;

namespace {

constexpr std::size_t FLOPPY_KIB = 160;       // a FAT12 image that DOSBox mounts as a floppy
constexpr std::size_t ROOM_LEFT = 40 * 1024;  // free bytes left beside the filler: less than the input
constexpr std::size_t FLOPPY_CLUSTER = 2048;  // what mkfs.fat gives an image of that size
constexpr char FLOPPY_FILE[] = "LOG.TXT";
constexpr std::size_t INPUT_WINDOW = 8192;  // what one read of DOS brings of a redirected file
constexpr std::size_t BLOCK = 512;          // what the stream layer asks for at a time

// An empty FAT12 floppy image of FLOPPY_KIB (mkfs.fat is in the
// administrator's folders, outside many a PATH).
bool make_floppy(const fs::path &image)
{
    return run_host("PATH=\"$PATH:/sbin:/usr/sbin\" mkfs.fat -C -F 12 '" + image.string() + "' " +
                    std::to_string(FLOPPY_KIB) + " >/dev/null") == 0;
}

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
        ASSERT_TRUE(make_floppy(image));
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

namespace {

// A run whose file name DOS takes in its own way.
struct NameCase {
    const char *name;
    std::vector<std::string> args;
    const char *existing;            // a file in the folder before the run, or null
    std::vector<std::string> after;  // the folder's names afterwards
    const char *checked;             // the file that holds the copy, or null
    std::string file;                // its content
};

}  // namespace

// A device's name opens the device: nothing is created, the copy goes on,
// "-a" cuts nothing (a device's end is at 0). DOS folds the case of a name,
// cuts each part of a longer one to 8 and 3, and takes a device's name with
// any extension for the device.
TEST(DosNames, DevicesAndDosNamesAreDosOwnRule)
{
    const std::string text = "one\r\ntwo\r\n";
    const NameCase cases[] = {
        // devices
        {"null_device", {"NUL"}, nullptr, {}, nullptr, ""},
        {"null_device_with_an_extension", {"nul.txt"}, nullptr, {}, nullptr, ""},
        {"append_to_the_null_device", {"-a", "NUL"}, nullptr, {}, nullptr, ""},
        {"printer", {"PRN"}, nullptr, {}, nullptr, ""},
        {"printer_by_its_port", {"LPT1"}, nullptr, {}, nullptr, ""},
        {"append_to_the_printer", {"-a", "PRN"}, nullptr, {}, nullptr, ""},
        {"console", {"CON"}, nullptr, {}, nullptr, ""},
        // names
        {"long_name_cut_to_8_3", {"LONGFILENAME.TEXT"}, nullptr, {"LONGFILE.TEX"}, "LONGFILE.TEX", text},
        {"case_blind", {"-a", "mixed.txt"}, "MIXED.TXT", {"MIXED.TXT"}, "MIXED.TXT", "old\r\n" + text},
        // the command tail, split at any run of blanks
        {"blanks_and_a_tab_between_arguments",
         {"  -a", " \t mixed.txt  "},
         "MIXED.TXT",
         {"MIXED.TXT"},
         "MIXED.TXT",
         "old\r\n" + text},
    };
    DosSession session;
    std::vector<DosRun> runs;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        if (cases[i].existing != nullptr)
            write_bytes(folder_of(session, i) / cases[i].existing, "old\r\n");
        runs.push_back({.name = cases[i].name, .args = cases[i].args, .input = "one\ntwo\n", .input_device = ""});
    }
    const std::vector<DosResult> results = run_in_dosbox(session, runs);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const NameCase &c = cases[i];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(results[i].status, 0);
        EXPECT_EQ(results[i].out, text);
        EXPECT_EQ(names_in(results[i].folder), c.after);
        if (c.checked != nullptr) {
            EXPECT_EQ(read_bytes(results[i].folder / c.checked), c.file);
        }
    }
}

// Standard input from a device: DOSBox's first serial port, a null modem
// that connects to a server of the test's own. A device is read a byte at a
// time, so a 0x1A ends the input wherever it stands; CR bytes are dropped.
TEST(DosDeviceInput, SerialPortInputEndsAtTheFirstMark)
{
    const int server = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(server, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(server, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ASSERT_EQ(listen(server, 1), 0);
    ASSERT_EQ(getsockname(server, reinterpret_cast<sockaddr *>(&address), &length), 0);

    // The connection stays open until DOSBox has ended, so that only the mark
    // can end the input.
    int connection = -1;
    std::thread feeder([&] {
        connection = accept(server, nullptr, nullptr);
        const std::string bytes = "ab\r\ncd\r\nlast\x1A"
                                  "after the mark\r\n";
        if (connection >= 0)
            (void)!write(connection, bytes.data(), bytes.size());
    });

    DosSession session;
    session.extra_config = {"[serial]", "serial1=nullmodem server:127.0.0.1 port:" +
                                            std::to_string(ntohs(address.sin_port)) + " transparent:1"};
    const std::vector<DosResult> results =
        run_in_dosbox(session, {{.name = "com1", .args = {"LOG.TXT"}, .input = "", .input_device = "COM1"}});
    shutdown(server, SHUT_RDWR);
    feeder.join();
    if (connection >= 0)
        close(connection);
    close(server);

    EXPECT_EQ(results[0].status, 0);
    EXPECT_EQ(results[0].out, "ab\r\ncd\r\nlast");
    EXPECT_EQ(read_bytes(find_blind(results[0].folder, "LOG.TXT")), "ab\r\ncd\r\nlast");
}

namespace {

// Lines of 63 characters and an LF, count bytes in all (a multiple of 64).
std::string lines_of(std::size_t count)
{
    std::string text;
    for (std::size_t i = 0; i < count / 64; ++i)
        text += std::string(63, static_cast<char>('a' + i % 26)) + "\n";
    return text;
}

}  // namespace

namespace {

// A redirected file through the window.
struct WindowCase {
    const char *name;
    std::string input;
    std::string delivered;  // the text that reaches both outputs, before the CR LF form
    std::string left;       // the bytes of the file past where wib left its position
};

std::vector<WindowCase> window_cases()
{
    const std::string tail = "y\n";
    return {
        {"several_windows", lines_of(3 * INPUT_WINDOW) + "end\n", lines_of(3 * INPUT_WINDOW) + "end\n", ""},
        {"cr_ends_the_window", lines_of(INPUT_WINDOW - 64) + std::string(63, 'x') + "\r\n" + tail,
         lines_of(INPUT_WINDOW - 64) + std::string(63, 'x') + "\n" + tail, ""},
        {"marks_end_the_window_then_data", lines_of(INPUT_WINDOW - 64) + std::string(62, 'x') + "\x1A\x1A" + tail,
         lines_of(INPUT_WINDOW - 64) + std::string(62, 'x') + "\x1A\x1A" + tail, ""},
        {"marks_end_a_block_inside_a_window_then_data",
         lines_of(INPUT_WINDOW + 2 * BLOCK - 64) + std::string(62, 'x') + "\x1A\x1A" + tail + lines_of(INPUT_WINDOW),
         lines_of(INPUT_WINDOW + 2 * BLOCK - 64) + std::string(62, 'x') + "\x1A\x1A" + tail + lines_of(INPUT_WINDOW),
         ""},
        {"marks_run_to_the_window_end_then_data",
         lines_of(INPUT_WINDOW - BLOCK / 2) + std::string(BLOCK / 2, '\x1A') + tail,
         lines_of(INPUT_WINDOW - BLOCK / 2) + std::string(BLOCK / 2, '\x1A') + tail, ""},
        // The look-ahead byte of a CR moves every later block by one, so
        // that one block begins in a window and ends in the next.
        {"block_across_two_windows",
         std::string(BLOCK - 1, 'c') + "\r\n" + lines_of(INPUT_WINDOW - 2 * BLOCK) + std::string(BLOCK - 1, '\x1A') +
             tail,
         std::string(BLOCK - 1, 'c') + "\n" + lines_of(INPUT_WINDOW - 2 * BLOCK) + std::string(BLOCK - 1, '\x1A') +
             tail,
         ""},
        // The input ends at a block of marks: the next reader begins with them.
        {"marks_fill_a_block_after_a_window", lines_of(INPUT_WINDOW) + std::string(BLOCK, '\x1A') + tail,
         lines_of(INPUT_WINDOW), std::string(BLOCK, '\x1A') + tail},
        {"marks_fill_a_block_inside_a_window", lines_of(2 * BLOCK) + std::string(BLOCK, '\x1A') + lines_of(BLOCK),
         lines_of(2 * BLOCK), std::string(BLOCK, '\x1A') + lines_of(BLOCK)},
        {"marks_end_the_file", lines_of(2 * INPUT_WINDOW) + "\x1A\x1A\r", lines_of(2 * INPUT_WINDOW), "\x1A\x1A\r"},
    };
}

}  // namespace

// A redirected file is read a window at a time, and the stream layer's
// blocks come out of it: the rules that look at a block's end (a CR that
// may begin a CR LF pair, a run of 0x1A that ends a block) see the same
// blocks where a window ends and where a move goes back over what the
// window still holds, and the next program that reads the file begins with
// the first byte that wib did not take.
TEST(DosInputWindow, BlocksKeepTheirRulesAcrossTheWindow)
{
    const std::vector<WindowCase> cases = window_cases();
    DosSession session;
    std::vector<DosRun> runs;
    for (const WindowCase &c : cases)
        runs.push_back({.name = c.name, .args = {"LOG.TXT"}, .input = c.input, .input_device = "", .rest_after = true});
    const std::vector<DosResult> results = run_in_dosbox(session, runs);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(results[i].status, 0);
        EXPECT_EQ(results[i].out, dos(cases[i].delivered));
        EXPECT_EQ(read_bytes(find_blind(results[i].folder, "LOG.TXT")), dos(cases[i].delivered));
        EXPECT_EQ(results[i].rest, cases[i].left);
    }
}

// The window against the build that reads as asked, over the same inputs.
TEST(DosInputWindow, SameAsTheBuildThatReadsAsAsked)
{
    std::vector<DosRun> runs;
    for (const WindowCase &c : window_cases())
        runs.push_back({.name = c.name, .args = {"LOG.TXT"}, .input = c.input, .input_device = ""});
    expect_same_as_one_byte_build(runs, [](std::size_t, const fs::path &) {});
}

// wib's Ctrl+C handler records the request and brings a waiting read of
// standard input back as its end, so that the piece in hand and standard
// output's buffer still reach their files. DOSBox never calls it: its
// console hands a typed Ctrl+C over as the byte 03h, which is copied as
// data, and a Ctrl+Z ends the console's input as any 0x1A on a device does.
TEST(DosCtrlC, DosBoxHandsCtrlCOverAsData)
{
    DosSession session;
    const std::vector<DosResult> results =
        run_in_dosbox(session, {{.name = "keys",
                                 .args = {"ab", "CTRL-C", "cd", "CTRL-Z"},
                                 .input = "",
                                 .input_device = "",
                                 .output_in_folder = false,
                                 .program = "KEYS.COM"},
                                {.name = "console", .args = {"LOG.TXT"}, .input = "", .input_device = "CON"}});
    ASSERT_EQ(results[0].status, 0) << "the keyboard buffer took every key";
    EXPECT_EQ(results[1].status, 0);
    EXPECT_EQ(results[1].out, "ab\x03"
                              "cd");
    EXPECT_EQ(read_bytes(find_blind(results[1].folder, "LOG.TXT")), "ab\x03"
                                                                    "cd");
}

namespace {

// One run of wib after a resident hook (CTRLC.COM, DISKERR.COM) was put in
// place with its argument, the time of the fault it makes DOS meet.
struct HookedRun {
    const char *name;      // the row, for SCOPED_TRACE
    const char *argument;  // the hook's: which read or write of wib meets the fault
};

// Plays each run in the session: the hook, then wib copying the input to
// LOG.TXT. Gives wib's result for each run, once each hook stayed resident;
// the runs' folders last as long as the session.
std::vector<DosResult> run_after_hooks(DosSession &session, const char *hook, const std::vector<HookedRun> &hooked,
                                       const std::string &input)
{
    std::vector<DosRun> runs;
    for (const HookedRun &run : hooked) {
        runs.push_back({.name = run.name,
                        .args = {run.argument},
                        .input = "",
                        .input_device = "",
                        .output_in_folder = false,
                        .program = hook});
        runs.push_back({.name = run.name, .args = {"LOG.TXT"}, .input = input, .input_device = ""});
    }
    const std::vector<DosResult> results = run_in_dosbox(session, runs);
    std::vector<DosResult> wib;
    for (std::size_t i = 0; i < hooked.size(); ++i) {
        EXPECT_EQ(results[2 * i].status, 0) << hook << " stayed resident for " << hooked[i].name;
        wib.push_back(results[2 * i + 1]);
    }
    return wib;
}

}  // namespace

// Ctrl+C as DOS reports it: CTRLC.COM, resident, has DOS call INT 23h at the
// given read of standard input, as when Ctrl+C comes while wib waits for
// the keyboard. The input ends there: every piece read before it reaches
// both outputs, the piece that the interrupted read cut short included,
// standard output's buffer (standard output is a disk file) is written out,
// no message follows, and the errorlevel is DOS's for an end by Ctrl+C, 0.
TEST(DosCtrlC, CtrlCEndsTheInputAndEveryPieceReadIsInBothOutputs)
{
    const std::string input = numbered_lines("line", 500);  // more than three windows
    struct Case {
        const char *name;
        const char *read;    // the read of standard input that DOS cuts short
        std::string copied;  // what both outputs hold
    };
    const Case cases[] = {
        {"at_the_first_read", "1", ""},
        {"at_the_second_read", "2", dos(input.substr(0, INPUT_WINDOW))},
        {"at_the_fourth_read", "4", dos(input.substr(0, 3 * INPUT_WINDOW))},
    };
    std::vector<HookedRun> hooked;
    for (const Case &c : cases)
        hooked.push_back({c.name, c.read});
    DosSession session;
    const std::vector<DosResult> results = run_after_hooks(session, "CTRLC.COM", hooked, input);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        const DosResult &wib = results[i];
        EXPECT_EQ(wib.status, 0);
        EXPECT_EQ(wib.out, cases[i].copied);
        EXPECT_EQ(read_bytes(find_blind(wib.folder, "LOG.TXT")), cases[i].copied);
    }
}

// A disk error during the copy: DOS asks INT 24h, and wib answers Fail at
// once instead of DOS's "Abort, Retry, Fail?", which would wait for the
// keyboard. The write is refused: the file keeps the pieces written before,
// standard output still gets every piece, then the message, and the status
// is 1. DISKERR.COM, resident, has DOS meet the error at the given write.
TEST(DosDiskError, FailIsAnsweredAndTheRefusedWriteIsReported)
{
    const std::string input = numbered_lines("line", 20);
    std::vector<HookedRun> hooked;
    for (const HookedDiskError &c : HOOKED_DISK_ERRORS)
        hooked.push_back({c.name, c.write});
    DosSession session;
    const std::vector<DosResult> results = run_after_hooks(session, "DISKERR.COM", hooked, input);
    for (std::size_t i = 0; i < std::size(HOOKED_DISK_ERRORS); ++i) {
        SCOPED_TRACE(HOOKED_DISK_ERRORS[i].name);
        expect_refused_write(HOOKED_DISK_ERRORS[i], input, results[i]);
    }
}

// The refused write may be the cut of -a's end marks, before any input is
// read: the open fails and leaves the file as it was.
TEST(DosDiskError, ARefusedCutOfTheEndMarksFailsTheOpen)
{
    DosSession session;
    write_bytes(folder_of(session, 1) / "LOG.TXT", MARKED_LOG);
    const std::vector<DosResult> results = run_in_dosbox(
        session, {{.name = "hook", .args = {"1"}, .input = "", .input_device = "", .program = "DISKERR.COM"},
                  refused_cut_run()});
    EXPECT_EQ(results[0].status, 0) << "DISKERR.COM stayed resident";
    expect_refused_cut(results[1]);
}

// `WIB -a LOG.TXT < LOG.TXT` on a floppy image. DOS cannot tell that
// standard input is the file extended, but the shell's handle on it keeps
// the size that the file had at its open, and DOSBox's FAT driver reads no
// further: the input ends where the file ended, standard output gets the
// old text once, the status is 0. The file is another matter: the driver
// cuts nothing (an end mark stays, the copy goes after it) and, without a
// mark, the copy's bytes read back as zeros once the shell has closed its
// handle after the run.
TEST(DosCopy, AppendToTheInputsOwnFileReadsTheOldTextOnce)
{
    struct Case {
        const char *name;
        std::string old_text;
        std::string file;  // afterwards
    };
    const Case cases[] = {
        {"without_a_mark", "old text\r\n", "old text\r\n" + std::string(10, '\0')},
        {"with_a_mark", "old text\r\n\x1a", "old text\r\n\x1aold text\r\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DosSession session;
        const fs::path image = session.root / "FLOPPY.IMG";
        ASSERT_TRUE(make_floppy(image));
        put_on_image(image, FLOPPY_FILE, c.old_text);
        session.extra_commands.push_back("imgmount a " + image.string() + " -t floppy");
        const std::string line = "C:\\" + program_under_test() + " -a A:\\LOG.TXT < A:\\LOG.TXT";
        const std::vector<DosResult> results = run_in_dosbox(
            session, {{.name = c.name, .args = {}, .input = "", .input_device = "", .command_line = line}});
        EXPECT_EQ(results[0].status, 0);
        EXPECT_EQ(results[0].out, "old text\r\n");
        EXPECT_EQ(from_image(image, FLOPPY_FILE), c.file);
    }
}

// -a and -A on a floppy image; DOSBox's image driver cuts nothing, so the
// copy follows the marks.
TEST(DosCopy, AppendOnAFloppyImageTakesTheLowerCaseOptionOnly)
{
    const std::vector<AppendOptionCase> cases = append_option_cases(false);
    DosSession session;
    const fs::path image = session.root / "FLOPPY.IMG";
    ASSERT_TRUE(make_floppy(image));
    std::vector<DosRun> runs;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const std::string name = "F" + std::to_string(i) + ".TXT";
        put_on_image(image, name, cases[i].old_text);
        runs.push_back(append_option_run(cases[i], "A:\\" + name));
    }
    session.extra_commands.push_back("imgmount a " + image.string() + " -t floppy");
    const std::vector<DosResult> results = run_in_dosbox(session, runs);
    for (std::size_t i = 0; i < cases.size(); ++i)
        expect_append_option(cases[i], results[i], from_image(image, "F" + std::to_string(i) + ".TXT"));
}

// The test of two appenders sharing one log, as the other systems run it:
// DOS cannot run it.
TEST(ConcurrentAppend, TwoAppendersLandEveryLineWholeAndOnce)
{
    GTEST_SKIP() << "DOS runs one program at a time: two appenders never share a file";
}

// Too little memory: WIB.COM refuses at its start, before it touches
// anything beyond its image, and DOS runs the rest of the batch.
TEST(DosLowMemory, TooLittleMemoryIsRefusedAndTheBatchGoesOn)
{
    play_low_memory(run_in_dosbox);
}

// The block that the manual and the README say the program under test
// needs is the one the build needs: WIB.COM's moves with its code and data,
// a paragraph for every 16 bytes, so a change of the build that moves it
// must move the documents too.
TEST(DosLowMemory, TheManualAndTheReadmeGiveTheBlockThatTheBuildNeeds)
{
    const unsigned need = block_needed();
    std::string bytes = std::to_string(need * 16);
    for (std::size_t comma = bytes.size(); comma > 3;)
        bytes.insert(comma -= 3, ",");
    const std::string paragraphs = std::to_string(need) + " paragraphs";
    const bool exe = program_under_test().ends_with(".EXE");
    const std::string manual = read_bytes(WIB_SOURCE_DIR "/docs/wib.1");
    const std::string readme = read_bytes(WIB_SOURCE_DIR "/README.md");
    const std::string in_manual = (exe ? "have it: " : "needs ") + paragraphs + " (" + bytes + " bytes";
    const std::string in_readme = "(a block of " + paragraphs + (exe ? ", " + bytes + " bytes)" : ")");
    EXPECT_NE(manual.find(in_manual), std::string::npos) << "docs/wib.1 does not say: " << in_manual;
    EXPECT_NE(readme.find(in_readme), std::string::npos) << "README.md does not say: " << in_readme;
}

// A processor older than the 386: the start-up's check on the flags such a
// processor leaves (DOSBox has none older to run it on).
TEST(DosProcessor, OlderThanA386IsRefused)
{
    play_processor_check(run_in_dosbox);
}
