#include "platform/heap_settings.hpp"

#include <malloc.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>

namespace vosterly {
namespace {

constexpr std::string_view kHugePagesTunable = "glibc.malloc.hugetlb";

}  // namespace

void keep_heap_small(char** argv) {
    const char* tunables = std::getenv("GLIBC_TUNABLES");
    const std::string_view current = tunables != nullptr ? tunables : "";
    if (argv != nullptr && argv[0] != nullptr && current.find(kHugePagesTunable) == std::string_view::npos) {
        std::string value(current);
        if (!value.empty()) value += ':';
        value += kHugePagesTunable;
        value += "=1";
        // Started again with the setting in place; if that cannot be done, the program goes on
        // with the allocator as it is, only slower.
        if (::setenv("GLIBC_TUNABLES", value.c_str(), 1) == 0) ::execv("/proc/self/exe", argv);
    }
    // Setting the threshold also stops the allocator from raising it by itself.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    // Enough heaps for each thread of a scan's walk to have its own, so that no allocation waits
    // on another thread's heap lock; they hold only small blocks, the large ones being mapped.
    mallopt(M_ARENA_MAX, 16);
}

}  // namespace vosterly
