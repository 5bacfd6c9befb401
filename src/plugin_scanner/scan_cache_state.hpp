#pragma once
// What the scan cache holds and the guard of its lock, shared by the files that make up the
// cache (scan_cache.cpp, kept_stored_list.cpp) and by nothing else: everyone else goes through
// their functions.
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "database/database_mark.hpp"
#include "records/records.hpp"

namespace vosterly::scan_cache_state {

// The stored list's answer as written from the cached list, and the database's mark when its
// rows were read (see store_stored_list).
struct KeptAnswer {
    DatabaseMark mark;
    std::string json;
};

// The cached list is shared with the readers that hold it and never changed once cached: a
// change is made on a copy that then takes its place.
struct PluginCache {
    std::mutex mutex;
    bool poisoned = false;  // set for good when a holder left by an exception
    std::shared_ptr<ScanResult> value;
    // When `value` is the stored list as read from the database: the database's mark then and
    // the answer written from it. Gone with any change to `value`.
    std::optional<KeptAnswer> kept_answer;
};

// The one cache of the process; it lives until the process ends.
PluginCache& plugin_cache();

// Holds the cache's lock; leaving its scope through an exception (a copy that ran out of
// memory) poisons the lock, since the cached value may then be half replaced.
class CacheGuard {
public:
    explicit CacheGuard(PluginCache& cache)
        : cache_(cache), lock_(cache.mutex), exceptions_(std::uncaught_exceptions()) {}
    ~CacheGuard() {
        if (std::uncaught_exceptions() > exceptions_) cache_.poisoned = true;
    }
    CacheGuard(const CacheGuard&) = delete;
    CacheGuard& operator=(const CacheGuard&) = delete;

    bool poisoned() const { return cache_.poisoned; }
    std::shared_ptr<ScanResult>& value() { return cache_.value; }
    std::optional<KeptAnswer>& kept_answer() { return cache_.kept_answer; }

private:
    PluginCache& cache_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_;
};

}  // namespace vosterly::scan_cache_state
