/*
 * Resolves paths to the place they lead. real_path makes a path absolute and canonical as far as
 * it exists. real_target_path then follows a final link, hop by hop, re-resolving each target
 * through real_path. path_within compares two such resolved texts by prefix at a folder boundary.
 */
#include "platform/real_path.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

namespace vosterly {

std::string real_path(const std::string& path) {
    std::error_code error;
    const auto resolved = std::filesystem::weakly_canonical(std::filesystem::absolute(path, error), error);
    if (error) return path;
    std::string text = resolved.string();
    while (text.size() > 1 && text.ends_with("/")) text.pop_back();
    return text;
}

std::string real_target_path(const std::string& path) {
    std::string at = real_path(path);
    // As many links as the system itself follows before it gives up (ELOOP).
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return at;
        char target[4096];
        const ssize_t length = ::readlink(at.c_str(), target, sizeof target - 1);
        if (length < 0) return at;
        const std::string next(target, static_cast<std::size_t>(length));
        // A relative link target is read against the link's own folder. For "/x" the slash is at
        // 0, so the folder is "/" rather than empty.
        const auto slash = at.find_last_of('/');
        const std::string folder = slash == 0 ? "/" : at.substr(0, slash);
        at = real_path(next.starts_with('/') ? next : folder + "/" + next);
    }
    return at;
}

bool path_within(const std::string& inner, const std::string& outer) {
    if (inner == outer) return true;
    // The prefix must end at a "/", so "/ab" is not within "/a".
    if (!inner.starts_with(outer)) return false;
    return outer.ends_with("/") || inner[outer.size()] == '/';
}

}  // namespace vosterly
