#pragma once
// How the C library's allocator holds memory in a program that runs for hours.

namespace vosterly {

// A scan's answer and its lists take tens of megabytes at a time, built and freed on whichever
// thread runs the command. Left to itself the allocator serves such blocks from per-thread
// heaps once one of them has been freed (it raises its own threshold for mapping them), and a
// heap keeps what was freed in it: each scan then left its answer behind in one more heap,
// and a host that had answered a dozen scans of 20,000 plug-ins held some 850 MB. Large
// blocks are mapped and unmapped on their own here, and the threads share a few heaps.
// Call once, first thing in main, before any thread starts.
void keep_heap_small();

}  // namespace vosterly
