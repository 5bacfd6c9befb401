#pragma once
// Runs fn(0) .. fn(count - 1) on a few threads. Bundle reading is dominated by file-system
// waits, so several readers overlap them; each index writes only its own result slot, which
// keeps the results in their original order.
#include <cstddef>
#include <functional>

namespace vosterly {

// Returns when every call has finished; the first exception thrown by a call is rethrown.
void parallel_for(std::size_t count, const std::function<void(std::size_t)>& fn);

}  // namespace vosterly
