// The stream records: the standard streams, the list that holds every record,
// reuse of closed records, closing, and the end of the program.
#include <cstdlib>

#include "streams/stream_internal.h"

namespace {

// The records that exist from the start, linked in this order: standard
// input, output, error, then two that the first opens reuse.
TextStream initial_records[INITIAL_STREAM_RECORDS];

TextStream *list_head = nullptr;

// Records that close_stream freed: the search for one runs only while this
// is above 0.
int freed_records = 0;

// Fills a record for a handle that the system gave the process.
void set_up(TextStream &stream, int handle, Access access, bool unbuffered)
{
    stream.handle = handle;
    stream.access = access;
    stream.unbuffered = unbuffered;
    stream.info = register_handle(handle, access, false);
}

bool is_initial(const TextStream *stream)
{
    return stream >= initial_records && stream < initial_records + INITIAL_STREAM_RECORDS;
}

}  // namespace

// Sets the layer up from nothing; records and buffers left from an earlier
// set-up (the unit tests run many) are given back first.
void start_streams()
{
    for (TextStream *stream = list_head; stream != nullptr;) {
        TextStream *next = stream->next;
        release_buffer(stream);
        if (!is_initial(stream))
            std::free(stream);
        stream = next;
    }
    clear_handles();
    host_start();
    host_set_handle_limit(LOW_HANDLE_COUNT);

    for (int i = 0; i < INITIAL_STREAM_RECORDS; ++i) {
        initial_records[i] = TextStream{};
        initial_records[i].next = i + 1 < INITIAL_STREAM_RECORDS ? &initial_records[i + 1] : nullptr;
    }
    list_head = &initial_records[0];
    freed_records = 0;

    // Only a local disk file is worth a buffer: what goes to a terminal or a
    // pipe must get there at once.
    set_up(initial_records[0], 0, Access::READING, host_handle_kind(0) != HandleKind::LOCAL_FILE);
    set_up(initial_records[1], 1, Access::WRITING, host_handle_kind(1) != HandleKind::LOCAL_FILE);
    set_up(initial_records[2], 2, Access::READING_WRITING, true);

    if (host_processor_mode() == ProcessorMode::REAL) {
        // DOS also opens the printer and the auxiliary device for every program.
        set_up(initial_records[3], 4, Access::WRITING, false);
        set_up(initial_records[4], 3, Access::READING_WRITING, false);
    } else {
        initial_records[3].free = true;
        initial_records[4].free = true;
        freed_records = 2;
    }
}

TextStream *standard_input()
{
    return &initial_records[0];
}

TextStream *standard_output()
{
    return &initial_records[1];
}

TextStream *stream_list()
{
    return list_head;
}

TextStream *take_stream_record()
{
    if (freed_records > 0) {
        for (TextStream *stream = list_head; stream != nullptr; stream = stream->next)
            if (stream->free) {
                --freed_records;
                stream->free = false;
                return stream;
            }
        freed_records = 0;
    }
    // calloc: a record of zeros is a fresh one, and the program needs no C++
    // run-time library for it.
    auto *stream = static_cast<TextStream *>(std::calloc(1, sizeof(TextStream)));
    if (stream == nullptr)
        return nullptr;
    stream->next = list_head;
    list_head = stream;
    return stream;
}

void free_stream_record(TextStream *stream)
{
    TextStream *next = stream->next;
    *stream = TextStream{};
    stream->next = next;
    stream->free = true;
    ++freed_records;
}

bool obtain_buffer(TextStream *stream)
{
    stream->buffer = static_cast<unsigned char *>(std::malloc(STREAM_BUFFER_SIZE));
    if (stream->buffer == nullptr) {
        stream->in_error = true;
        return false;
    }
    stream->position = 0;
    stream->count = stream->access == Access::READING ? 0 : STREAM_BUFFER_SIZE;
    return true;
}

void release_buffer(TextStream *stream)
{
    std::free(stream->buffer);
    stream->buffer = nullptr;
    stream->position = 0;
    stream->count = 0;
}

bool close_stream(TextStream *stream)
{
    bool ok = stream->access == Access::READING ? !stream->at_end && !stream->in_error : flush_stream(stream);
    release_buffer(stream);
    if (handle_info(stream->handle) == nullptr) {
        ok = false;
    } else {
        // Whatever the device has not stored yet would be lost silently:
        // a failed commit is a failed close.
        if (host_processor_mode() == ProcessorMode::PROTECTED && host_commit(stream->handle) < 0)
            ok = false;
        release_handle(stream->handle);
        if (host_close(stream->handle) < 0)
            ok = false;
    }
    free_stream_record(stream);
    return ok;
}

bool end_requested()
{
    return host_end_requested();
}

void finish_streams(int status)
{
    for (TextStream *stream = list_head; stream != nullptr; stream = stream->next)
        if (!stream->free && stream->access != Access::READING)
            flush_stream(stream);
    host_exit(status);
}
