#include "plugin_scanner/folder_walk.hpp"

#include <sys/stat.h>

#include <array>
#include <fmt/format.h>
#include <unordered_set>

#include "platform/diagnostics.hpp"
#include "plugin_scanner/path_text.hpp"
#include "plugin_scanner/plugin_folders.hpp"

namespace vosterly {
namespace {

bool exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// The disabled forms of an extension E, ".E.disabled" and "E.disabled", made once: the walk
// tests them for every entry of every pass.
struct DisabledForms {
    std::string dotted;
    std::string suffix;
};

const DisabledForms& disabled_forms(std::string_view extension) {
    static const std::array<DisabledForms, 4> forms = [] {
        std::array<DisabledForms, 4> made;
        for (std::size_t i = 0; i < kAllFormats.size(); ++i) {
            const std::string_view e = format_extension(kAllFormats[i]);
            made[i] = {fmt::format(".{}.disabled", e), fmt::format("{}.disabled", e)};
        }
        return made;
    }();
    for (std::size_t i = 0; i < kAllFormats.size(); ++i)
        if (format_extension(kAllFormats[i]) == extension) return forms[i];
    thread_local DisabledForms other;
    other = {fmt::format(".{}.disabled", extension), fmt::format("{}.disabled", extension)};
    return other;
}

}  // namespace

bool entry_matches_extension(bool is_directory, std::string_view name,
                             std::optional<std::string_view> file_extension, std::string_view extension) {
    const DisabledForms& forms = disabled_forms(extension);
    if (name.find(forms.dotted) != std::string_view::npos || name.ends_with(forms.suffix)) return true;
    if (is_directory) {
        return name.size() > extension.size() && name.ends_with(extension) &&
               name[name.size() - extension.size() - 1] == '.';
    }
    return file_extension && *file_extension == extension;
}

std::string debug_type_text(const std::optional<std::string>& type_text) {
    if (!type_text) return "None";
    return fmt::format("Some({})", debug_quoted(*type_text));
}

DirectoryScan scan_directory(const ScanLocation& location) {
    LocationScanner scanner({location});
    return scanner.take(0);
}

ScanResult scan_plugins_in_paths(const std::vector<ScanPath>& folders, const KnownPluginIds* known) {
    log_stderr(fmt::format("[DEBUG] scan_plugins_in_paths called with {} paths", folders.size()));

    struct FolderPlan {
        std::string expanded;
        bool exists = false;
        std::size_t first_location = 0;
    };
    std::vector<FolderPlan> plans;
    std::vector<ScanLocation> locations;
    for (const auto& [folder, type_text] : folders) {
        FolderPlan plan;
        plan.expanded = expand_home(folder);
        plan.exists = exists(plan.expanded);
        plan.first_location = locations.size();
        if (plan.exists) {
            const bool is_system = folder.empty() || folder[0] != '~';
            if (type_text) {
                locations.push_back({plan.expanded, format_from_folder_type(*type_text), is_system});
            } else {
                for (PluginFormat format : kAllFormats) locations.push_back({plan.expanded, format, is_system});
            }
        }
        plans.push_back(std::move(plan));
    }

    LocationScanner scanner(locations, known);
    std::size_t found = 0;
    for (std::size_t i = 0; i < locations.size(); ++i) found += scanner.found_count(i);
    ScanResult result;
    result.plugins.reserve(found);
    // The first reading of a path wins. The set views the paths of the plug-ins kept, which do
    // not move (the list's room is set beforehand), and of the unread ones.
    std::unordered_set<std::string_view> seen;
    seen.reserve(found);
    std::vector<std::string> unread;
    unread.reserve(known != nullptr ? found : 0);
    std::size_t unique = 0;
    for (std::size_t i = 0; i < folders.size(); ++i) {
        const auto& [folder, type_text] = folders[i];
        const FolderPlan& plan = plans[i];
        log_stderr(fmt::format("[DEBUG] Scanning path: {} (type: {})", folder, debug_type_text(type_text)));
        log_stderr(fmt::format("[DEBUG] Expanded path: {}", plan.expanded));
        if (!plan.exists) {
            log_stderr(fmt::format("[DEBUG] Path does not exist: {}", plan.expanded));
            continue;
        }
        const std::size_t passes = type_text ? 1 : kAllFormats.size();
        for (std::size_t pass = 0; pass < passes; ++pass) {
            const ScanLocation& location = locations[plan.first_location + pass];
            DirectoryScan scan = scanner.take(plan.first_location + pass);
            const std::size_t count = scan.plugins.size() + scan.unread.size();
            if (type_text || count > 0) {
                log_stderr(fmt::format("[DEBUG] Found {} {} plugins in {}", count, format_text(location.format),
                                       plan.expanded));
            }
            for (Plugin& plugin : scan.plugins) {
                if (seen.contains(plugin.path)) continue;
                result.plugins.push_back(std::move(plugin));
                seen.insert(result.plugins.back().path);
                ++unique;
            }
            for (std::string& path : scan.unread) {
                if (seen.contains(path)) continue;
                unread.push_back(std::move(path));
                seen.insert(unread.back());
                ++unique;
            }
            for (std::string& error : scan.errors) result.errors.push_back(std::move(error));
        }
    }
    log_stderr(fmt::format("[DEBUG] Total unique plugins found: {}", unique));
    result.api_available = true;
    return result;
}

}  // namespace vosterly
