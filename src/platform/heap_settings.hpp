#pragma once
// How the C library's allocator holds memory in a program that runs for hours.

namespace vosterly {

// Large blocks (a scan's answer and its lists) are mapped and unmapped on their own, so that no
// per-thread heap keeps a freed answer for good, and the threads share at most sixteen heaps.
//
// Those mappings take huge pages, so that a block touched afresh costs few page faults. The
// allocator reads that setting (GLIBC_TUNABLES) only when the program starts: unless the
// environment says otherwise, the program starts itself again with it set, under the same
// process id and with the same arguments. Once started again it puts its environment back as
// it was given, so the tools it runs inherit nothing of this.
// Call once, first thing in main, before any thread starts or anything is written; `argv` is
// main's.
void keep_heap_small(char** argv);

}  // namespace vosterly
