// What the Windows host's tests share: their pipes' size, and a look at what
// a pipe still holds.
#pragma once

#include <string>
#include <windows.h>

constexpr DWORD PIPE_ROOM = 1 << 20;  // every test's input fits: no write waits

// What is left in the pipe, without taking it.
inline std::string pipe_rest(HANDLE handle)
{
    std::string bytes(PIPE_ROOM, '\0');
    DWORD got = 0;
    DWORD available = 0;
    if (!PeekNamedPipe(handle, bytes.data(), PIPE_ROOM, &got, &available, nullptr))
        got = 0;
    bytes.resize(got);
    return bytes;
}
