#pragma once
// The most memory this process has held at once, from the kernel's own count (VmHWM), and a
// way to start counting afresh, so that one test can measure several cases in turn.
#include <cstddef>

namespace vosterly::test {

// Resets the peak to what the process holds now.
void reset_peak_memory();

// The peak since the last reset, in bytes.
std::size_t peak_memory_bytes();

}  // namespace vosterly::test
