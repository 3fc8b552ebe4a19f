// The real binary under real faults: full media, signals, concurrent
// appenders, files past 4 GiB, hostile names and closed standard handles.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "common/dos_text.h"
#include "common/proc_state.h"
#include "run_wib.h"
#include "shared_cases.h"

namespace {

constexpr char EOF_MARK = '\x1A';
constexpr std::int64_t FOUR_GIB = std::int64_t{1} << 32;

std::int64_t file_size(const std::string &path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? static_cast<std::int64_t>(info.st_size) : -1;
}

// A small tmpfs, mounted for one test and always unmounted afterwards.
struct SmallMedium {
    explicit SmallMedium(const std::string &at, const char *size) : path(at)
    {
        mkdir(path.c_str(), 0755);
        mounted = mount("tmpfs", path.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, size) == 0;
        if (!mounted)
            why = std::strerror(errno);
    }
    ~SmallMedium()
    {
        if (mounted)
            umount2(path.c_str(), MNT_DETACH);
    }
    SmallMedium(const SmallMedium &) = delete;
    SmallMedium &operator=(const SmallMedium &) = delete;
    std::int64_t capacity() const
    {
        struct statvfs info;
        return statvfs(path.c_str(), &info) == 0 ? static_cast<std::int64_t>(info.f_blocks * info.f_frsize) : -1;
    }
    std::string path;
    bool mounted = false;
    std::string why;
};

// --- Full media ---------------------------------------------------------

TEST(FullMedium, TmpfsFillsToItsSizeThenMessageAndStatus0OldTextKept)
{
    for (const FullMediumCase &c : full_medium_cases()) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        SmallMedium medium(dir.path("medium"), "size=64k");
        if (!medium.mounted)
            GTEST_SKIP() << "mounting a tmpfs was refused (" << medium.why << "); needs root";
        const std::string file = medium.path + "/log.txt";
        write_file(file, c.old_text);
        const WibRun run = run_wib({.args = log_args(c.append, file), .input = full_medium_input()});
        EXPECT_EQ(run.status, 0);
        expect_filled(c, static_cast<std::size_t>(medium.capacity()), read_file(file), run.out);
    }
}

TEST(FullMedium, DevFullAndFileSizeLimitStopWithTheMessage)
{
    struct Case {
        const char *name;
        bool dev_full;
        rlim_t limit;  // file-size limit, bytes
    };
    const Case cases[] = {
        {"dev_full_takes_nothing", true, RLIM_INFINITY},
        {"file_size_limit_mid_piece", false, 1000},
        {"file_size_limit_at_piece_end", false, 2 * 49},
    };
    const std::string input = std::string(47, 'x') + "\n" + std::string(47, 'y') + "\n" + numbered_lines("more", 100);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string file = c.dev_full ? "/dev/full" : dir.path("log.txt");
        const WibRun run = run_wib({.args = {file}, .input = input, .file_size_limit = c.limit});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.signal, 0) << "the limit is a full medium, not a signal";
        const std::size_t stored = c.dev_full ? 0 : read_file(file).size();
        if (!c.dev_full) {
            EXPECT_EQ(stored, c.limit);
            EXPECT_EQ(read_file(file), dos(input).substr(0, stored));
        }
        EXPECT_EQ(run.out, out_when_full(input, stored));
    }
}

// --- Signals and interruptions ---------------------------------------------

// Waits until the process sleeps (blocked in a read): state S in its stat.
bool sleeps(int pid)
{
    for (int tries = 0; tries < 2000; ++tries) {
        if (waits_in_kernel("/proc/" + std::to_string(pid) + "/stat"))
            return true;
        usleep(1000);
    }
    return false;
}

TEST(Signals, StopAndContinueLoseAndDuplicateNothing)
{
    TempDir dir;
    const std::string input = numbered_lines("stop", 3000);
    WibProcess wib = start_wib({.args = {dir.path("log.txt")}});
    std::string out;
    constexpr std::size_t ROUNDS = 30;
    const std::size_t step = input.size() / ROUNDS + 1;
    for (std::size_t at = 0; at < input.size(); at += step) {
        out += feed_and_read(wib, input.substr(at, step));
        kill(wib.pid, SIGSTOP);
        int status;
        ASSERT_EQ(waitpid(wib.pid, &status, WUNTRACED), wib.pid);
        ASSERT_TRUE(WIFSTOPPED(status));
        kill(wib.pid, SIGCONT);
    }
    const WibRun run = finish_wib(wib, out);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, dos(input));
    EXPECT_EQ(read_file(dir.path("log.txt")), dos(input));
}

TEST(Signals, SignalsDuringABlockingReadLoseAndDuplicateNothing)
{
    TempDir dir;
    WibProcess wib = start_wib({.args = {dir.path("log.txt")}});
    std::string out = feed_and_read(wib, "first line\n");
    ASSERT_TRUE(read_until(wib, out, dos("first line\n").size()));
    // The default action of these is to do nothing; a stop and a continue
    // come in the middle of the read as well.
    for (int sig : {SIGWINCH, SIGCHLD, SIGURG, SIGCONT, SIGSTOP}) {
        if (!sleeps(wib.pid)) {
            kill(wib.pid, SIGKILL);
            finish_wib(wib);
            FAIL() << "wib does not wait in its read";
        }
        kill(wib.pid, sig);
        if (sig == SIGSTOP) {
            int status;
            waitpid(wib.pid, &status, WUNTRACED);
            kill(wib.pid, SIGCONT);
        }
    }
    out += feed_and_read(wib, "second line\n");
    const WibRun run = finish_wib(wib, out);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, dos("first line\nsecond line\n"));
    EXPECT_EQ(read_file(dir.path("log.txt")), dos("first line\nsecond line\n"));
}

#if defined(__x86_64__)
// A signal that a handler catches ends a blocking call with EINTR. The test
// plays that part at every kind of call, where no signal could be timed to
// land: it traces wib and answers calls with EINTR without letting the
// system carry them out.
struct Interruptions {
    int reads = 0;   // of standard input: reads, and the peeks and takes of the read-ahead
    int writes = 0;  // to standard output and the file
    int commits = 0;
    int cuts = 0;  // size changes
};

// Runs the traced wib to its end; gives its exit status, or -1.
int trace_interrupting(int pid, Interruptions &made)
{
    int seen_reads = 0, seen_writes = 0;
    bool skip_this_call = false;
    for (;;) {
        int status;
        if (waitpid(pid, &status, 0) < 0)
            return -1;
        if (WIFEXITED(status))
            return WEXITSTATUS(status);
        if (WIFSIGNALED(status))
            return -1;
        int pass_signal = 0;
        if (WSTOPSIG(status) == (SIGTRAP | 0x80)) {
            __ptrace_syscall_info info{};
            ptrace(PTRACE_GET_SYSCALL_INFO, pid, sizeof info, &info);
            struct user_regs_struct regs;
            ptrace(PTRACE_GETREGS, pid, nullptr, &regs);
            if (info.op == PTRACE_SYSCALL_INFO_ENTRY) {
                const auto nr = static_cast<long>(info.entry.nr);
                const auto fd = static_cast<long>(info.entry.args[0]);
                const bool from_input = (nr == SYS_read || nr == SYS_tee || nr == SYS_splice) && fd == 0;
                skip_this_call = (from_input && seen_reads++ % 2 == 0 && ++made.reads) ||
                                 (nr == SYS_write && fd != 2 && seen_writes++ % 2 == 0 && ++made.writes) ||
                                 (nr == SYS_fsync && made.commits++ == 0) || (nr == SYS_ftruncate && made.cuts++ == 0);
                if (skip_this_call) {
                    regs.orig_rax = static_cast<unsigned long long>(-1);  // no such call: the system does nothing
                    ptrace(PTRACE_SETREGS, pid, nullptr, &regs);
                }
            } else if (info.op == PTRACE_SYSCALL_INFO_EXIT && skip_this_call) {
                regs.rax = static_cast<unsigned long long>(-EINTR);
                ptrace(PTRACE_SETREGS, pid, nullptr, &regs);
                skip_this_call = false;
            }
        } else if (status >> 16 == 0) {
            pass_signal = WSTOPSIG(status);  // a real signal for wib
        }
        ptrace(PTRACE_SYSCALL, pid, nullptr, pass_signal);
    }
}

TEST(Signals, InterruptedCallsAreRetriedLosingAndDuplicatingNothing)
{
    TempDir dir;
    const std::string input = numbered_lines("eintr", 60);
    write_file(dir.path("log.txt"), "old\r\n\x1A\x1A");
    // Traced from before its start: the cut of the end marks comes first.
    WibProcess wib =
        start_wib({.args = {"-a", dir.path("log.txt")}, .output_path = dir.path("out.txt"), .stopped = true});
    if (ptrace(PTRACE_SEIZE, wib.pid, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL) != 0) {
        const int why = errno;
        kill(wib.pid, SIGKILL);
        finish_wib(wib);
        GTEST_SKIP() << "tracing is refused here: " << std::strerror(why);
    }
    ptrace(PTRACE_INTERRUPT, wib.pid, nullptr, nullptr);
    kill(wib.pid, SIGCONT);
    feed_and_read(wib, input);
    close(wib.input);
    wib.input = -1;
    Interruptions made;
    const int status = trace_interrupting(wib.pid, made);
    if (made.reads + made.writes == 0)
        GTEST_SKIP() << "this system does not tell system-call stops apart";
    EXPECT_EQ(status, 0);
    EXPECT_GT(made.reads, 0);
    EXPECT_GT(made.writes, 0);
    EXPECT_GT(made.commits, 0);
    EXPECT_GT(made.cuts, 0);
    EXPECT_EQ(read_file(dir.path("out.txt")), dos(input));
    EXPECT_EQ(read_file(dir.path("log.txt")), "old\r\n" + dos(input));
}
#endif

TEST(Signals, TermOrIntMidCopyLeaveEveryPieceInBothButTheCutWrite)
{
    const std::string input = numbered_lines("kill", 20000);
    for (int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(sig));
        TempDir dir;
        WibProcess wib = start_wib({.args = {dir.path("log.txt")}});
        // Feed a good part, so that plenty is still waiting in the pipe.
        std::string out = feed_and_read(wib, input.substr(0, input.size() / 2));
        kill(wib.pid, sig);
        const WibRun run = finish_wib(wib, out);
        EXPECT_EQ(run.signal, sig);
        const std::string file = read_file(dir.path("log.txt"));
        const std::string converted = dos(input);
        ASSERT_GT(run.out.size(), 0u);
        EXPECT_EQ(run.out, converted.substr(0, run.out.size()));
        EXPECT_EQ(file, converted.substr(0, file.size()));
        // Every piece read reaches both; only a write to standard output that
        // had to wait when the signal came may be cut, and the piece still
        // reaches the file. The last piece may lack its LF: the signal came
        // before the rest of its line.
        ASSERT_LE(run.out.size(), file.size()) << "standard output has a piece that the file lacks";
        const std::string cut = file.substr(run.out.size());
        EXPECT_LE(std::count(cut.begin(), cut.end(), '\n'), 1) << "more than one piece is cut";
    }
}

// --- Large files ----------------------------------------------------------

TEST(LargeFile, AppendCutsTheMarkRunPast4GiBAndAppendsAfterTheOldText)
{
    struct Case {
        const char *name;
        std::int64_t run_start;  // offset of the first mark
        std::size_t marks;
    };
    const Case cases[] = {
        {"run_past_4_gib", FOUR_GIB + 5000, 700},
        {"run_across_4_gib", FOUR_GIB - 300, 1000},
        {"run_past_2_gib", (FOUR_GIB / 2) + 17, 3},
    };
    const std::string old_end = "old end\r\n";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string file = dir.path("big.log");
        const int fd = open(file.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        const std::string tail = old_end + std::string(c.marks, EOF_MARK);
        const std::int64_t tail_at = c.run_start - static_cast<std::int64_t>(old_end.size());
        const bool written = pwrite(fd, tail.data(), tail.size(), tail_at) == static_cast<ssize_t>(tail.size());
        struct stat info;
        fstat(fd, &info);
        close(fd);
        ASSERT_TRUE(written) << std::strerror(errno);
        if (static_cast<std::int64_t>(info.st_blocks) * 512 > (std::int64_t{1} << 24))
            GTEST_SKIP() << "the file system here does not keep sparse files";

        const WibRun run = run_wib({.args = {"-a", file}, .input = "new line\n"});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(file_size(file), c.run_start + 10) << "the run is cut at its first mark";
        std::string end(old_end.size() + 10, '\0');
        const int check = open(file.c_str(), O_RDONLY);
        ASSERT_EQ(pread(check, end.data(), end.size(), tail_at), static_cast<ssize_t>(end.size()));
        char first = 1;
        EXPECT_EQ(pread(check, &first, 1, 0), 1);
        close(check);
        EXPECT_EQ(end, old_end + "new line\r\n") << "the appended text follows the old text";
        EXPECT_EQ(first, '\0') << "the start of the file is untouched";
    }
}

// --- End marks that cannot be cut --------------------------------------------

// An append-only file (chattr +a), set for one test and always cleared
// afterwards, so that the file can be removed.
struct AppendOnly {
    explicit AppendOnly(const std::string &file) : path(file)
    {
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        int flags = 0;
        if (fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            flags |= FS_APPEND_FL;
            set = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        if (!set)
            why = std::strerror(errno);
        if (fd >= 0)
            close(fd);
    }
    ~AppendOnly()
    {
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        int flags = 0;
        if (set && fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            flags &= ~FS_APPEND_FL;
            ioctl(fd, FS_IOC_SETFLAGS, &flags);
        }
        if (fd >= 0)
            close(fd);
    }
    AppendOnly(const AppendOnly &) = delete;
    AppendOnly &operator=(const AppendOnly &) = delete;
    std::string path;
    bool set = false;
    std::string why;
};

const std::string MARKED = "old\r\n\x1A\x1A";
const std::string UNMARKED = "old\r\n";

// One `wib -a` of "new" onto the file: with status 0 the copy follows the
// old text; with status 1 the open failed, nothing was copied, and the file
// is as it was.
void expect_append(const std::string &file, const std::string &before, long refused_call, int status)
{
    const WibRun run = run_wib({.args = {"-a", file}, .input = "new\n", .refused_call = refused_call});
    EXPECT_EQ(run.status, status);
    if (status == 0) {
        EXPECT_EQ(run.out, "new\r\n");
        EXPECT_EQ(read_file(file), before + "new\r\n");
    } else {
        EXPECT_EQ(run.out, open_failure_message(file)) << "nothing copied";
        EXPECT_EQ(read_file(file), before);
    }
}

// Marks left at the end of the file would hide the appended text from every
// DOS reader, so where the cut is refused the open fails before any input is
// read and the file is left as it was. Without marks there is nothing to
// cut, and the copy goes on as ever.
TEST(AppendFaults, AnAppendOnlyFileWithMarksFailsTheOpen)
{
    for (const std::string &before : {MARKED, UNMARKED}) {
        SCOPED_TRACE(before == MARKED ? "with marks" : "without marks");
        TempDir dir;
        const std::string file = dir.path("log.txt");
        write_file(file, before);
        const AppendOnly flag(file);
        if (!flag.set)
            GTEST_SKIP() << "this file system or user cannot make a file append-only (chattr +a): " << flag.why;
        expect_append(file, before, -1, before == MARKED ? 1 : 0);
    }
}

// The same where the system refuses the cut itself or the move to the end
// of the file, which leaves the marks unknown.
TEST(AppendFaults, ARefusedCutOrMoveFailsTheOpen)
{
    struct Case {
        const char *name;
        long refused_call;
        std::string before;
        int status;
    };
    const Case cases[] = {
        {"cut_refused", SYS_ftruncate, MARKED, 1},
        {"cut_refused_without_marks", SYS_ftruncate, UNMARKED, 0},
        {"move_refused", SYS_lseek, MARKED, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string file = dir.path("log.txt");
        write_file(file, c.before);
        expect_append(file, c.before, c.refused_call, c.status);
    }
}

// --- Hostile arguments and handles -------------------------------------------

TEST(HostileNames, OpenFailureMessagePrintsTheNameAsGivenNeverAsAFormat)
{
    const std::vector<std::string> names = {
        "",
        std::string(5000, 'n'),
        "missing/with space",
        "missing/line\nbreak",
        "missing/%s%s%s%n%n%d",
        "missing/ctl\x01\x07\x1b[2J\x7f\t\r\x1A\xff",
    };
    for (const std::string &name : names) {
        SCOPED_TRACE(name.substr(0, 30));
        TempDir dir;
        const WibRun run = run_wib({.args = {name}, .input = "never read\n", .cwd = dir.root});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, open_failure_message(name));
        EXPECT_TRUE(entries(dir.root).empty()) << "nothing is created";
    }
}

TEST(HostileNames, FileIsCreatedWithExactlyTheNameGiven)
{
    const std::vector<std::string> names = {
        "with space", " leading and trailing ", "line\nbreak", "%s%n%x%%", "ctl\x01\x1b\x7f\t\r\xff", "-",
        "-x",         std::string(255, 'L'),
    };
    for (const std::string &name : names) {
        SCOPED_TRACE(name.substr(0, 30));
        TempDir dir;
        const WibRun run = run_wib({.args = {name}, .input = "text\n", .cwd = dir.root});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, "text\r\n");
        EXPECT_EQ(entries(dir.root), std::vector<std::string>{name});
        EXPECT_EQ(read_file(dir.path(name)), "text\r\n");
    }
}

TEST(HostileNames, SymlinkToADirectoryIsRefusedAndLeftAlone)
{
    for (bool append : {false, true}) {
        SCOPED_TRACE(append ? "append" : "replace");
        TempDir dir;
        mkdir(dir.path("target").c_str(), 0755);
        write_file(dir.path("target/inside"), "keep");
        ASSERT_EQ(symlink(dir.path("target").c_str(), dir.path("link").c_str()), 0);
        std::vector<std::string> args{dir.path("link")};
        if (append)
            args.insert(args.begin(), "-a");
        const WibRun run = run_wib({.args = args, .input = "text\n"});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, open_failure_message(dir.path("link")));
        struct stat info;
        ASSERT_EQ(lstat(dir.path("link").c_str(), &info), 0);
        EXPECT_TRUE(S_ISLNK(info.st_mode));
        EXPECT_EQ(entries(dir.path("target")), std::vector<std::string>{"inside"});
        EXPECT_EQ(read_file(dir.path("target/inside")), "keep");
    }
}

TEST(HostileArguments, TenThousandFurtherArgumentsAreIgnored)
{
    for (bool append : {false, true}) {
        SCOPED_TRACE(append ? "append" : "replace");
        TempDir dir;
        std::vector<std::string> args = log_args(append, "log.txt");
        for (int i = 0; i < 10000; ++i)
            args.push_back(i % 2 == 0 ? "-a" : "other" + std::to_string(i));
        const WibRun run = run_wib({.args = args, .input = "text\n", .cwd = dir.root});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, "text\r\n");
        EXPECT_EQ(entries(dir.root), std::vector<std::string>{"log.txt"});
        EXPECT_EQ(read_file(dir.path("log.txt")), "text\r\n");
    }
}

}  // namespace
