/*
 * Keeps the cached list and its written answer together under the cache's lock: storing replaces
 * both at once, and a lookup returns them only when the kept mark equals the one asked for.
 */
#include "plugin_scanner/kept_stored_list.hpp"

#include <utility>

#include "plugin_scanner/scan_cache_state.hpp"

namespace vosterly {

using scan_cache_state::CacheGuard;
using scan_cache_state::KeptAnswer;
using scan_cache_state::plugin_cache;

void store_stored_list(ScanResult&& result, const DatabaseMark& mark, std::string answer) {
    auto stored = std::make_shared<ScanResult>(std::move(result));
    std::shared_ptr<ScanResult> replaced;  // freed after the lock is released
    std::optional<KeptAnswer> kept = KeptAnswer{mark, std::move(answer)};
    CacheGuard guard(plugin_cache());
    if (guard.poisoned()) return;
    // The old list and answer land in locals declared before the guard, so they are freed after it
    // unlocks.
    replaced = std::exchange(guard.value(), std::move(stored));
    std::swap(guard.kept_answer(), kept);
}

std::optional<KeptStoredList> kept_stored_list_at(const DatabaseMark& mark) {
    CacheGuard guard(plugin_cache());
    if (guard.poisoned() || !guard.value() || !guard.kept_answer() || guard.kept_answer()->mark != mark) {
        return std::nullopt;
    }
    return KeptStoredList{guard.kept_answer()->json, guard.value()};
}

}  // namespace vosterly
