#include "plugin_scanner/scan_gate.hpp"

#include <condition_variable>
#include <mutex>

namespace vosterly {
namespace {

struct ScanGate {
    std::mutex mutex;
    std::condition_variable passes_returned;
    int running = 0;  // passes out
    int closings = 0;  // resets under way (or done: the program is ending)
};

// Never destroyed: a scan still running on a worker when the process ends may give its pass
// back after static destructors would have run.
ScanGate& gate() {
    static ScanGate* the_gate = new ScanGate;
    return *the_gate;
}

}  // namespace

ScanPass::ScanPass(ScanPass&& other) noexcept : held_(other.held_) { other.held_ = false; }

ScanPass::~ScanPass() {
    if (!held_) return;
    ScanGate& g = gate();
    {
        std::lock_guard lock(g.mutex);
        --g.running;
    }
    g.passes_returned.notify_all();
}

std::expected<ScanPass, std::string> enter_scan() {
    ScanGate& g = gate();
    std::lock_guard lock(g.mutex);
    if (g.closings > 0) return std::unexpected(std::string(kScanRefusedDuringReset));
    ++g.running;
    return ScanPass();
}

void close_scan_gate() {
    ScanGate& g = gate();
    std::unique_lock lock(g.mutex);
    ++g.closings;
    g.passes_returned.wait(lock, [&] { return g.running == 0; });
}

void reopen_scan_gate() {
    ScanGate& g = gate();
    std::lock_guard lock(g.mutex);
    if (g.closings > 0) --g.closings;
}

}  // namespace vosterly
