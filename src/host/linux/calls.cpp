// What Linux adds to the POSIX host's calls: the file systems whose files
// live on another machine, told by statfs(2)'s magic numbers.
#include <sys/statfs.h>

#include "host/posix/host_internal.h"

namespace {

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

}  // namespace

bool on_remote_file_system(int handle)
{
    struct statfs info;
    // Unknown counts as local: a wrong "remote" would end the input at an
    // inner 0x1A, a wrong "local" only buffers standard output.
    if (fstatfs(handle, &info) != 0)
        return false;
    const auto type = static_cast<unsigned long>(info.f_type) & 0xFFFFFFFFUL;
    for (unsigned long remote : REMOTE_FILE_SYSTEMS)
        if (type == remote)
            return true;
    return false;
}
