// The calls of the POSIX host: opening, writing, moving, the size, the kinds
// of handle, commit, close and the handle limit. With the other files of
// this folder (the end and its signals, the arguments, what standard
// input's read-ahead window needs) and what the system gives beyond POSIX
// (src/host/linux/, or fallbacks.cpp), the only code of wib on Linux and
// other POSIX systems that calls the system or reads errno.
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/host.h"
#include "host/posix/host_internal.h"
#include "host/read_ahead.h"

namespace {

constexpr mode_t CREATED_FILE_MODE = 0666;  // an ordinary file; the umask takes its part

// Whether a write to the handle can begin now without waiting. Out of
// line: only an end that a signal asked for needs it.
[[gnu::noinline]] bool ready_now_for_writing(int handle)
{
    struct pollfd ready = {handle, POLLOUT, 0};
    return retrying([&] { return poll(&ready, 1, 0); }) == 1 && (ready.revents & POLLOUT) != 0;
}

}  // namespace

bool wait_until_ready(int handle, short events)
{
    struct pollfd ready = {handle, events, 0};
    while (ending_signal == 0) {
        if (poll(&ready, 1, -1) >= 0)
            return true;  // ready, or an error that the call itself will report
        if (errno != EINTR)
            return false;
    }
    return false;
}

namespace {

// Whether the name is a regular file, or nothing yet. Reading and writing,
// which an append asks for its cut, would make wib a FIFO's own reader: the
// open would not wait for the FIFO's reader, and wib would take back what it
// wrote. Anything else is opened for writing alone, as a plain open does,
// and has no end marks to cut.
bool is_file_or_missing(const char *name)
{
    struct stat info;
    return stat(name, &info) != 0 || S_ISREG(info.st_mode);
}

}  // namespace

void host_start()
{
    watch_signals();
}

int platform_open(const char *name, OpenRequest request)
{
    int flags = O_CREAT | O_CLOEXEC;
    switch (request.access) {
    case Access::READING: flags |= O_RDONLY; break;
    case Access::WRITING: flags |= O_WRONLY; break;
    case Access::READING_WRITING: flags |= is_file_or_missing(name) ? O_RDWR : O_WRONLY; break;
    }
    if (request.replace)
        flags |= O_TRUNC;
    if (request.append)
        flags |= O_APPEND;
    // A FIFO's open waits for its reader: once a signal asked for the end,
    // an interrupted open is a refused one.
    int handle;
    do
        handle = open(name, flags, CREATED_FILE_MODE);
    while (handle < 0 && errno == EINTR && ending_signal == 0);
    return handle < 0 ? -1 : handle;
}

int platform_duplicate(int handle)
{
    return fcntl(handle, F_DUPFD_CLOEXEC, FIRST_PRIVATE_HANDLE);
}

bool platform_same_file(int handle, int other)
{
    struct stat one;
    struct stat two;
    return fstat(handle, &one) == 0 && fstat(other, &two) == 0 && S_ISREG(one.st_mode) && one.st_dev == two.st_dev &&
           one.st_ino == two.st_ino;
}

namespace {

// The rest of a write whose first call, with the result got, did not take
// everything: a pipe, a socket or a terminal takes part of a write when a
// signal cuts it short or the handle was left non-blocking, and the rest is
// offered again; a disk that takes part has no room for the rest, and the
// next call says so. Out of line: nearly every write takes all at once.
[[gnu::noinline]] long finish_write(int handle, const unsigned char *bytes, std::size_t count, ssize_t got)
{
    std::size_t taken = 0;
    for (;;) {
        if (got > 0)
            taken += static_cast<std::size_t>(got);
        if (taken == count || got == 0)
            break;
        if (got < 0) {
            // A full disk, a quota and a file-size limit all mean: no room for more.
            if (errno == ENOSPC || errno == EDQUOT || errno == EFBIG)
                break;
            // A write that had to wait was cut short by a signal, or found
            // the handle, left non-blocking, not ready; anything else is a
            // refusal (a pipe whose reader went).
            if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)
                return taken > 0 ? static_cast<long>(taken) : -1;
            if (errno != EINTR && !wait_until_ready(handle, POLLOUT) && ending_signal == 0)
                return taken > 0 ? static_cast<long>(taken) : -1;
        }
        // Once an end was asked for, a write is made only where it need not
        // wait: the end is not held up by a reader that does not read. What
        // it would wait for is dropped and counted as taken, so that the
        // stream goes on and the next piece is offered where there is room.
        if (ending_signal != 0 && !ready_now_for_writing(handle))
            return static_cast<long>(count);
        got = write(handle, bytes + taken, count - taken);
    }
    return static_cast<long>(taken);
}

}  // namespace

long host_write(int handle, const void *data, std::size_t count)
{
    const auto *bytes = static_cast<const unsigned char *>(data);
    if (ending_signal != 0 && !ready_now_for_writing(handle))
        return static_cast<long>(count);  // it would wait: dropped, as in finish_write
    const ssize_t got = write(handle, bytes, count);
    // A refusal's -1 is no count that a write can ask for.
    if (static_cast<std::size_t>(got) == count)
        return static_cast<long>(got);
    return finish_write(handle, bytes, count, got);
}

std::int64_t platform_seek(int handle, std::int64_t distance, Origin from)
{
    const int whence = from == Origin::START ? SEEK_SET : from == Origin::CURRENT ? SEEK_CUR : SEEK_END;
    return lseek(handle, distance, whence);
}

int platform_set_size(int handle, std::int64_t size)
{
    return retrying([&] { return ftruncate(handle, size); }) < 0 ? -1 : 0;
}

HandleKind host_handle_kind(int handle)
{
    struct stat info;
    if (fstat(handle, &info) != 0)
        return HandleKind::UNKNOWN;
    if (S_ISREG(info.st_mode))
        return on_remote_file_system(handle) ? HandleKind::REMOTE_FILE : HandleKind::LOCAL_FILE;
    if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode))
        return HandleKind::DEVICE;
    if (S_ISFIFO(info.st_mode))
        return HandleKind::PIPE;
    if (S_ISSOCK(info.st_mode))
        return HandleKind::SOCKET;
    return HandleKind::UNKNOWN;
}

int host_commit(int handle)
{
    const int result = retrying([&] { return fsync(handle); });
    // A pipe or a terminal has nothing to commit.
    if (result < 0 && (errno == EINVAL || errno == EROFS || errno == ENOTSUP))
        return 0;
    return result < 0 ? -1 : 0;
}

int platform_close(int handle)
{
    // After EINTR the handle is closed all the same on Linux; trying again
    // could close a handle that another open has since been given.
    if (close(handle) < 0 && errno != EINTR)
        return -1;
    return 0;
}

int host_set_handle_limit(int count)
{
    struct rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return -1;
    const auto wanted = static_cast<rlim_t>(count);
    if (limit.rlim_cur >= wanted)  // RLIM_INFINITY included
        return 0;
    limit.rlim_cur = limit.rlim_max < wanted ? limit.rlim_max : wanted;
    return setrlimit(RLIMIT_NOFILE, &limit) == 0 ? 0 : -1;
}

ProcessorMode host_processor_mode()
{
    return ProcessorMode::PROTECTED;
}
