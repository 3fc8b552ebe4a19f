// The heap of WIB.COM: malloc, calloc and free over the free memory of the
// program's segment, and the most that the program asks of it.
#pragma once

#include <cstddef>

// The free memory of the segment, from the end of the program's data to
// below the stack; the start-up gives it to the heap.
void heap_start(unsigned char *from, unsigned char *to);

// The most that WIB.COM asks of the heap: standard input's read-ahead
// window, the buffers of standard input, standard output and the file, and
// the file's stream record (the others are static). Each is asked for once
// at most, so their sum, each block with its head, and the alignment of the
// heap's start are enough whatever the order. The start-up refuses to run
// where the memory that DOS gave cannot hold this, the data and the stack;
// tests/dos/heap_need.cpp checks the figures against the code that asks.
constexpr std::size_t HEAP_BLOCK_HEAD = 8;
constexpr std::size_t HEAP_WINDOW = 8192;
constexpr std::size_t HEAP_STREAM_BUFFER = 512;
constexpr std::size_t HEAP_STREAM_BUFFERS = 3;
constexpr std::size_t HEAP_STREAM_RECORD = 36;
constexpr std::size_t HEAP_ALIGNMENT = 4;
constexpr std::size_t HEAP_NEED = HEAP_WINDOW + HEAP_BLOCK_HEAD +
                                  HEAP_STREAM_BUFFERS * (HEAP_STREAM_BUFFER + HEAP_BLOCK_HEAD) + HEAP_STREAM_RECORD +
                                  HEAP_BLOCK_HEAD + HEAP_ALIGNMENT - 1;
