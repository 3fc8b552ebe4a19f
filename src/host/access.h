// What a handle is opened for: the one word of the host that the stream
// layer's callers share with it.
#pragma once

enum class Access : unsigned char {
    READING,
    WRITING,
    READING_WRITING,
};
