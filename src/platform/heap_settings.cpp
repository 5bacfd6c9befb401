#include "platform/heap_settings.hpp"

#include <malloc.h>

namespace vosterly {

void keep_heap_small() {
    // Setting the threshold also stops the allocator from raising it by itself.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    mallopt(M_ARENA_MAX, 4);
}

}  // namespace vosterly
