#include "file_operations/path_checks.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

namespace vosterly {

bool something_at(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 || errno != ENOENT;
}

bool moved_on_disk(const std::string& source, const std::string& target) {
    struct stat st;
    return ::lstat(source.c_str(), &st) != 0 && ::lstat(target.c_str(), &st) == 0;
}

bool status_readable(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

std::string resolved_path(const std::string& path) {
    std::error_code error;
    const auto resolved = std::filesystem::weakly_canonical(std::filesystem::absolute(path, error), error);
    if (error) return path;
    std::string text = resolved.string();
    while (text.size() > 1 && text.ends_with("/")) text.pop_back();
    return text;
}

bool is_within(const std::string& inner, const std::string& outer) {
    if (inner == outer) return true;
    if (!inner.starts_with(outer)) return false;
    return outer.ends_with("/") || inner[outer.size()] == '/';
}

}  // namespace vosterly
