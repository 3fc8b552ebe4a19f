// The per-handle text information: a slot for each of handles 0-19, and a
// few entries, searched by handle, for any higher handle the system gives.
#include "streams/stream_internal.h"

namespace {

HandleInfo low_handles[LOW_HANDLE_COUNT];
HandleInfo high_handles[HIGH_HANDLE_COUNT];

// The entry of a handle above the low slots, searched for.
HandleInfo *high_handle_info(int handle)
{
    for (HandleInfo &info : high_handles)
        if (info.in_use && info.handle == handle)
            return &info;
    return nullptr;
}

}  // namespace

HandleInfo *handle_info(int handle)
{
    // One test for both bounds: a negative handle is a large unsigned one.
    if (static_cast<unsigned>(handle) < LOW_HANDLE_COUNT)
        return low_handles[handle].in_use ? &low_handles[handle] : nullptr;
    if (handle < 0)
        return nullptr;
    return high_handle_info(handle);
}

HandleInfo *register_handle(int handle, Access access, bool append)
{
    HandleInfo *slot = nullptr;
    if (handle < 0)
        return nullptr;
    if (handle < LOW_HANDLE_COUNT) {
        slot = &low_handles[handle];
    } else {
        for (HandleInfo &info : high_handles)
            if (!info.in_use) {
                slot = &info;
                break;
            }
    }
    if (slot == nullptr || slot->in_use)
        return nullptr;
    *slot = HandleInfo{handle, true, access, append, false};
    return slot;
}

void release_handle(int handle)
{
    if (HandleInfo *info = handle_info(handle))
        *info = HandleInfo{};
}

void clear_handles()
{
    for (HandleInfo &info : low_handles)
        info = HandleInfo{};
    for (HandleInfo &info : high_handles)
        info = HandleInfo{};
}
