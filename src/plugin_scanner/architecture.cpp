/*
 * Works out which processor architectures a plug-in bundle's executable holds. detect_architecture
 * takes the first regular file listed in the bundle's "Contents/MacOS" and passes it to
 * architecture_of_binary. That function asks macho_architectures for the names, joins them with
 * spaces and lets architecture_from_names match the joined text. Each failure along the way gives
 * Unknown.
 */
#include "plugin_scanner/architecture.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>

#include "platform/directory_walk.hpp"
#include "platform/macho_architectures.hpp"
#include "platform/something_at.hpp"
#include "text/path_text.hpp"
#include "text/utf8.hpp"

namespace vosterly {
namespace {

// The first entry of the folder, in listing order, whose own type is a regular file.
std::optional<std::string> first_regular_file(const std::string& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return std::nullopt;
    std::optional<std::string> found;
    while (dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        // The entries "." and ".." are skipped.
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
        bool regular = entry->d_type == DT_REG;
        // Where the listing does not give the type, fstatat without following finds it, and an
        // entry that cannot be examined is skipped. A link is never regular here, so a link to the
        // executable is passed over.
        if (entry->d_type == DT_UNKNOWN) {
            struct stat st;
            if (::fstatat(::dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            regular = S_ISREG(st.st_mode);
        }
        if (regular) {
            found = join_path(folder, name);
            break;
        }
    }
    ::closedir(dir);
    return found;
}

}  // namespace

Architecture architecture_from_names(std::string_view names) {
    std::string lower(names);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // Matching is by substring in lowercased text. "ARM64E x86_64H" becomes "arm64e x86_64h",
    // which holds both names and gives Universal, while "i386" gives Unknown.
    const bool arm = lower.find("arm64") != std::string::npos;
    const bool intel = lower.find("x86_64") != std::string::npos;
    if (arm && intel) return Architecture::Universal;
    if (arm) return Architecture::AppleSilicon;
    if (intel) return Architecture::Intel;
    return Architecture::Unknown;
}

Architecture detect_architecture(const std::string& bundle_path) {
    const std::string folder = join_path(bundle_path, "Contents/MacOS");
    // A check that fails counts as nothing there, and a link in place of the folder is followed.
    if (!something_at(folder, Links::followed).value_or(false)) return Architecture::Unknown;
    const auto binary = first_regular_file(folder);
    if (!binary) return Architecture::Unknown;
    return architecture_of_binary(*binary);
}

Architecture architecture_of_binary(const std::string& binary_path) {
    // The platform's tool takes the binary's path as text; a path that has no text form
    // (invalid UTF-8) is not examined.
    if (!is_valid_utf8(binary_path)) return Architecture::Unknown;
    const auto names = macho_architectures(binary_path);
    if (!names) return Architecture::Unknown;
    // Example: the names {"x86_64", "arm64"} join to "x86_64 arm64", while an empty list joins to
    // "" and gives Unknown.
    std::string joined;
    for (const auto& name : *names) {
        if (!joined.empty()) joined.push_back(' ');
        joined += name;
    }
    return architecture_from_names(joined);
}

}  // namespace vosterly
