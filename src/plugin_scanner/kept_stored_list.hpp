#pragma once
// The stored list kept in the scan cache with the answer written from it, so that the page,
// opened again while nothing in the database changed, is answered with that text instead of
// the whole list read and written out again. It lives and goes with the cache's list: any
// change to the cache (a scan, a plug-in renamed, emptying it) forgets the answer.
#include <memory>
#include <optional>
#include <string>

#include "database/database_mark.hpp"
#include "records/records.hpp"

namespace vosterly {

// Caches the stored list as read from the database at `mark` together with the answer written
// from it. Nothing when the cache's lock is poisoned.
void store_stored_list(ScanResult&& result, const DatabaseMark& mark, std::string answer);

// A copy of the kept answer, with the cached list it was written from, when the cached list is
// the stored list read at `mark`; nothing otherwise.
struct KeptStoredList {
    std::string json;
    std::shared_ptr<const ScanResult> list;
};
std::optional<KeptStoredList> kept_stored_list_at(const DatabaseMark& mark);

}  // namespace vosterly
