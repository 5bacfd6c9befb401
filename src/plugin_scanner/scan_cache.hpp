#pragma once
// The cache of the last scan result, shared by the commands that need the plug-in list.

namespace vosterly {

// Empties the cache, so the next reader scans again. Does nothing when the cache's lock is
// poisoned.
void clear_scan_cache();

}  // namespace vosterly
