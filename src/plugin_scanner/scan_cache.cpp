#include "plugin_scanner/scan_cache.hpp"

namespace vosterly {

// The cache itself arrives with the scan commands; until then there is nothing to empty.
void clear_scan_cache() {}

}  // namespace vosterly
