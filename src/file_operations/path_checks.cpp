#include "file_operations/path_checks.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include "platform/directory_walk.hpp"
#include "plugin_scanner/path_text.hpp"

namespace vosterly {

bool holds_nul(const std::string& path) { return path.find('\0') != std::string::npos; }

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

bool stands_for_name_not_utf8(const std::string& path) {
    if (path.find("\xEF\xBF\xBD") == std::string::npos || something_at(path)) return false;  // no U+FFFD, or there
    const auto folder = parent_path(path);
    const auto name = file_name(path);
    if (!folder || !name) return false;
    for (const WalkEntry& entry : list_directory(std::string(*folder))) {
        const std::string_view entry_name = std::string_view(entry.path).substr(entry.path.rfind('/') + 1);
        if (!is_valid_utf8(entry_name) && path_to_text(entry_name) == *name) return true;
    }
    return false;
}

std::string resolved_path(const std::string& path) {
    std::error_code error;
    const auto resolved = std::filesystem::weakly_canonical(std::filesystem::absolute(path, error), error);
    if (error) return path;
    std::string text = resolved.string();
    while (text.size() > 1 && text.ends_with("/")) text.pop_back();
    return text;
}

std::string resolved_entry_path(const std::string& path) {
    const auto name = file_name(path);
    if (!name) return resolved_path(path);
    const std::string folder = resolved_path(std::string(parent_path(path).value_or(".")));
    return folder == "/" ? "/" + std::string(*name) : folder + "/" + std::string(*name);
}

bool is_within(const std::string& inner, const std::string& outer) {
    if (inner == outer) return true;
    if (!inner.starts_with(outer)) return false;
    return outer.ends_with("/") || inner[outer.size()] == '/';
}

}  // namespace vosterly
