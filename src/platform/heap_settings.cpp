#include "platform/heap_settings.hpp"

#include <malloc.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>

namespace vosterly {
namespace {

constexpr const char* kTunablesVariable = "GLIBC_TUNABLES";
constexpr std::string_view kHugePagesTunable = "glibc.malloc.hugetlb";
// Set only while the program starts itself again: what GLIBC_TUNABLES held before, after an
// "=", or empty when it was not set at all.
constexpr const char* kTunablesBeforeVariable = "VOSTERLY_TUNABLES_BEFORE";

void put_back_tunables(const std::string& before) {
    if (before.empty()) {
        ::unsetenv(kTunablesVariable);
    } else {
        ::setenv(kTunablesVariable, before.c_str() + 1, 1);
    }
    ::unsetenv(kTunablesBeforeVariable);
}

}  // namespace

void keep_heap_small(char** argv) {
    if (const char* before = std::getenv(kTunablesBeforeVariable)) {
        // Started again with the setting in place: the allocator has read it, and the tools the
        // program runs get the environment it was started with, not the setting (nor this note).
        put_back_tunables(before);
    } else {
        const char* tunables = std::getenv(kTunablesVariable);
        const std::string_view current = tunables != nullptr ? tunables : "";
        if (argv != nullptr && argv[0] != nullptr && current.find(kHugePagesTunable) == std::string_view::npos) {
            const std::string before_value = tunables != nullptr ? "=" + std::string(current) : std::string();
            std::string value(current);
            if (!value.empty()) value += ':';
            value += kHugePagesTunable;
            value += "=1";
            // Started again with the setting in place; if that cannot be done, the program goes
            // on with the allocator as it is, only slower.
            if (::setenv(kTunablesBeforeVariable, before_value.c_str(), 1) == 0 &&
                ::setenv(kTunablesVariable, value.c_str(), 1) == 0) {
                ::execv("/proc/self/exe", argv);
            }
            put_back_tunables(before_value);
        }
    }
    // Setting the threshold also stops the allocator from raising it by itself.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    // Enough heaps for each thread of a scan's walk to have its own, so that no allocation waits
    // on another thread's heap lock; they hold only small blocks, the large ones being mapped.
    mallopt(M_ARENA_MAX, 16);
}

}  // namespace vosterly
