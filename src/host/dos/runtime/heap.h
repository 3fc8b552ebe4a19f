// The heap of WIB.COM: malloc, calloc and free over the free memory of the
// program's segment.
#pragma once

// The free memory of the segment, from the end of the program's data to
// below the stack; the start-up gives it to the heap.
void heap_start(unsigned char *from, unsigned char *to);
