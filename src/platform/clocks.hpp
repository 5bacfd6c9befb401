#pragma once
// The two clocks the administrator session reads: the uptime clock, which stands still while
// the machine sleeps (so a session never outlives its window across a sleep), and the wall
// clock. Tests put clocks of their own in their place, so a window's edges are tried without
// waiting for them.
#include <chrono>
#include <functional>

namespace vosterly {

// Time since an arbitrary start, not advancing during sleep (CLOCK_MONOTONIC here).
std::chrono::nanoseconds uptime_now();

// The current wall-clock time.
std::chrono::system_clock::time_point wall_now();

// While it lives, uptime_now and wall_now answer what these functions give; an empty one
// keeps that clock real. Only one may live at a time.
class ClockOverride {
public:
    ClockOverride(std::function<std::chrono::nanoseconds()> uptime,
                  std::function<std::chrono::system_clock::time_point()> wall);
    ~ClockOverride();
    ClockOverride(const ClockOverride&) = delete;
    ClockOverride& operator=(const ClockOverride&) = delete;
};

}  // namespace vosterly
