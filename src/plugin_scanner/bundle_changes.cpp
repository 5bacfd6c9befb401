#include "plugin_scanner/bundle_changes.hpp"

#include <algorithm>

namespace vosterly {
namespace {

struct Library {
    std::mutex changes;         // held by a file operation, or by a scan that stores
    std::mutex watches_mutex;   // guards `watches` and their lists; taken last, held briefly
    std::vector<ScanWatch*> watches;
};

// Never destroyed: a scan still running on a worker when the process ends may leave its watch
// after static destructors would have run.
Library& library() {
    static Library* the_library = new Library;
    return *the_library;
}

}  // namespace

BundleChange::BundleChange() : lock_(library().changes) {}

BundleChange::~BundleChange() = default;

void BundleChange::touched(const std::string& path) {
    Library& l = library();
    std::lock_guard lock(l.watches_mutex);
    for (ScanWatch* watch : l.watches) {
        if (std::find(watch->touched_.begin(), watch->touched_.end(), path) == watch->touched_.end())
            watch->touched_.push_back(path);
    }
}

ScanWatch::ScanWatch() {
    Library& l = library();
    std::lock_guard lock(l.watches_mutex);
    l.watches.push_back(this);
}

ScanWatch::~ScanWatch() {
    Library& l = library();
    std::lock_guard lock(l.watches_mutex);
    std::erase(l.watches, this);
}

HeldLibrary ScanWatch::hold() {
    Library& l = library();
    HeldLibrary held{std::unique_lock(l.changes), {}};
    std::lock_guard lock(l.watches_mutex);
    held.touched = std::move(touched_);
    touched_.clear();
    return held;
}

HeldLibrary hold_library_still() { return HeldLibrary{std::unique_lock(library().changes), {}}; }

}  // namespace vosterly
