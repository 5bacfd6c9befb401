/*
 * Reads the process's peak resident memory from /proc/self/status and resets it through
 * clear_refs, adding a test failure instead of throwing.
 */
#include "peak_memory.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace vosterly::test {

void reset_peak_memory() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.close();
    EXPECT_TRUE(clear) << "the kernel did not reset the peak";
}

std::size_t peak_memory_bytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // The value after the tag is in kB: 2048 gives 2097152 bytes.
        if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6)) * 1024;  // kB
    }
    ADD_FAILURE() << "no VmHWM in /proc/self/status";
    return 0;
}

}  // namespace vosterly::test
