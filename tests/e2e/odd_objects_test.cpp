// Objects that are not what a read or an append expects: a socket that fails
// once, a FIFO to extend, and the very file that standard input reads.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/dos_text.h"
#include "run_wib.h"

namespace {

const std::string READ_FAILED = "Could not read standard input\r\n";
constexpr int WAIT_MS = 10000;  // the most that one run may take before it counts as hung

struct Ran {
    int status;  // the exit status, -1 where wib hung and was killed
    std::string out;
};

// Runs the binary with the handle as its standard input and a pipe as its
// standard output; before_wait runs once wib is started, with wib's pid.
template <typename Start>
Ran run_on(const std::string &binary, const std::vector<std::string> &args, int input, Start before_wait)
{
    int out[2];
    if (pipe(out) != 0)
        return {-1, ""};
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(input, STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        exec_wib(binary.c_str(), args);
        _exit(127);
    }
    close(out[1]);
    before_wait(pid);
    Ran ran{-1, ""};
    bool hung = false;
    for (;;) {
        struct pollfd ready = {out[0], POLLIN, 0};
        if (poll(&ready, 1, WAIT_MS) <= 0) {
            hung = true;
            break;
        }
        char chunk[4096];
        const ssize_t got = read(out[0], chunk, sizeof chunk);
        if (got <= 0)
            break;
        ran.out.append(chunk, static_cast<std::size_t>(got));
    }
    if (hung)
        kill(pid, SIGKILL);
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!hung && WIFEXITED(status))
        ran.status = WEXITSTATUS(status);
    return ran;
}

// A stream socket whose peer went with bytes of wib's own unread, so that
// the system resets it: either a pair of local sockets or a TCP connection
// closed with a zero linger. The peer sends "abc\ndef" first; wib's end is
// given back, the peer's end is closed once wib waits.
struct ResetSocket {
    int wib_end = -1;
    int peer_end = -1;
};

ResetSocket reset_socket(bool tcp)
{
    ResetSocket made;
    if (!tcp) {
        int ends[2];
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0)
            return made;
        made.wib_end = ends[1];
        made.peer_end = ends[0];
    } else {
        const int listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listener < 0 || bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
            listen(listener, 1) != 0 || getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            return made;
        made.wib_end = socket(AF_INET, SOCK_STREAM, 0);
        if (connect(made.wib_end, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
            return made;
        made.peer_end = accept(listener, nullptr, nullptr);
        close(listener);
        const linger at_once = {1, 0};
        setsockopt(made.peer_end, SOL_SOCKET, SO_LINGER, &at_once, sizeof at_once);
    }
    fcntl(made.peer_end, F_SETFD, FD_CLOEXEC);  // wib must not hold the peer's end open
    const std::string sent = "abc\ndef";
    if (write(made.peer_end, sent.data(), sent.size()) != static_cast<ssize_t>(sent.size()) ||
        write(made.wib_end, "x", 1) != 1)  // stays unread by the peer: its close resets
        made.peer_end = -1;
    return made;
}

}  // namespace

// A socket tells its error (a reset) to one call only. Where that call is
// the window's look or take, the read has failed all the same: the message
// and status 1, never the quiet end of a complete input.
TEST(OddObjects, AResetSocketIsAFailedRead)
{
    struct Case {
        const char *name;
        const char *binary;
        bool tcp;
    };
    const Case cases[] = {
        {"local_pair", WIB_BINARY, false},
        {"local_pair_one_byte", WIB_ONE_BYTE_BINARY, false},
        {"tcp_zero_linger", WIB_BINARY, true},
        {"tcp_zero_linger_one_byte", WIB_ONE_BYTE_BINARY, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        ResetSocket socket_ends = reset_socket(c.tcp);
        ASSERT_GE(socket_ends.peer_end, 0);
        const Ran ran = run_on(c.binary, {dir.path("log.txt")}, socket_ends.wib_end, [&](pid_t) {
            close(socket_ends.wib_end);
            usleep(300000);  // wib has served "abc\n" and waits for the rest of "def"
            close(socket_ends.peer_end);
        });
        EXPECT_EQ(ran.status, 1);
        EXPECT_EQ(ran.out, "abc\r\ndef" + READ_FAILED);
        EXPECT_EQ(read_file(dir.path("log.txt")), "abc\r\ndef");
    }
}

// Extending a FIFO is writing to it: `-a` opens it as the plain open does,
// and waits for its reader, which gets every line. With nothing to cut, a
// FIFO's reader and writer are never wib itself.
TEST(OddObjects, AppendToAFifoWaitsForItsReader)
{
    for (const char *binary : {WIB_BINARY, WIB_ONE_BYTE_BINARY}) {
        SCOPED_TRACE(binary);
        TempDir dir;
        const std::string fifo = dir.path("fifo");
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        write_file(dir.path("in.txt"), "lost?\n");
        const int input = open(dir.path("in.txt").c_str(), O_RDONLY);
        std::string read_back;
        const Ran ran = run_on(binary, {"-a", fifo}, input, [&](pid_t) {
            usleep(200000);  // wib waits in its open
            // Not waiting for a writer: a wib that was its own reader has gone already.
            const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
            struct pollfd ready = {reader, POLLIN, 0};
            while (poll(&ready, 1, WAIT_MS) == 1) {
                char chunk[64];
                const ssize_t got = read(reader, chunk, sizeof chunk);
                if (got == 0 || (got < 0 && errno != EAGAIN))
                    break;
                if (got > 0)
                    read_back.append(chunk, static_cast<std::size_t>(got));
            }
            close(reader);
        });
        close(input);
        EXPECT_EQ(ran.status, 0);
        EXPECT_EQ(ran.out, "lost?\r\n");
        EXPECT_EQ(read_back, "lost?\r\n");
    }
}

// `wib -a f < f`: standard input is the file being extended. Its input ends
// where the file ended when wib opened it (less the end marks it cut), so
// the old text is copied once and the run ends; without that, wib would
// read what it appends until the disk is full. `wib f < f` still empties
// the file first, and copies nothing.
TEST(OddObjects, AppendToTheInputsOwnFileCopiesTheOldTextOnce)
{
    struct Case {
        const char *name;
        const char *binary;
        bool append;
        std::string old_text;
        std::size_t start;  // where standard input's position stands at the start
        bool hard_link;     // the name given is another link to the same file
        std::string file;   // afterwards
        std::string out;
    };
    const std::string text = numbered_lines("old", 3000);  // past a read-ahead window
    const Case cases[] = {
        {"append", WIB_BINARY, true, "abc\r\ndef\n", 0, false, "abc\r\ndef\nabc\r\ndef\r\n", "abc\r\ndef\r\n"},
        {"append_one_byte", WIB_ONE_BYTE_BINARY, true, "abc\ndef\n", 0, false, "abc\ndef\nabc\r\ndef\r\n",
         "abc\r\ndef\r\n"},
        {"append_after_marks", WIB_BINARY, true, "abc\n\x1A\x1A", 0, false, "abc\nabc\r\n", "abc\r\n"},
        {"append_line_unfinished", WIB_BINARY, true, "abc\nde", 0, false, "abc\ndeabc\r\nde", "abc\r\nde"},
        {"append_from_the_middle", WIB_BINARY, true, "abc\ndef\n", 4, false, "abc\ndef\ndef\r\n", "def\r\n"},
        {"append_hard_link", WIB_BINARY, true, "abc\n", 0, true, "abc\nabc\r\n", "abc\r\n"},
        {"append_long", WIB_BINARY, true, text, 0, false, text + dos(text), dos(text)},
        {"append_long_one_byte", WIB_ONE_BYTE_BINARY, true, text, 0, false, text + dos(text), dos(text)},
        {"replace_empties_first", WIB_BINARY, false, "abc\n", 0, false, "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string file = dir.path("f.log");
        write_file(file, c.old_text);
        std::string name = file;
        if (c.hard_link) {
            name = dir.path("other.log");
            ASSERT_EQ(link(file.c_str(), name.c_str()), 0);
        }
        const int input = open(file.c_str(), O_RDONLY);
        ASSERT_EQ(lseek(input, static_cast<off_t>(c.start), SEEK_SET), static_cast<off_t>(c.start));
        std::vector<std::string> args = {name};
        if (c.append)
            args.insert(args.begin(), "-a");
        const Ran ran = run_on(c.binary, args, input, [](pid_t) {});
        close(input);
        EXPECT_EQ(ran.status, 0) << "-1: wib did not end";
        EXPECT_TRUE(ran.out == c.out) << ran.out.size() << " bytes out";
        const std::string now = read_file(file);
        EXPECT_TRUE(now == c.file) << now.size() << " bytes in the file";
    }
}
