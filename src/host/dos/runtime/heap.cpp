// A small heap for the stream records and buffers: first fit over blocks laid
// end to end in the free memory of the segment. wib asks for a few blocks
// and gives them back rarely, so a walk is all it needs.
#include <cstddef>
#include <cstdint>

#include "host/dos/runtime/heap.h"

namespace {

// Ahead of every block; the block's bytes follow it.
struct BlockHead {
    std::size_t size;  // bytes of the block, the head not counted
    bool used;         // given out and not given back
};

constexpr std::size_t ALIGNMENT = alignof(BlockHead);
static_assert(sizeof(BlockHead) == HEAP_BLOCK_HEAD && ALIGNMENT == HEAP_ALIGNMENT);

unsigned char *heap_from = nullptr;  // the first block's head
unsigned char *heap_to = nullptr;    // just past the last block

BlockHead *head_of(unsigned char *at)
{
    return reinterpret_cast<BlockHead *>(at);
}

}  // namespace

void heap_start(unsigned char *from, unsigned char *to)
{
    const auto start = reinterpret_cast<std::uintptr_t>(from);
    heap_from = from + (ALIGNMENT - start % ALIGNMENT) % ALIGNMENT;
    heap_to = to > heap_from + sizeof(BlockHead) ? to : heap_from;
    if (heap_to > heap_from) {
        head_of(heap_from)->size = static_cast<std::size_t>(heap_to - heap_from) - sizeof(BlockHead);
        head_of(heap_from)->used = false;
    }
}

extern "C" {

void *malloc(std::size_t size)
{
    size = (size + ALIGNMENT - 1) / ALIGNMENT * ALIGNMENT;
    for (unsigned char *at = heap_from; at < heap_to; at += sizeof(BlockHead) + head_of(at)->size) {
        BlockHead *block = head_of(at);
        if (block->used)
            continue;
        // Free neighbours become one block first.
        for (unsigned char *next = at + sizeof(BlockHead) + block->size; next < heap_to && !head_of(next)->used;
             next = at + sizeof(BlockHead) + block->size)
            block->size += sizeof(BlockHead) + head_of(next)->size;
        if (block->size < size)
            continue;
        if (block->size >= size + 2 * sizeof(BlockHead)) {
            BlockHead *rest = head_of(at + sizeof(BlockHead) + size);
            rest->size = block->size - size - sizeof(BlockHead);
            rest->used = false;
            block->size = size;
        }
        block->used = true;
        return at + sizeof(BlockHead);
    }
    return nullptr;
}

void *calloc(std::size_t count, std::size_t size)
{
    if (size != 0 && count > static_cast<std::size_t>(-1) / size)
        return nullptr;
    auto *area = static_cast<unsigned char *>(malloc(count * size));
    if (area != nullptr)
        for (std::size_t i = 0; i < count * size; ++i)
            area[i] = 0;
    return area;
}

void free(void *area)
{
    if (area != nullptr)
        head_of(static_cast<unsigned char *>(area) - sizeof(BlockHead))->used = false;
}

}  // extern "C"
