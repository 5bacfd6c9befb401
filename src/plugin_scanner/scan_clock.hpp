#pragma once
// The clock the scans time themselves by, for their diagnostic lines and the scan history.
#include <chrono>
#include <cstdint>

namespace vosterly {

using ScanClock = std::chrono::steady_clock;

// Whole milliseconds since `start`, as the scan history stores a scan's duration; never
// below 0.
inline int64_t whole_milliseconds_since(ScanClock::time_point start) {
    const auto elapsed = ScanClock::now() - start;
    if (elapsed.count() < 0) return 0;
    return std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
}

}  // namespace vosterly
