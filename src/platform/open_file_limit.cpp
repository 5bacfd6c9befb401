#include "platform/open_file_limit.hpp"

#include <sys/resource.h>

#include <algorithm>

namespace vosterly {

long raise_open_file_limit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return -1;
    // An unlimited hard limit is not a number the kernel takes for open files.
    constexpr rlim_t most = 1 << 20;
    const rlim_t wanted = limit.rlim_max == RLIM_INFINITY ? most : std::min(limit.rlim_max, most);
    if (limit.rlim_cur < wanted) {
        rlimit raised = limit;
        raised.rlim_cur = wanted;
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
    }
    return static_cast<long>(limit.rlim_cur);
}

}  // namespace vosterly
