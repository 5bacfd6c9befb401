/*
 * Answers uptime and wall-clock reads. Each read first checks a process-wide table of overrides
 * under its mutex, and otherwise falls back to CLOCK_MONOTONIC or the system clock. ClockOverride
 * fills both entries when it is built and empties them when it is destroyed, so the overrides hold
 * only for its lifetime.
 */
#include "platform/clocks.hpp"

#include <time.h>

#include <mutex>
#include <utility>

namespace vosterly {
namespace {

struct Overrides {
    std::mutex mutex;
    std::function<std::chrono::nanoseconds()> uptime;
    std::function<std::chrono::system_clock::time_point()> wall;
};

Overrides& overrides() {
    // Never deleted, so reads made while statics are being destroyed still find a live mutex.
    static Overrides* value = new Overrides;  // lives until the process ends
    return *value;
}

}  // namespace

std::chrono::nanoseconds uptime_now() {
    {
        std::lock_guard lock(overrides().mutex);
        // The override runs while the mutex is held, so it must not read these clocks itself.
        if (overrides().uptime) return overrides().uptime();
    }
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

std::chrono::system_clock::time_point wall_now() {
    {
        std::lock_guard lock(overrides().mutex);
        if (overrides().wall) return overrides().wall();
    }
    return std::chrono::system_clock::now();
}

ClockOverride::ClockOverride(std::function<std::chrono::nanoseconds()> uptime,
                             std::function<std::chrono::system_clock::time_point()> wall) {
    // An empty function stored here keeps that clock real.
    std::lock_guard lock(overrides().mutex);
    overrides().uptime = std::move(uptime);
    overrides().wall = std::move(wall);
}

ClockOverride::~ClockOverride() {
    std::lock_guard lock(overrides().mutex);
    overrides().uptime = nullptr;
    overrides().wall = nullptr;
}

}  // namespace vosterly
