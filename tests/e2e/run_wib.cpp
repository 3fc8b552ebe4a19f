#include "run_wib.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <ftw.h>
#include <grp.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int FIRST_OWN_HANDLE = 3;  // 0, 1 and 2 are the child's standard handles
constexpr mode_t EXECUTABLE_BY_ALL = 0755;
constexpr int ECHO_TIMEOUT_MS = 20000;  // echo_lines: how long one line may take to come out
constexpr int PAUSE_LOOK_MS = 5;        // how often a paused run looks whether the child waits
constexpr int PAUSE_LOOKS = 2000;       // after this many looks the interruption comes all the same

[[noreturn]] void child_fail(const char *what)
{
    dprintf(2, "run_wib child: %s: %s\n", what, std::strerror(errno));
    _exit(127);
}

bool drop_privileges(unsigned uid)
{
    return setgroups(0, nullptr) == 0 && setgid(uid) == 0 && setuid(uid) == 0;
}

// From here on the system refuses the call with ENOSYS, in this process and
// what it runs.
void refuse_call(long number)
{
    struct sock_filter program[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, static_cast<unsigned>(offsetof(struct seccomp_data, nr))),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(number), 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    struct sock_fprog filter = {static_cast<unsigned short>(std::size(program)), program};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) != 0)
        child_fail("seccomp");
}

void child_start(const WibSetup &setup, int in_fd, int out_fd)
{
    // The child starts with the dispositions a shell gives: nothing ignored.
    signal(SIGPIPE, SIG_DFL);
    signal(SIGXFSZ, SIG_DFL);
    // When the tests run without standard input (as in CI), one of our own
    // handles may be 0, 1 or 2; lift both above them first, so that setting
    // up one standard handle cannot replace the other's source.
    if (in_fd >= 0 && (in_fd = fcntl(in_fd, F_DUPFD, FIRST_OWN_HANDLE)) < 0)
        child_fail("dup stdin");
    if ((out_fd = fcntl(out_fd, F_DUPFD, FIRST_OWN_HANDLE)) < 0)
        child_fail("dup stdout");
    if (in_fd >= 0) {
        if (dup2(in_fd, 0) < 0)
            child_fail("dup2 stdin");
    } else {
        close(0);
    }
    // A test may have blocked or ignored what it sends to the child.
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    if (setup.ignored_signal != 0)
        signal(setup.ignored_signal, SIG_IGN);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (setup.close_stdout) {
        close(1);
    } else if (dup2(out_fd, 1) < 0) {
        child_fail("dup2 stdout");
    }
    if (setup.close_stderr)
        close(2);
    closefrom(FIRST_OWN_HANDLE);
    if (!setup.cwd.empty() && chdir(setup.cwd.c_str()) != 0)
        child_fail("chdir");
    if (setup.file_size_limit != RLIM_INFINITY) {
        struct rlimit limit = {setup.file_size_limit, setup.file_size_limit};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
            child_fail("setrlimit");
    }
    if (setup.unprivileged_uid != 0 && !drop_privileges(setup.unprivileged_uid))
        child_fail("drop privileges");
    const char *binary = setup.binary.empty() ? WIB_BINARY : setup.binary.c_str();
    if (setup.stopped)
        raise(SIGSTOP);
    if (setup.refused_call >= 0)
        refuse_call(setup.refused_call);
    exec_wib(binary, setup.args);
    child_fail("execv");
}

// Waits for the child and records how it ended.
void wait_for(pid_t pid, WibRun &run)
{
    int status;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            throw std::runtime_error("waitpid");
    if (WIFEXITED(status))
        run.status = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        run.signal = WTERMSIG(status);
}

// Whether the child sleeps, and its output pipe holds what it held at the
// last look: then it waits on that pipe, or on its input.
bool child_waits(pid_t pid, int output, int *last_queued)
{
    int queued = 0;
    ioctl(output, FIONREAD, &queued);
    const bool still = queued == *last_queued;
    *last_queued = queued;
    const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t name_end = stat.rfind(')');  // the state follows the command's name
    return still && name_end != std::string::npos && name_end + 2 < stat.size() && stat[name_end + 2] == 'S';
}

// Takes up to size bytes that the handle has now, without waiting for more.
std::string take_now(int handle, std::size_t size)
{
    std::string taken;
    char buffer[65536];
    while (taken.size() < size) {
        struct pollfd ready = {handle, POLLIN, 0};
        if (poll(&ready, 1, 0) <= 0)
            break;
        const ssize_t got = read(handle, buffer, std::min(sizeof buffer, size - taken.size()));
        if (got <= 0)
            break;
        taken.append(buffer, static_cast<std::size_t>(got));
    }
    return taken;
}

}  // namespace

WibRun run_wib(const WibSetup &setup)
{
    signal(SIGPIPE, SIG_IGN);  // the test's own writes to a child that stopped reading
    int in_pipe[2] = {-1, -1};
    int out_pipe[2];
    int in_fd = -1;
    if (setup.output_path.empty()) {
        if (pipe2(out_pipe, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe");
    } else {
        out_pipe[0] = -1;
        out_pipe[1] = open(setup.output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (out_pipe[1] < 0)
            throw std::runtime_error("open " + setup.output_path);
    }
    std::string input_file;
    switch (setup.input_kind) {
    case InputKind::PIPE:
        if (pipe2(in_pipe, O_CLOEXEC | (setup.packet_pipe ? O_DIRECT : 0)) != 0)
            throw std::runtime_error("pipe");
        // A blocking write of a large input would wait for the child, which
        // may itself wait for us to read its output.
        if (fcntl(in_pipe[1], F_SETFL, fcntl(in_pipe[1], F_GETFL) | O_NONBLOCK) != 0)
            throw std::runtime_error("fcntl");
        in_fd = in_pipe[0];
        break;
    case InputKind::SOCKET:
    case InputKind::DATAGRAM:
    case InputKind::SEQPACKET: {
        const int type = setup.input_kind == InputKind::SOCKET     ? SOCK_STREAM
                         : setup.input_kind == InputKind::DATAGRAM ? SOCK_DGRAM
                                                                   : SOCK_SEQPACKET;
        if (socketpair(AF_UNIX, type | SOCK_CLOEXEC, 0, in_pipe) != 0)
            throw std::runtime_error("socketpair");
        in_fd = in_pipe[0];
        break;
    }
    case InputKind::FILE: {
        char name[] = "/tmp/wib-input-XXXXXX";
        in_fd = mkostemp(name, O_CLOEXEC);
        if (in_fd < 0)
            throw std::runtime_error("mkostemp");
        input_file = name;
        write_file(input_file, setup.input);
        break;
    }
    case InputKind::PATH:
        in_fd = open(setup.input_path.c_str(), O_RDONLY | O_CLOEXEC);
        if (in_fd < 0)
            throw std::runtime_error("open " + setup.input_path);
        break;
    case InputKind::CLOSED: break;
    }

    // As some parents leave them: the child's own ends only.
    if (setup.nonblocking_input && in_fd >= 0 && fcntl(in_fd, F_SETFL, fcntl(in_fd, F_GETFL) | O_NONBLOCK) != 0)
        throw std::runtime_error("fcntl");
    if (setup.nonblocking_output && fcntl(out_pipe[1], F_SETFL, fcntl(out_pipe[1], F_GETFL) | O_NONBLOCK) != 0)
        throw std::runtime_error("fcntl");

    const pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork");
    if (pid == 0)
        child_start(setup, in_fd, out_pipe[1]);

    close(out_pipe[1]);
    const bool messages = setup.input_kind == InputKind::DATAGRAM || setup.input_kind == InputKind::SEQPACKET;
    const bool streamed = in_pipe[0] >= 0;  // a pipe or a socket that the test feeds
    const bool keep_rest = setup.keep_rest && (streamed || setup.input_kind == InputKind::FILE);
    if (!streamed && in_fd >= 0 && !keep_rest)
        close(in_fd);
    // The test never blocks in a write: a child that waits for its output to
    // be read would wait for ever, and so would one that no longer reads
    // while the test holds the reading end too.
    if (in_pipe[1] >= 0)
        fcntl(in_pipe[1], F_SETFL, fcntl(in_pipe[1], F_GETFL) | O_NONBLOCK);
    int rest_reader = -1;
    if (keep_rest)
        rest_reader = in_fd;  // a file shares its position with the child's standard input
    else if (in_pipe[0] >= 0)
        close(in_pipe[0]);
    if (!input_file.empty())
        unlink(input_file.c_str());
    // A handle that becomes readable when the child ends.
    int exit_watch = keep_rest ? static_cast<int>(syscall(SYS_pidfd_open, pid, 0)) : -1;
    if (keep_rest && exit_watch < 0)
        throw std::runtime_error("pidfd_open");

    // Feed the input and collect the output together, so that neither side
    // can block the other.
    WibRun run{"", -1, 0};
    std::size_t fed = 0;
    std::size_t lines_fed = 0;
    std::size_t lines_out = 0;
    int writer = in_pipe[1];
    int reader = out_pipe[0];
    // A datagram socket has no end of its own: an empty message stands for it.
    const auto end_input = [&] {
        if (setup.input_kind == InputKind::DATAGRAM) {
            struct pollfd room = {writer, POLLOUT, 0};
            while (send(writer, "", 0, 0) < 0 && (errno == EAGAIN || errno == EINTR))
                poll(&room, 1, -1);
        }
        close(writer);
        writer = -1;
    };
    if (writer >= 0 && setup.input.empty())
        end_input();
    const bool interrupts = setup.pause_signal != 0 || setup.steal_bytes > 0 || setup.stall_output;
    bool interrupted = false;
    int looks = 0;
    int last_queued = -1;
    while (reader >= 0 || exit_watch >= 0 || (writer >= 0 && !keep_rest)) {
        const bool echo_wait = setup.echo_lines && lines_out < lines_fed;
        const bool paused = interrupts && !interrupted && setup.read_output_bytes >= 0 &&
                            run.out.size() >= static_cast<std::size_t>(setup.read_output_bytes);
        struct pollfd fds[3];
        int n = 0;
        if (reader >= 0 && !paused)
            fds[n++] = {reader, POLLIN, 0};
        if (writer >= 0 && !echo_wait)
            fds[n++] = {writer, POLLOUT, 0};
        if (exit_watch >= 0)
            fds[n++] = {exit_watch, POLLIN, 0};
        const int ready = poll(fds, static_cast<nfds_t>(n), paused ? PAUSE_LOOK_MS : echo_wait ? ECHO_TIMEOUT_MS : -1);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            throw std::runtime_error("poll");
        }
        if (ready == 0 && paused) {
            if (!child_waits(pid, reader, &last_queued) && ++looks < PAUSE_LOOKS)
                continue;
            if (setup.pause_signal != 0)
                kill(pid, setup.pause_signal);
            if (setup.steal_bytes > 0 && rest_reader >= 0)
                run.stolen = take_now(rest_reader, setup.steal_bytes);
            interrupted = true;
            continue;
        }
        if (ready == 0) {
            // The line did not come out: wib waits for input that is not due yet.
            run.stalled = true;
            kill(pid, SIGKILL);
            if (writer >= 0)
                close(writer);
            writer = -1;
            fed = setup.input.size();
            continue;
        }
        for (int i = 0; i < n; ++i) {
            if (fds[i].revents == 0)
                continue;
            if (fds[i].fd == exit_watch) {
                close(exit_watch);
                exit_watch = -1;
            } else if (fds[i].fd == reader) {
                char buffer[65536];
                std::size_t want = sizeof buffer;
                if (setup.read_output_bytes >= 0 && !interrupted)
                    want = std::min(want, static_cast<std::size_t>(setup.read_output_bytes) - run.out.size());
                const ssize_t got = want == 0 ? 0 : read(reader, buffer, want);
                if (got > 0) {
                    run.out.append(buffer, static_cast<std::size_t>(got));
                    lines_out += static_cast<std::size_t>(std::count(buffer, buffer + got, '\n'));
                }
                if (got == 0 || (got < 0 && errno != EINTR)) {
                    close(reader);
                    reader = -1;
                }
            } else {
                std::size_t want = setup.input.size() - fed;
                if (setup.echo_lines || setup.packet_pipe || messages) {
                    const std::size_t lf = setup.input.find('\n', fed);
                    if (lf != std::string::npos)
                        want = lf + 1 - fed;
                }
                if (messages)
                    want = std::min(want, MESSAGE_SIZE);
                const ssize_t put = write(writer, setup.input.data() + fed, want);
                if (put > 0) {
                    lines_fed += static_cast<std::size_t>(
                        std::count(setup.input.data() + fed, setup.input.data() + fed + put, '\n'));
                    fed += static_cast<std::size_t>(put);
                }
                if (fed == setup.input.size() || (put < 0 && errno != EINTR && errno != EAGAIN))
                    end_input();
            }
        }
    }

    // wib has ended: what it did not take is the next reader's.
    while (rest_reader >= 0) {
        struct pollfd fds[2];
        int n = 0;
        fds[n++] = {rest_reader, POLLIN, 0};
        if (writer >= 0)
            fds[n++] = {writer, POLLOUT, 0};
        // Once all is fed, a socket of messages holds all that is left: one
        // that has none is at its end, even where its end message was taken.
        const int ready = poll(fds, static_cast<nfds_t>(n), messages && writer < 0 ? 0 : -1);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            throw std::runtime_error("poll");
        }
        if (ready == 0) {
            close(rest_reader);
            rest_reader = -1;
            break;
        }
        if (n > 1 && fds[1].revents != 0) {
            std::size_t want = setup.input.size() - fed;
            if (messages) {
                const std::size_t lf = setup.input.find('\n', fed);
                want = std::min(lf != std::string::npos ? lf + 1 - fed : want, MESSAGE_SIZE);
            }
            const ssize_t put = write(writer, setup.input.data() + fed, want);
            if (put > 0)
                fed += static_cast<std::size_t>(put);
            if (fed == setup.input.size() || (put < 0 && errno != EINTR && errno != EAGAIN))
                end_input();
        }
        if (fds[0].revents != 0) {
            static char buffer[2 * MESSAGE_SIZE];  // a whole message at once
            const ssize_t got = read(rest_reader, buffer, sizeof buffer);
            if (got > 0)
                run.rest.append(buffer, static_cast<std::size_t>(got));
            if (got == 0 || (got < 0 && errno != EINTR)) {
                close(rest_reader);
                rest_reader = -1;
            }
        }
    }
    if (writer >= 0)
        close(writer);

    wait_for(pid, run);
    if (!setup.output_path.empty())
        run.out = read_file(setup.output_path);
    return run;
}

bool can_run_as(unsigned uid)
{
    const pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork");
    if (pid == 0)
        _exit(drop_privileges(uid) ? 0 : 1);
    int status;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            throw std::runtime_error("waitpid");
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void exec_wib(const char *binary, const std::vector<std::string> &args)
{
    std::vector<char *> argv;
#ifdef WIB_EMULATOR
    argv.push_back(const_cast<char *>(WIB_EMULATOR));
#endif
    argv.push_back(const_cast<char *>(binary));
    for (const std::string &arg : args)
        argv.push_back(const_cast<char *>(arg.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
}

void copy_wib_to(const std::string &path)
{
    write_file(path, read_file(WIB_BINARY));
    if (chmod(path.c_str(), EXECUTABLE_BY_ALL) != 0)
        throw std::runtime_error("chmod " + path);
}

TempDir::TempDir()
{
    char name[] = "/tmp/wib-test-XXXXXX";
    if (mkdtemp(name) == nullptr)
        throw std::runtime_error("mkdtemp");
    root = name;
}

TempDir::~TempDir()
{
    nftw(
        root.c_str(), [](const char *path, const struct stat *, int, struct FTW *) { return remove(path); }, 16,
        FTW_DEPTH | FTW_PHYS);
}

std::string TempDir::path(const std::string &name) const
{
    return root + "/" + name;
}

std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

void write_file(const std::string &path, const std::string &content)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

bool file_exists(const std::string &path)
{
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

std::vector<std::string> entries(const std::string &directory)
{
    std::vector<std::string> names;
    DIR *dir = opendir(directory.c_str());
    if (dir == nullptr)
        return names;
    while (const dirent *entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    closedir(dir);
    return names;
}

WibProcess start_wib(const WibSetup &setup)
{
    signal(SIGPIPE, SIG_IGN);
    int in_pipe[2];
    int out_pipe[2] = {-1, -1};
    if (pipe2(in_pipe, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe");
    if (setup.output_path.empty()) {
        if (pipe2(out_pipe, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe");
    } else {
        out_pipe[1] = open(setup.output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (out_pipe[1] < 0)
            throw std::runtime_error("open " + setup.output_path);
    }
    // As in run_wib: feeding never waits for wib, which may wait for us.
    if (fcntl(in_pipe[1], F_SETFL, O_NONBLOCK) != 0)
        throw std::runtime_error("fcntl");
    const pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork");
    if (pid == 0)
        child_start(setup, in_pipe[0], out_pipe[1]);
    if (!setup.keep_rest)
        close(in_pipe[0]);
    close(out_pipe[1]);
    int status;
    if (setup.stopped && (waitpid(pid, &status, WUNTRACED) != pid || !WIFSTOPPED(status)))
        throw std::runtime_error("the child did not stop");
    return WibProcess{pid, in_pipe[1], out_pipe[0], setup.keep_rest ? in_pipe[0] : -1};
}

namespace {

// Reads what is there; false at the end of the pipe.
bool read_some(WibProcess &process, std::string &into)
{
    char buffer[65536];
    const ssize_t got = read(process.output, buffer, sizeof buffer);
    if (got > 0) {
        into.append(buffer, static_cast<std::size_t>(got));
        return true;
    }
    if (got < 0 && errno == EINTR)
        return true;
    close(process.output);
    process.output = -1;
    return false;
}

}  // namespace

std::string feed_and_read(WibProcess &process, const std::string &bytes)
{
    std::string out;
    std::size_t fed = 0;
    while (fed < bytes.size() && process.input >= 0) {
        struct pollfd fds[2] = {{process.input, POLLOUT, 0}, {process.output, POLLIN, 0}};
        const nfds_t n = process.output >= 0 ? 2 : 1;
        if (poll(fds, n, -1) < 0) {
            if (errno == EINTR)
                continue;
            throw std::runtime_error("poll");
        }
        if (n == 2 && fds[1].revents != 0)
            read_some(process, out);
        if (fds[0].revents != 0) {
            const ssize_t put = write(process.input, bytes.data() + fed, bytes.size() - fed);
            if (put > 0)
                fed += static_cast<std::size_t>(put);
            else if (put < 0 && errno != EINTR && errno != EAGAIN)
                throw std::runtime_error("write to wib");
        }
    }
    return out;
}

bool read_until(WibProcess &process, std::string &so_far, std::size_t count)
{
    while (so_far.size() < count)
        if (process.output < 0 || !read_some(process, so_far))
            return false;
    return true;
}

WibRun finish_wib(WibProcess &process, std::string out)
{
    if (process.input >= 0) {
        close(process.input);
        process.input = -1;
    }
    while (process.output >= 0 && read_some(process, out)) {
    }
    WibRun run{std::move(out), -1, 0};
    wait_for(process.pid, run);
    if (process.rest >= 0) {
        char buffer[65536];
        ssize_t got;
        while ((got = read(process.rest, buffer, sizeof buffer)) > 0 || (got < 0 && errno == EINTR))
            if (got > 0)
                run.rest.append(buffer, static_cast<std::size_t>(got));
        close(process.rest);
        process.rest = -1;
    }
    return run;
}

std::string why_appenders_cannot_share()
{
    return "";
}

std::vector<int> append_at_once(const std::string &file, const std::vector<std::string> &inputs, std::size_t chunk)
{
    std::vector<WibProcess> wibs(inputs.size());
    for (WibProcess &wib : wibs)
        wib = start_wib({.args = {"-a", file}, .output_path = "/dev/null"});
    for (std::size_t at = 0;; at += chunk) {
        bool fed = false;
        for (std::size_t i = 0; i < inputs.size(); ++i)
            if (at < inputs[i].size()) {
                feed_and_read(wibs[i], inputs[i].substr(at, chunk));
                fed = true;
            }
        if (!fed)
            break;
    }
    std::vector<int> statuses;
    for (WibProcess &wib : wibs)
        statuses.push_back(finish_wib(wib).status);
    return statuses;
}
