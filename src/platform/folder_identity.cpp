/*
 * Compares the two real paths as text first. Failing that, it climbs the inner real path one
 * folder at a time and matches each step against outer by device and inode.
 */
#include "platform/folder_identity.hpp"

#include <sys/stat.h>

#include "platform/real_path.hpp"

namespace vosterly {
namespace {

bool same_entry(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Whether `outer` is met, by identity, on the way from `inner` up to the root.
bool met_on_the_way_up(const std::string& inner, const std::string& outer) {
    struct stat wanted;
    if (::stat(outer.c_str(), &wanted) != 0) return false;
    std::string at = real_path(inner);
    while (!at.empty()) {
        struct stat here;
        if (::stat(at.c_str(), &here) == 0 && same_entry(here, wanted)) return true;
        if (at == "/") return false;
        const auto slash = at.find_last_of('/');
        if (slash == std::string::npos) return false;
        // Each step cuts off the last component: "/a/b" becomes "/a", then "/", where the climb
        // stops; a text without a slash ends it too.
        at = slash == 0 ? "/" : at.substr(0, slash);
    }
    return false;
}

}  // namespace

bool lies_within(const std::string& inner, const std::string& outer) {
    if (inner.find('\0') != std::string::npos || outer.find('\0') != std::string::npos) return false;
    return path_within(real_path(inner), real_path(outer)) || met_on_the_way_up(inner, outer);
}

}  // namespace vosterly
