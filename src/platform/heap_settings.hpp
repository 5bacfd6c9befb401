#pragma once
// How the C library's allocator holds memory in a program that runs for hours.

namespace vosterly {

// A scan's answer and its lists take tens of megabytes at a time, built and freed on whichever
// thread runs the command. Left to itself the allocator serves such blocks from per-thread
// heaps once one of them has been freed (it raises its own threshold for mapping them), and a
// heap keeps what was freed in it: each scan then left its answer behind in one more heap,
// and a host that had answered a dozen scans of 20,000 plug-ins held some 850 MB. Large
// blocks are mapped and unmapped on their own here, and the threads share at most sixteen
// heaps: enough for each thread of a scan's walk to have its own.
//
// Mapped on their own, such blocks are also touched afresh a page at a time each time, and a
// scan of 20,000 plug-ins spent a fifth of its time taking those faults. The allocator can
// ask for huge pages for its mappings, but it reads that setting (GLIBC_TUNABLES) only when
// the program starts: unless the environment says otherwise, the program starts itself again
// with it set, under the same process id and with the same arguments. Once started again it
// puts its environment back as it was given, so the tools it runs inherit nothing of this.
// Call once, first thing in main, before any thread starts or anything is written; `argv` is
// main's.
void keep_heap_small(char** argv);

}  // namespace vosterly
