// WIB.COM on a real DOS kernel: FreeDOS with its shell FreeCOM, booted under
// QEMU (label freedos). A test boots once, or once a case where a case must
// boot alone. Where FreeDOS and DOSBox differ, the test says which one it
// shows.
#include <gtest/gtest.h>

#include <cstdio>

#include "common/dos_text.h"
#include "dos/dosbox_runner.h"
#include "dos/freedos_runner.h"
#include "dos/shared_play.h"
#include "e2e/shared_cases.h"

namespace fs = std::filesystem;

namespace {

// The program that the suite runs, a program of drive C:.
const std::string PROGRAM = program_under_test();

// Every test boots FreeDOS: without its image or QEMU each says why it skips.
class FreeDos : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string missing = freedos_missing();
        if (!missing.empty())
            GTEST_SKIP() << missing;
    }
};

std::vector<DosResult> boot(DosSession &session, const std::vector<DosRun> &runs)
{
    FreedosMachine machine;
    return run_in_freedos(session, machine, runs);
}

}  // namespace

// The cases that every system shares, all in one boot.
TEST_F(FreeDos, SharedCasesGiveTheSameText)
{
    play_cases(dos_cases(all_shared_groups()), boot, PROGRAM);
}

namespace {

constexpr char WRITE_FAILED[] = "Could not write output file: ";
constexpr char FILE_FULL[] = "Outpuf file is full\r\n";

// Lines of 48 bytes with CR LF, each told apart by its number: wib's copy
// of them is the same bytes.
std::string lines_of_48(int count)
{
    std::string text;
    for (int i = 0; i < count; ++i) {
        char head[16];
        std::snprintf(head, sizeof head, "%04d", i % 10000);
        text += head + std::string(42, static_cast<char>('a' + i % 26)) + "\r\n";
    }
    return text;
}

// A floppy image of the size (360 or 1440 KiB) with the files on it.
fs::path make_floppy(const DosSession &session, std::size_t kib,
                     const std::vector<std::pair<std::string, std::string>> &files)
{
    const fs::path image = session.root.string() + ".b.img";
    fs::remove(image);
    EXPECT_EQ(run_host("mformat -C -f " + std::to_string(kib) + " " + mtools_image(image) + " ::"), 0);
    for (const auto &[name, bytes] : files) {
        const fs::path local = image.string() + ".put";
        write_bytes(local, bytes);
        EXPECT_EQ(run_host("mcopy -o " + mtools_image(image) + " " + quoted(local.string()) + " ::" + name), 0);
        fs::remove(local);
    }
    return image;
}

// A file of the floppy, or "(not on the image)".
std::string from_floppy(const fs::path &image, const std::string &name)
{
    const fs::path local = image.string() + ".got";
    if (run_host("mcopy -n " + mtools_image(image) + " ::" + name + " " + quoted(local.string()) + " 2>/dev/null") != 0)
        return "(not on the image)";
    const std::string bytes = read_bytes(local);
    fs::remove(local);
    return bytes;
}

// A run onto drive B: that fails.
struct DiskErrorCase {
    const char *name;
    bool read_only;    // write-protected, or with bad sectors
    int lines;         // of input: a small amount fits FreeDOS's buffers, a large one not
    bool output_on_c;  // standard output into a file of C:, else out of COM1
};

}  // namespace

// A disk error on the file's drive, from a write-protected floppy or from
// bad sectors: FreeDOS takes each write into its buffers with a full count;
// once its buffers hold only sectors that it cannot write it raises INT 24h,
// wib's handler answers Fail, and the write comes back with carry clear and
// a short count, or, where every write was taken, the close fails. Either
// way the file could not be written: the message names it, the status is 1,
// and standard output, on C: or out of COM1, holds every piece and the
// message, whichever drive FreeDOS's buffers were short of. (DOSBox never
// raises INT 24h; DosDiskError shows its Fail as a refused write.) A case
// boots alone: the buffers that FreeDOS cannot write stay for later runs.
TEST_F(FreeDos, DiskErrorOnTheFilesDriveIsAFailedWrite)
{
    const DiskErrorCase cases[] = {
        {"write_protected/small/com1", true, 100, false}, {"write_protected/large/com1", true, 300, false},
        {"write_protected/small/c", true, 100, true},     {"write_protected/large/c", true, 300, true},
        {"bad_sectors/small/com1", false, 100, false},    {"bad_sectors/large/c", false, 300, true},
    };
    for (const DiskErrorCase &c : cases) {
        SCOPED_TRACE(c.name);
        DosSession session;
        FreedosMachine machine;
        const std::string old_text = "old\r\n\x1A";
        machine.floppy = make_floppy(session, 1440, {{"OLD.TXT", old_text}});
        machine.floppy_read_only = c.read_only;
        std::vector<std::string> args = {"-a", "B:\\OLD.TXT"};
        if (!c.read_only) {
            // The file's first sectors are sound, the rest of the data area bad.
            for (unsigned sector = 40; sector < 80; ++sector)
                machine.bad_sectors.push_back(sector);
            args = {"B:\\F.TXT"};
        }
        DosRun run{.name = c.name, .args = args, .input = lines_of_48(c.lines), .input_device = ""};
        run.output_in_folder = c.output_on_c;
        if (!c.output_on_c)
            run.output_device = "COM1";
        const std::vector<DosResult> results = run_in_freedos(session, machine, {run});
        const std::string expected = run.input + WRITE_FAILED + args.back() + "\r\n";
        EXPECT_EQ(results[0].status, 1);
        EXPECT_EQ(c.output_on_c ? results[0].out : machine.com1_out, expected);
        if (c.read_only) {
            EXPECT_EQ(from_floppy(machine.floppy, "OLD.TXT"), old_text);
        }
        fs::remove(machine.floppy);
    }
}

// Devices as the file: the copy reaches the bytes that QEMU's ports wrote,
// every control byte as it is, and nothing is created. COM1 and AUX are one
// port, PRN and LPT1 the other.
TEST_F(FreeDos, DevicesAsTheFileGetEveryByte)
{
    const std::string input = std::string("one\r\n\x03\x10\x11\x13\x1B\x7F", 11) + '\0' + "\xFF\r\ntwo\n";
    const std::string copy = dos(without_crs(input));
    const char *devices[] = {"COM1", "AUX", "PRN", "LPT1", "NUL", "CON"};
    DosSession session;
    std::vector<DosRun> runs;
    for (const char *device : devices)
        runs.push_back({.name = device, .args = {device}, .input = input, .input_device = "", .program = PROGRAM});
    FreedosMachine machine;
    const std::vector<DosResult> results = run_in_freedos(session, machine, runs);
    for (std::size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE(runs[i].name);
        EXPECT_EQ(results[i].status, 0);
        EXPECT_EQ(results[i].out, copy);
        EXPECT_TRUE(names_in(results[i].folder).empty());
    }
    EXPECT_EQ(machine.com1_out, copy + copy);
    EXPECT_EQ(machine.lpt1_out, copy + copy);
}

// Standard input from COM1: every byte but CR is data (03h, 13h and the
// rest are no commands of DOS's, as they would be in DOS's cooked mode),
// and a 0x1A ends the input; the next run reads on from there.
TEST_F(FreeDos, SerialInputIsDataUpToTheMark)
{
    const std::string pieces[] = {
        std::string("c\x03") + "d\r\n",
        std::string("s\x13t\r\n"),
        std::string("\x10\x11\x1B\x7F", 4) + '\0' + "\xFF\r\nend",
    };
    DosSession session;
    FreedosMachine machine;
    std::vector<DosRun> runs;
    for (std::size_t i = 0; i < std::size(pieces); ++i) {
        machine.com1_in += pieces[i] + '\x1A';
        runs.push_back({.name = "piece " + std::to_string(i),
                        .args = {"LOG.TXT"},
                        .input = "",
                        .input_device = "COM1",
                        .program = PROGRAM});
    }
    const std::vector<DosResult> results = run_in_freedos(session, machine, runs);
    for (std::size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE(runs[i].name);
        const std::string copy = dos(without_crs(pieces[i]));
        EXPECT_EQ(results[i].status, 0);
        EXPECT_EQ(results[i].out, copy);
        EXPECT_EQ(read_bytes(find_blind(results[i].folder, "LOG.TXT")), copy);
    }
}

// FreeCOM's pipes (temporary files): WIB after TYPE, and WIB into WIB.
// TYPE itself stops at the first 0x1A and gives CR LF for a lone LF, so the
// text here has neither.
TEST_F(FreeDos, FreeComPipesCarryTheText)
{
    const std::string text = numbered_lines("pipe", 40) + "last";
    const std::string copy = dos(text);
    const std::string wib = "C:\\" + PROGRAM;
    DosSession session;
    std::vector<DosRun> runs = {
        {.name = "type",
         .args = {},
         .input = "",
         .input_device = "",
         .program = PROGRAM,
         .command_line = "TYPE IN.TXT | " + wib + " A.TXT"},
        {.name = "wib_into_wib",
         .args = {},
         .input = "",
         .input_device = "",
         .program = PROGRAM,
         .command_line = wib + " A.TXT < IN.TXT | " + wib + " B.TXT"},
    };
    for (std::size_t i = 0; i < runs.size(); ++i)
        write_bytes(folder_of(session, i) / "IN.TXT", copy);
    FreedosMachine machine;
    const std::vector<DosResult> results = run_in_freedos(session, machine, runs);
    for (std::size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE(runs[i].name);
        EXPECT_EQ(results[i].status, 0);
        EXPECT_EQ(results[i].out, copy);
        EXPECT_EQ(read_bytes(find_blind(results[i].folder, "A.TXT")), copy);
    }
    EXPECT_EQ(read_bytes(find_blind(results[1].folder, "B.TXT")), copy);
}

// A 360 KB floppy that fills: FreeDOS takes part of a write and then
// nothing. The file, read back, fills the disk with the copy up to there;
// standard output has every piece up to the one during which it filled,
// then the message; the status is 0.
TEST_F(FreeDos, FullFloppyEndsTheCopyWithTheMessage)
{
    const std::string input = numbered_lines("full", 8000, 30);
    DosSession session;
    FreedosMachine machine;
    machine.floppy = make_floppy(session, 360, {});
    const std::vector<DosResult> results = run_in_freedos(
        session, machine,
        {{.name = "full", .args = {"B:\\LOG.TXT"}, .input = input, .input_device = "", .program = PROGRAM}});
    const std::string content = from_floppy(machine.floppy, "LOG.TXT");
    EXPECT_EQ(results[0].status, 0);
    EXPECT_EQ(content.size(), 362496U) << "the file ends at the disk's end";
    EXPECT_EQ(content, dos(input).substr(0, content.size())) << "the file holds the copy and nothing after it";
    EXPECT_EQ(results[0].out, out_when_full(input, content.size()));
    fs::remove(machine.floppy);
}

// Ctrl+C and Ctrl+Break typed on the keyboard while wib waits for it, with
// BREAK ON and OFF: a line ended by Enter (CR LF on FreeDOS; DOSBox gives
// CR alone) reaches both outputs; DOS's line editor holds a half-typed line
// until Enter, so it reaches neither; the end is DOS's for Ctrl+C, status 0,
// with no message. (DOSBox hands Ctrl+C over as data: DosCtrlC.)
TEST_F(FreeDos, CtrlCTypedEndsTheInput)
{
    struct KeyCase {
        const char *name;
        const char *brk;  // BREAK ON or OFF
        const char *key;
    };
    const KeyCase cases[] = {
        {"ctrl_c/break_on", "BREAK ON", "ctrl-c"},
        {"ctrl_break/break_on", "BREAK ON", "ctrl-pause"},  // Ctrl with the Pause key is Ctrl+Break
        {"ctrl_c/break_off", "BREAK OFF", "ctrl-c"},
        {"ctrl_break/break_off", "BREAK OFF", "ctrl-pause"},
    };
    // A boot each: an end by Ctrl+Break leaves FreeCOM's batch asking
    // whether to go on.
    for (const KeyCase &c : cases) {
        SCOPED_TRACE(c.name);
        DosSession session;
        FreedosMachine machine;
        DosRun run{.name = c.name, .args = {"LOG.TXT"}, .input = "", .input_device = "CON", .program = PROGRAM};
        run.output_device = "COM1";
        run.before = std::string(c.brk) + "\r\nECHO go>> COM1";
        machine.keys.push_back({"go\r\n", {"a", "b", "ret"}});
        machine.keys.push_back({"go\r\nab\r\n", {"g", "h", c.key}});
        const std::vector<DosResult> results = run_in_freedos(session, machine, {run});
        EXPECT_EQ(results[0].status, 0);
        EXPECT_EQ(read_bytes(find_blind(results[0].folder, "LOG.TXT")), "ab\r\n");
        EXPECT_EQ(machine.com1_out, "go\r\nab\r\n");
    }
}

namespace {

// mov ax, 4400h; xor bx, bx; int 21h; mov al, dl; and al, 20h; mov ah, 4Ch;
// int 21h: ends with errorlevel 32 where standard input is a device in
// binary mode, else 0.
constexpr unsigned char MODE_PROBE[] = {0xB8, 0x00, 0x44, 0x31, 0xDB, 0xCD, 0x21, 0x88,
                                        0xD0, 0x24, 0x20, 0xB4, 0x4C, 0xCD, 0x21};

}  // namespace

// The mode that wib gave a device is put back at the end, on an ordinary
// end and on the end of a failed check (no argument): a shell of its own
// has standard input from COM1 for wib and then for a probe that reads the
// mode of that one device entry.
TEST_F(FreeDos, SerialPortModeIsPutBackAtTheEnd)
{
    const char *ends[][2] = {{"ordinary_end", "LOG.TXT"}, {"failed_check", ""}};
    const std::string wib = "C:\\" + PROGRAM;
    DosSession session;
    FreedosMachine machine;
    std::vector<DosRun> runs;
    for (std::size_t i = 0; i < std::size(ends); ++i) {
        const fs::path folder = folder_of(session, i);
        write_bytes(folder / "MODE.COM", std::string(std::begin(MODE_PROBE), std::end(MODE_PROBE)));
        const std::string at = "C:\\" + folder.filename().string() + "\\";  // FreeCOM's IF wants whole names
        write_bytes(folder / "PAIR.BAT", "@echo off\r\n" + wib + " " + ends[i][1] + " > " + at + "OUT.TXT\r\n" + at +
                                             "MODE.COM\r\nif errorlevel 32 echo raw>> " + at + "MODE.TXT\r\n" +
                                             "if not errorlevel 32 echo cooked>> " + at + "MODE.TXT\r\n");
        runs.push_back({.name = ends[i][0],
                        .args = {},
                        .input = "",
                        .input_device = "",
                        .program = PROGRAM,
                        .command_line = "%COMSPEC% /c " + at + "PAIR.BAT < COM1"});
        // FreeCOM's shell of its own with standard output redirected appends nothing with >>.
        runs.back().output_device = "CON";
        machine.com1_in += "ab\r\n\x1A";
    }
    const std::vector<DosResult> results = run_in_freedos(session, machine, runs);
    for (std::size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE(runs[i].name);
        EXPECT_EQ(read_bytes(find_blind(results[i].folder, "MODE.TXT")), "cooked\r\n");
    }
    EXPECT_EQ(read_bytes(find_blind(results[0].folder, "OUT.TXT")), "ab\r\n");
    EXPECT_EQ(read_bytes(find_blind(results[1].folder, "OUT.TXT")), "Usage: wib [-a] filename\r\n");
}

// The hook of DosDiskError on FreeDOS: DISKERR.COM has DOS meet a disk
// error on C: at a chosen write to the file, and Fail refuses that write
// (carry set). The file keeps the pieces before it; standard output, a file
// on the same drive C:, still gets every piece and the message, since only
// the file's own write met the error. In the same boot, the refused write
// is the cut of -a's end marks: the open fails, the file as it was.
TEST_F(FreeDos, FailedWriteLeavesStandardOutputOnTheSameDriveWhole)
{
    const std::string input = numbered_lines("line", 20);
    DosSession session;
    std::vector<DosRun> runs;
    for (const HookedDiskError &c : HOOKED_DISK_ERRORS) {
        runs.push_back({.name = c.name, .args = {c.write}, .input = "", .input_device = "", .program = "DISKERR.COM"});
        runs.push_back({.name = c.name, .args = {"LOG.TXT"}, .input = input, .input_device = "", .program = PROGRAM});
    }
    runs.push_back({.name = "cut", .args = {"1"}, .input = "", .input_device = "", .program = "DISKERR.COM"});
    write_bytes(folder_of(session, runs.size()) / "LOG.TXT", MARKED_LOG);
    runs.push_back(refused_cut_run());
    FreedosMachine machine;
    const std::vector<DosResult> results = run_in_freedos(session, machine, runs);
    for (std::size_t i = 0; i < std::size(HOOKED_DISK_ERRORS); ++i) {
        SCOPED_TRACE(HOOKED_DISK_ERRORS[i].name);
        EXPECT_EQ(results[2 * i].status, 0) << "DISKERR.COM stayed resident";
        expect_refused_write(HOOKED_DISK_ERRORS[i], input, results[2 * i + 1]);
    }
    SCOPED_TRACE("refused_cut");
    EXPECT_EQ(results[runs.size() - 2].status, 0) << "DISKERR.COM stayed resident";
    expect_refused_cut(results.back());
}

// `WIB -a LOG.TXT < LOG.TXT` on a floppy. DOS cannot tell that standard
// input is the file extended, but FreeDOS's handle on standard input keeps
// the size that the file had at the shell's open, and reads no further: the
// input ends there, so the old text is copied once, and the status is 0.
// Where the open's cut took an end mark off, that size still counts the
// mark's byte, and the input gets one byte more: the copy's first, written
// in the mark's place.
TEST_F(FreeDos, AppendToTheInputsOwnFileReadsTheOldTextOnce)
{
    struct Case {
        const char *name;
        std::string old_text;
        std::string read;  // standard input's bytes, all of which standard output and the file get
    };
    const std::string long_text = lines_of_48(400);  // more than one read of DOS brings
    const Case cases[] = {
        {"without_a_mark", "old text\r\n", "old text\r\n"},
        {"with_a_mark", "old text\r\n\x1a", "old text\r\no"},
        {"over_several_reads", long_text, long_text},
    };
    std::vector<DosRun> runs;
    DosSession session;
    FreedosMachine machine;
    std::vector<std::pair<std::string, std::string>> files;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const std::string name = "LOG" + std::to_string(i) + ".TXT";
        files.emplace_back(name, cases[i].old_text);
        runs.push_back({.name = cases[i].name,
                        .args = {},
                        .input = "",
                        .input_device = "",
                        .program = PROGRAM,
                        .command_line = "C:\\" + PROGRAM + " -a B:\\" + name + " < B:\\" + name});
    }
    machine.floppy = make_floppy(session, 360, files);
    const std::vector<DosResult> results = run_in_freedos(session, machine, runs);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(results[i].status, 0);
        EXPECT_EQ(results[i].out, c.read);
        const std::string kept = c.old_text.substr(0, c.old_text.find('\x1a'));
        EXPECT_EQ(from_floppy(machine.floppy, files[i].first), kept + c.read);
    }
    fs::remove(machine.floppy);
}

// -a and -A on a floppy; FreeDOS cuts the end marks.
TEST_F(FreeDos, AppendOnAFloppyTakesTheLowerCaseOptionOnly)
{
    const std::vector<AppendOptionCase> cases = append_option_cases(true);
    DosSession session;
    FreedosMachine machine;
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<DosRun> runs;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        files.emplace_back("F" + std::to_string(i) + ".TXT", cases[i].old_text);
        runs.push_back(append_option_run(cases[i], "B:\\" + files.back().first));
        runs.back().program = PROGRAM;
    }
    machine.floppy = make_floppy(session, 360, files);
    const std::vector<DosResult> results = run_in_freedos(session, machine, runs);
    for (std::size_t i = 0; i < cases.size(); ++i)
        expect_append_option(cases[i], results[i], from_floppy(machine.floppy, files[i].first));
    fs::remove(machine.floppy);
}

// Too little memory on a real DOS kernel, which halted on a corrupted
// memory chain when the start-up cleared its BSS past the block it was
// given: WIB.COM refuses at once and FreeDOS runs the rest of the batch.
TEST_F(FreeDos, TooLittleMemoryIsRefusedAndTheBatchGoesOn)
{
    play_low_memory(boot);
}

// The processor check on FreeDOS (QEMU has no processor older than the 486).
TEST_F(FreeDos, OlderThanA386IsRefused)
{
    play_processor_check(boot);
}
