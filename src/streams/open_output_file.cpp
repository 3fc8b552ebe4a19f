// Opening the output file.
#include <cstring>

#include "streams/stream_internal.h"

namespace {

constexpr std::size_t TRIM_BLOCK_SIZE = 512;  // bytes read per step of the walk back

// Cuts the run of 0x1A marks that ends the file, so that what is appended
// follows the old text instead of hiding behind its end mark. The walk reads
// raw bytes backwards from the end. On a file every step must succeed, the
// move to the end and the cut included: gives false where one fails, since
// marks left in place would hide what is appended. Anything else (a pipe, a
// device, a handle of unknown kind) may have no end or refuse to be read or
// cut: there the walk stops at a failure, and only the marks already seen
// are cut where the system lets them be.
bool trim_trailing_eof_marks(int handle, bool file)
{
    const std::int64_t end = host_seek(handle, 0, Origin::END);
    if (end <= 0)
        return end == 0 || !file;
    std::int64_t run_start = end;  // first byte of the run found so far
    unsigned char block[TRIM_BLOCK_SIZE];
    while (run_start > 0) {
        const auto want = static_cast<std::size_t>(
            run_start < static_cast<std::int64_t>(TRIM_BLOCK_SIZE) ? run_start : TRIM_BLOCK_SIZE);
        const std::int64_t from = run_start - static_cast<std::int64_t>(want);
        if (host_seek(handle, from, Origin::START) != from ||
            host_read(handle, block, want) != static_cast<long>(want)) {
            if (file)
                return false;
            break;
        }
        std::size_t marks = 0;
        while (marks < want && block[want - 1 - marks] == EOF_MARK)
            ++marks;
        run_start -= static_cast<std::int64_t>(marks);
        if (marks < want)
            break;
    }
    return run_start == end || host_set_size(handle, run_start) == 0 || !file;
}

}  // namespace

TextStream *open_output_file(const char *name, const char *mode)
{
    bool append;
    if (std::strcmp(mode, "w") == 0)
        append = false;
    else if (std::strcmp(mode, "a") == 0)
        append = true;
    else
        return nullptr;

    TextStream *stream = take_stream_record();
    if (stream == nullptr)
        return nullptr;

    // Extending reads the file too: the walk back over its end marks.
    const OpenRequest request = append ? OpenRequest{Access::READING_WRITING, false, true}
                                       : OpenRequest{Access::WRITING, true, false};
    const int handle = host_open(name, request);
    if (handle < 0) {
        free_stream_record(stream);
        return nullptr;
    }
    HandleInfo *info = register_handle(handle, request.access, append);
    if (info == nullptr) {
        host_close(handle);
        free_stream_record(stream);
        return nullptr;
    }
    // Nothing has been written yet: where the end marks could not be cut,
    // the open fails and leaves the file as it was.
    const HandleKind kind = host_handle_kind(handle);
    const bool file = kind == HandleKind::LOCAL_FILE || kind == HandleKind::REMOTE_FILE;
    if (append && !trim_trailing_eof_marks(handle, file)) {
        release_handle(handle);
        host_close(handle);
        free_stream_record(stream);
        return nullptr;
    }

    stream->handle = handle;
    stream->info = info;
    stream->access = Access::WRITING;
    stream->unbuffered = kind != HandleKind::LOCAL_FILE;
    return stream;
}
