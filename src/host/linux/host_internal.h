// What the Linux host's files share: the read-ahead window of standard input.
#pragma once

#include <cstddef>

constexpr int STANDARD_INPUT = 0;  // the only handle with a read-ahead window

// Keeps a handle of ours off 0, 1 and 2; gives the handle, or -1.
int move_above_standard_handles(int handle);

// Reads as host_read does. Standard input may be served from a read-ahead
// window; every other handle is read directly.
long window_read(int handle, void *area, std::size_t size);

// What host_held gives: the window's bytes not yet served.
std::size_t window_held(int handle, const unsigned char **bytes);

// Brings the real handle in line with what its reader was given: a peeked
// input loses exactly the bytes served, a file goes back over the bytes not
// served. The window is empty afterwards. Nothing for a handle without one.
void window_settle(int handle);

// Settles the handle's window and forgets it; for a close.
void window_close(int handle);
