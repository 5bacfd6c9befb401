#include "plugin_scanner/scan_coordination.hpp"

#include <algorithm>
#include <condition_variable>

namespace vosterly {
namespace {

struct ScanCoordination {
    std::mutex library;  // held by a file operation, or by a scan that stores
    // Guards everything below; taken last and held briefly, and given up while the reset waits.
    std::mutex mutex;
    std::condition_variable passes_returned;
    int running = 0;   // passes out
    int closings = 0;  // resets under way (or done: the program is ending)
    std::vector<ScanWatch*> watches;
};

// Never destroyed: a scan still running on a worker when the process ends may give its pass
// back, or leave its watch, after static destructors would have run.
ScanCoordination& coordination() {
    static ScanCoordination* the_coordination = new ScanCoordination;
    return *the_coordination;
}

}  // namespace

ScanPass::ScanPass(ScanPass&& other) noexcept : held_(other.held_) { other.held_ = false; }

ScanPass::~ScanPass() {
    if (!held_) return;
    ScanCoordination& c = coordination();
    {
        std::lock_guard lock(c.mutex);
        --c.running;
    }
    c.passes_returned.notify_all();
}

std::expected<ScanPass, std::string> enter_scan() {
    ScanCoordination& c = coordination();
    std::lock_guard lock(c.mutex);
    if (c.closings > 0) return std::unexpected(std::string(kScanRefusedDuringReset));
    ++c.running;
    return ScanPass();
}

void close_scan_gate() {
    ScanCoordination& c = coordination();
    std::unique_lock lock(c.mutex);
    ++c.closings;
    c.passes_returned.wait(lock, [&] { return c.running == 0; });
}

void reopen_scan_gate() {
    ScanCoordination& c = coordination();
    std::lock_guard lock(c.mutex);
    if (c.closings > 0) --c.closings;
}

BundleChange::BundleChange() : lock_(coordination().library) {}

BundleChange::~BundleChange() = default;

void BundleChange::touched(const std::string& path) {
    ScanCoordination& c = coordination();
    std::lock_guard lock(c.mutex);
    for (ScanWatch* watch : c.watches) {
        if (std::find(watch->touched_.begin(), watch->touched_.end(), path) == watch->touched_.end())
            watch->touched_.push_back(path);
    }
}

ScanWatch::ScanWatch() {
    ScanCoordination& c = coordination();
    std::lock_guard lock(c.mutex);
    c.watches.push_back(this);
}

ScanWatch::~ScanWatch() {
    ScanCoordination& c = coordination();
    std::lock_guard lock(c.mutex);
    std::erase(c.watches, this);
}

HeldLibrary ScanWatch::hold() {
    ScanCoordination& c = coordination();
    HeldLibrary held{std::unique_lock(c.library), {}};
    std::lock_guard lock(c.mutex);
    held.touched = std::move(touched_);
    touched_.clear();
    return held;
}

HeldLibrary hold_library_still() { return HeldLibrary{std::unique_lock(coordination().library), {}}; }

}  // namespace vosterly
