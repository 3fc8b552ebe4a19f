// The figures of the heap's most, checked against the code that asks, in
// the DOS build: compiled, never linked. The window's size is private to
// the DOS host's read-ahead, so its file is read here whole.
#include "host/dos/read_ahead.cpp"  // NOLINT(bugprone-suspicious-include): its constant, never linked
#include "host/dos/runtime/heap.h"
#include "streams/stream_internal.h"

static_assert(WINDOW_SIZE == HEAP_WINDOW, "standard input's read-ahead window");
static_assert(STREAM_BUFFER_SIZE == HEAP_STREAM_BUFFER, "a stream's buffer");
static_assert(sizeof(TextStream) <= HEAP_STREAM_RECORD, "the file's stream record");
// Standard input, output and error, the printer and the auxiliary device
// fill the static records on DOS: the file's record is the heap's.
static_assert(INITIAL_STREAM_RECORDS == 5, "the records of the start");
