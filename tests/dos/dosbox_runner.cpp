/*
 * Turns a list of DOS command lines into one batch file, plays it in a headless DOSBox whose drive
 * C: is a temporary host folder, and reads the outcome back from files. A run's index in the list
 * ties the steps together: it names the run's folder, input and output, and picks its line in the
 * shared status file. So the batch is written, played and read back in that order, with the same
 * session and list throughout. The comparison at the end doubles each run, one per program, and
 * checks the results in pairs.
 */
#include "dos/dosbox_runner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/wait.h>

namespace fs = std::filesystem;

namespace {

constexpr char FOLDER_TOKEN[] = "@\\";
constexpr char STATUS_FILE[] = "EL.TXT";
constexpr char BATCH_FILE[] = "RUN.BAT";
constexpr char PAIR_FILE[] = "PAIR.BAT";  // a run with REST.COM after it, in the run's folder
constexpr char REST_FILE[] = "REST.TXT";

std::string upper(std::string text)
{
    // toupper is undefined for a negative value, which a plain char above 127 can be, hence the
    // cast.
    for (char &c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// The file of the program under test on this machine.
std::string program_file()
{
    // An empty variable counts as unset.
    const char *named = std::getenv("WIB_DOS_PROGRAM");
    return named != nullptr && *named != '\0' ? named : WIB_DOS_COM;
}

// Pads the index to three digits: ("I", 7, ".TXT") gives I007.TXT. dos_batch and dos_results must
// build the same names from the same index.
std::string numbered(const char *prefix, std::size_t index, const char *suffix = "")
{
    char name[48];
    std::snprintf(name, sizeof name, "%s%03zu%s", prefix, index, suffix);
    return name;
}

// A batch file reads % as the start of a variable.
std::string batch_escaped(const std::string &text)
{
    std::string out;
    for (char c : text) {
        if (c == '%')
            out += '%';
        out += c;
    }
    return out;
}

}  // namespace

std::string quoted(const std::string &text)
{
    // A single quote cannot stand inside single quotes, so the text is closed, an escaped quote
    // added and the text reopened: it's becomes 'it'\''s'.
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

DosSession::DosSession()
{
    std::string pattern = (fs::temp_directory_path() / "wib-dos-XXXXXX").string();
    // mkdtemp writes the name it chose over the six X in place, so the pattern must be a writable
    // string.
    const char *made = mkdtemp(pattern.data());
    if (made == nullptr)
        std::abort();
    root = made;
    // The program under test in WIB.COM's place: a run that still asks for
    // WIB.COM fails rather than test the other program.
    fs::copy_file(program_file(), root / program_under_test());
    // The helpers keep their host file names, and dos_batch calls CLOSE.COM and REST.COM by those
    // literal names.
    for (const char *program : {WIB_DOS_ONE_BYTE, WIB_DOS_FLOOR, WIB_DOS_TICKS, WIB_DOS_KEYS, WIB_DOS_CTRL_C,
                                WIB_DOS_DISK_ERROR, WIB_DOS_REST, WIB_DOS_CLOSE, WIB_DOS_LOW, WIB_DOS_CPU})
        fs::copy_file(program, root / fs::path(program).filename());
}

DosSession::~DosSession()
{
    // The overload with an error code does not throw for a failed removal; an exception leaving a
    // destructor would end the process.
    std::error_code ignored;
    fs::remove_all(root, ignored);
}

// Worked out once, on the first call. A host file named tool.exe gives WIB.EXE.
const std::string &program_under_test()
{
    // WIB and the file's extension: a DOS name, whatever the file is called here.
    static const std::string name = "WIB" + upper(fs::path(program_file()).extension().string());
    return name;
}

fs::path folder_of(const DosSession &session, std::size_t index)
{
    const fs::path folder = session.root / numbered("R", index);
    // A folder that exists is left as it is, so a test can put files in it before dos_batch asks
    // for the same folder again.
    fs::create_directories(folder);
    return folder;
}

fs::path find_blind(const fs::path &folder, const std::string &name)
{
    // With an error code, a missing folder gives an empty listing instead of an exception, and the
    // joined path is returned.
    std::error_code error;
    for (const auto &entry : fs::directory_iterator(folder, error))
        if (upper(entry.path().filename().string()) == upper(name))
            return entry.path();
    return folder / name;
}

std::string read_bytes(const fs::path &path)
{
    // A file that cannot be opened reads as an empty string, the same as an empty file.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void write_bytes(const fs::path &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::vector<std::string> names_in(const fs::path &folder)
{
    std::vector<std::string> names;
    std::error_code error;
    for (const auto &entry : fs::directory_iterator(folder, error))
        names.push_back(entry.path().filename().string());
    // Directory order is unspecified; sorting lets two folders be compared element by element.
    std::sort(names.begin(), names.end());
    return names;
}

int run_host(const std::string &command)
{
    const int status = std::system(command.c_str());
    // -1 lies outside the 0 to 255 of a real exit status, so it marks a command that did not exit
    // normally.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Run 0 with the argument @\A.TXT and no other settings gives C:\WIB.COM C:\R000\A.TXT <
// C:\I000.TXT > C:\O000.TXT when WIB.COM is under test.
std::string dos_batch(DosSession &session, const std::vector<DosRun> &runs)
{
    std::string batch = "@echo off\r\n";
    for (const std::string &line : session.before_runs)
        batch += line + "\r\n";
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const DosRun &run = runs[i];
        const std::string folder = numbered("R", i);
        folder_of(session, i);
        std::string line = "C:\\" + run.program;
        if (run.closed_handle >= 0)
            line = "C:\\CLOSE.COM " + std::to_string(run.closed_handle) + " " + line;
        for (const std::string &arg : run.args) {
            const std::string token = FOLDER_TOKEN;
            line += ' ';
            line += arg.compare(0, token.size(), token) == 0 ? "C:\\" + folder + "\\" + arg.substr(token.size()) : arg;
        }
        // The shell line replaces what was built above, arguments and CLOSE.COM included, and gets
        // no input redirection; the output redirection is still added.
        if (!run.command_line.empty()) {
            line = run.command_line;
        } else if (run.input_device.empty()) {
            // Written even when the input is empty, since the redirection needs a file to open.
            write_bytes(session.root / numbered("I", i, ".TXT"), run.input);
            line += " < C:\\" + numbered("I", i, ".TXT");
        } else {
            line += " < " + run.input_device;
        }
        const std::string output = !run.output_device.empty() ? " > " + run.output_device
                                   : run.output_in_folder     ? " > C:\\" + folder + "\\OUT.TXT"
                                                              : " > C:\\" + numbered("O", i, ".TXT");
        // A redirection is opened even where the if is false: only >> keeps
        // what the file held.
        const std::string status = std::string("if errorlevel 1 echo 1>> C:\\") + STATUS_FILE + "\r\n" +
                                   "if not errorlevel 1 echo 0>> C:\\" + STATUS_FILE + "\r\n";
        // cd does not change the drive: C: must be current before the batch starts.
        batch += "cd \\" + folder + "\r\n";
        if (!run.before.empty())
            batch += run.before + "\r\n";
        if (!run.rest_after) {
            // A line of the shell's own is given as it is meant, % and all.
            batch += (run.command_line.empty() ? batch_escaped(line) : line) + output + "\r\n" + status;
            continue;
        }
        // A shell of its own (COMSPEC names it on every DOS) with standard
        // input redirected: the program and REST.COM after it read the one
        // open file, each from where the other left it.
        const std::size_t redirection = line.rfind(" < ");
        const std::string pair = "C:\\" + folder + "\\" + PAIR_FILE;
        // The status lines stand before REST.COM, which would otherwise replace the errorlevel
        // they test.
        write_bytes(folder_of(session, i) / PAIR_FILE,
                    "@echo off\r\n" + batch_escaped(line.substr(0, redirection) + output) + "\r\n" + status +
                        "C:\\REST.COM > C:\\" + folder + "\\" + REST_FILE + "\r\n");
        // Not escaped, because here the shell has to expand COMSPEC.
        batch += "%COMSPEC% /c " + pair + line.substr(redirection) + "\r\n";
    }
    return batch;
}

std::vector<DosResult> dos_results(DosSession &session, const std::vector<DosRun> &runs)
{
    std::vector<DosResult> results(runs.size());
    std::istringstream statuses(read_bytes(find_blind(session.root, STATUS_FILE)));
    std::string line;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        DosResult &result = results[i];
        result.folder = find_blind(session.root, numbered("R", i));
        // One of the two status lines echoes for each run, so line i belongs to run i. "if
        // errorlevel 1" holds for 1 and above, so an exit code of 3 reads as 1. Where the batch
        // stopped early there is no line, and the status stays -1.
        if (std::getline(statuses, line) && !line.empty())
            result.status = line[0] - '0';
        const fs::path out = runs[i].output_in_folder ? find_blind(result.folder, "OUT.TXT")
                                                      : find_blind(session.root, numbered("O", i, ".TXT"));
        if (runs[i].output_device.empty())
            result.out = read_bytes(out);
        // OUT.TXT comes from the redirection, so it is taken away to leave the folder with the
        // program's own files.
        if (runs[i].output_in_folder)
            fs::remove(out);
        if (runs[i].rest_after) {
            result.rest = read_bytes(find_blind(result.folder, REST_FILE));
            // Both files belong to the runner. PAIR.BAT names the program and its folder, so
            // leaving it would make compared folders differ.
            fs::remove(find_blind(result.folder, REST_FILE));
            fs::remove(find_blind(result.folder, PAIR_FILE));
        }
    }
    return results;
}

std::vector<DosResult> run_in_dosbox(DosSession &session, const std::vector<DosRun> &runs)
{
    // exit closes DOSBox's shell and so DOSBox; without it the session would last until the
    // timeout.
    const std::string batch = dos_batch(session, runs) + "exit\r\n";
    write_bytes(session.root / BATCH_FILE, batch);

    std::string config;
    for (const std::string &line : session.extra_config)
        config += line + "\n";
    // The conf file, like the home folder and the log, lies beside the root and not in it, so DOS
    // does not see it on C:.
    write_bytes(session.root.parent_path() / (session.root.filename().string() + ".conf"), config);

    // HOME is a scratch folder, so that DOSBox writes no conf file of its
    // own where it would be read the next time.
    const fs::path home = session.root.string() + ".home";
    fs::create_directories(home);
    // The dummy drivers do without a screen and sound. timeout first asks DOSBox to end, then
    // kills it five seconds later if it is still there.
    std::string command = "cd " + quoted(session.root.string()) + " && HOME=" + quoted(home.string()) +
                          " SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout -k 5 " +
                          std::to_string(session.timeout_seconds) + " dosbox -conf " + quoted(WIB_DOSBOX_CONF) +
                          " -conf " + quoted(session.root.string() + ".conf") + " -c " +
                          quoted("mount c " + session.root.string());
    // The -c commands run in order: extra drives must be mounted before the batch, which ends the
    // session.
    for (const std::string &extra : session.extra_commands)
        command += " -c " + quoted(extra);
    command += " -c 'c:' -c 'C:\\" + std::string(BATCH_FILE) + "' > " + quoted(session.root.string() + ".log") +
               " 2>&1";
    const int dosbox_status = run_host(command);
    // A failed expectation does not return, so the runs finished before a timeout are still read
    // back.
    EXPECT_EQ(dosbox_status, 0) << "DOSBox did not end by itself (124: it was killed after " << session.timeout_seconds
                                << " s)";
    fs::remove_all(home);
    fs::remove(session.root.string() + ".conf");
    fs::remove(session.root.string() + ".log");
    return dos_results(session, runs);
}

namespace {

// Every file of the folder and its bytes.
std::vector<std::pair<std::string, std::string>> contents_of(const fs::path &folder)
{
    std::vector<std::pair<std::string, std::string>> files;
    for (const std::string &name : names_in(folder))
        files.emplace_back(name, read_bytes(folder / name));
    return files;
}

}  // namespace

void expect_same_as_one_byte_build(const std::vector<DosRun> &runs,
                                   const std::function<void(std::size_t, const fs::path &)> &prepare)
{
    DosSession session;
    std::vector<DosRun> both;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        // Run i becomes entries 2i and 2i+1: run 1 plays in R002 and R003.
        for (const std::string &program : {program_under_test(), std::string("WIB1.COM")}) {
            DosRun run = runs[i];
            run.program = program;
            run.rest_after = true;
            // both.size() is the index the new entry is about to get. prepare is called once per
            // program and must put the same files in each time.
            prepare(i, folder_of(session, both.size()));
            both.push_back(run);
        }
    }
    const std::vector<DosResult> results = run_in_dosbox(session, both);
    for (std::size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE(runs[i].name);
        const DosResult &wib = results[2 * i];
        const DosResult &one_byte = results[2 * i + 1];
        // Without this check, two runs that were never reached would agree, both at -1 with no
        // output.
        EXPECT_NE(wib.status, -1) << "the run ended";
        EXPECT_EQ(wib.status, one_byte.status);
        EXPECT_EQ(wib.out, one_byte.out);
        EXPECT_EQ(contents_of(wib.folder), contents_of(one_byte.folder));
        EXPECT_EQ(wib.rest, one_byte.rest) << "the position left in standard input's file";
    }
}
