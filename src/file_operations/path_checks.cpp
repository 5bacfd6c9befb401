/*
 * Answers, from what the disk holds, whether a path is there, where it resolves and why a path
 * written with U+FFFD names nothing. stands_for_name_not_utf8 and part_named_not_utf8 list a
 * folder and compare each entry whose name is not UTF-8, once through path_to_text, with the
 * component given. plugin_missing builds its message on part_named_not_utf8.
 */
#include "file_operations/path_checks.hpp"

#include <filesystem>

#include "platform/directory_walk.hpp"
#include "platform/real_path.hpp"
#include "platform/something_at.hpp"
#include "text/path_text.hpp"
#include "text/utf8.hpp"

namespace vosterly {

bool holds_nul(const std::string& path) { return path.find('\0') != std::string::npos; }

bool moved_on_disk(const std::string& source, const std::string& target) {
    // A source that cannot be checked counts as gone and a target that cannot be checked as
    // absent, so the move reads as done only once the target is seen.
    return !something_at(source, Links::not_followed).value_or(false) &&
           something_at(target, Links::not_followed).value_or(false);
}

bool stands_for_name_not_utf8(const std::string& path) {
    // A failed check counts as something there, so the answer is true only where absence is
    // confirmed.
    if (path.find("\xEF\xBF\xBD") == std::string::npos || something_at(path, Links::not_followed).value_or(true))
        return false;  // no U+FFFD, or there
    const auto folder = parent_path(path);
    const auto name = file_name(path);
    if (!folder || !name) return false;
    for (const WalkEntry& entry : list_directory(std::string(*folder))) {
        // With no "/" in entry.path, rfind gives npos, npos + 1 wraps to 0, and the whole path is
        // the name.
        const std::string_view entry_name = std::string_view(entry.path).substr(entry.path.rfind('/') + 1);
        if (!is_valid_utf8(entry_name) && path_to_text(entry_name) == *name) return true;
    }
    return false;
}

std::string resolved_path(const std::string& path) { return real_path(path); }

std::string resolved_entry_path(const std::string& path) {
    const auto name = file_name(path);
    if (!name) return resolved_path(path);
    // A bare name resolves its folder from "."; the root case keeps "/link" from becoming
    // "//link".
    const std::string folder = resolved_path(std::string(parent_path(path).value_or(".")));
    return folder == "/" ? "/" + std::string(*name) : folder + "/" + std::string(*name);
}

bool is_within(const std::string& inner, const std::string& outer) { return path_within(inner, outer); }

std::optional<std::string> part_named_not_utf8(const std::string& path) {
    if (path.find("\xEF\xBF\xBD") == std::string::npos || something_at(path, Links::followed).value_or(false))
        return std::nullopt;
    // Down the path while its parts are there, to the first that is not.
    std::string reached = path.starts_with('/') ? "/" : "";
    std::size_t at = reached.size();
    while (at < path.size()) {
        std::size_t slash = path.find('/', at);
        if (slash == std::string::npos) slash = path.size();
        const std::string_view part = std::string_view(path).substr(at, slash - at);
        at = slash + 1;
        // Runs of "/" give empty parts, which are skipped; after the last part `at` passes the end
        // and the loop stops.
        if (part.empty()) continue;
        const std::string next = reached.empty() || reached.ends_with('/') ? reached + std::string(part)
                                                                           : reached + "/" + std::string(part);
        // A part whose check fails counts as there, and the walk goes on past it.
        if (something_at(next, Links::not_followed).value_or(true)) {
            reached = next;
            continue;
        }
        // Only the first missing part is looked into: "/A/b\xEF\xBF\xBD/x", with /A there and no
        // b\xEF\xBF\xBD, lists /A and returns "/A/b\xEF\xBF\xBD" if it holds such an entry.
        for (const WalkEntry& entry : list_directory(reached.empty() ? "." : reached)) {
            const std::string_view name = std::string_view(entry.path).substr(entry.path.rfind('/') + 1);
            if (!is_valid_utf8(name) && path_to_text(name) == part) return next;
        }
        return std::nullopt;
    }
    // Every part was there with links not followed, as for a link at the end that points nowhere.
    return std::nullopt;
}

std::optional<std::string> plugin_missing(const std::string& path) {
    // A check that fails counts as nothing there, so the plug-in is reported missing.
    if (something_at(path, Links::followed).value_or(false)) return std::nullopt;
    const std::string missing = "Plugin not found at " + path;
    if (auto part = part_named_not_utf8(path)) return missing + ": the name of " + *part + " on disk is not valid UTF-8";
    return missing;
}

bool has_dot_part(const std::string& path) {
    std::size_t start = 0;
    while (true) {
        const std::size_t end = path.find('/', start);
        // With no further "/" the rest is taken whole: "a/../b" yields "a", then "..", and answers
        // true.
        const std::string_view part = std::string_view(path).substr(start, end == std::string::npos ? end : end - start);
        if (part == "." || part == "..") return true;
        if (end == std::string::npos) return false;
        start = end + 1;
    }
}

}  // namespace vosterly
