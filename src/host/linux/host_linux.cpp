// The host over Linux system calls. This is the only code of wib that calls
// the system or reads errno.
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include "host/host.h"
#include "host/linux/host_internal.h"

namespace {

constexpr mode_t CREATED_FILE_MODE = 0666;  // an ordinary file; the umask takes its part
constexpr int FIRST_PRIVATE_HANDLE = 3;     // 0, 1 and 2 belong to the standard streams

// File systems whose files live on another machine. Their data is not worth
// buffering: others may be reading or writing it as wib runs.
constexpr unsigned long REMOTE_FILE_SYSTEMS[] = {
    0x6969,      // NFS
    0x517B,      // SMB
    0xFF534D42,  // CIFS
    0xFE534D42,  // SMB2
    0x01021997,  // 9p
    0x5346414F,  // AFS
    0x6B414653,  // kAFS
    0x00C36400,  // Ceph
    0x65735546,  // FUSE
    0x73757245,  // Coda
    0x564C,      // NCP
    0x0BD00BD0,  // Lustre
    0x20030528,  // OrangeFS
    0x01161970,  // GFS2
    0x7461636F,  // OCFS2
};

bool is_remote(int handle)
{
    struct statfs info;
    if (fstatfs(handle, &info) != 0)
        return true;  // unknown: not worth the risk of buffering
    const auto type = static_cast<unsigned long>(info.f_type) & 0xFFFFFFFFUL;
    for (unsigned long remote : REMOTE_FILE_SYSTEMS)
        if (type == remote)
            return true;
    return false;
}

}  // namespace

// A standard handle that was closed at start would otherwise become the
// output file, and the stream layer would refuse it only after the open had
// emptied the file.
int move_above_standard_handles(int handle)
{
    if (handle >= FIRST_PRIVATE_HANDLE)
        return handle;
    const int moved = fcntl(handle, F_DUPFD_CLOEXEC, FIRST_PRIVATE_HANDLE);
    close(handle);
    return moved;
}

void host_start()
{
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);  // a closed pipe becomes a refused write
    sigaction(SIGXFSZ, &ignore, nullptr);  // a file-size limit becomes a full medium
}

char **host_arguments(int *, char **argv)
{
    return argv;  // Linux hands the bytes as they were given
}

int host_open(const char *name, OpenRequest request)
{
    int flags = O_CREAT | O_CLOEXEC;
    switch (request.access) {
    case Access::READING: flags |= O_RDONLY; break;
    case Access::WRITING: flags |= O_WRONLY; break;
    case Access::READING_WRITING: flags |= O_RDWR; break;
    }
    if (request.replace)
        flags |= O_TRUNC;
    if (request.append)
        flags |= O_APPEND;
    int handle;
    do
        handle = open(name, flags, CREATED_FILE_MODE);
    while (handle < 0 && errno == EINTR);
    if (handle < 0)
        return -1;
    return move_above_standard_handles(handle);
}

long host_read(int handle, void *area, std::size_t size)
{
    return window_read(handle, area, size);
}

std::size_t host_held(int handle, const unsigned char **bytes)
{
    return window_held(handle, bytes);
}

long host_write(int handle, const void *data, std::size_t count)
{
    ssize_t taken;
    do
        taken = write(handle, data, count);
    while (taken < 0 && errno == EINTR);
    // A full disk, a quota and a file-size limit all mean: no room for more.
    if (taken < 0 && (errno == ENOSPC || errno == EDQUOT || errno == EFBIG))
        return 0;
    return taken;
}

std::int64_t host_seek(int handle, std::int64_t distance, Origin from)
{
    const int whence = from == Origin::START ? SEEK_SET : from == Origin::CURRENT ? SEEK_CUR : SEEK_END;
    window_settle(handle);  // a move counts from the last byte served
    return lseek(handle, distance, whence);
}

int host_set_size(int handle, std::int64_t size)
{
    int result;
    do
        result = ftruncate(handle, size);
    while (result < 0 && errno == EINTR);
    return result < 0 ? -1 : 0;
}

HandleKind host_handle_kind(int handle)
{
    struct stat info;
    if (fstat(handle, &info) != 0)
        return HandleKind::UNKNOWN;
    if (S_ISREG(info.st_mode))
        return is_remote(handle) ? HandleKind::REMOTE_FILE : HandleKind::LOCAL_FILE;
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
    int result;
    do
        result = fsync(handle);
    while (result < 0 && errno == EINTR);
    // A pipe or a terminal has nothing to commit.
    if (result < 0 && (errno == EINVAL || errno == EROFS || errno == ENOTSUP))
        return 0;
    return result < 0 ? -1 : 0;
}

int host_close(int handle)
{
    // After EINTR the handle is closed all the same on Linux; trying again
    // could close a handle that another open has since been given.
    window_close(handle);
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

void host_exit(int status)
{
    // What standard input's window saw but did not serve stays for the next reader.
    window_settle(STANDARD_INPUT);
    _exit(status);
}

ProcessorMode host_processor_mode()
{
    return ProcessorMode::PROTECTED;
}
