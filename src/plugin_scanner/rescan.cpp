// rescan_plugins: re-reads given bundle paths and stores what they hold now.
#include <sys/stat.h>

#include <array>
#include <string>

#include "database/plugin_json.hpp"
#include "database/plugin_rows.hpp"
#include "plugin_scanner/bundle_reader.hpp"
#include "plugin_scanner/folder_walk.hpp"
#include "plugin_scanner/path_text.hpp"
#include "plugin_scanner/plugin_folders.hpp"
#include "plugin_scanner/plugin_id.hpp"
#include "plugin_scanner/scan_commands.hpp"

namespace vosterly {
namespace {

// The format whose name rules the path's own last component fits, trying the extensions in
// the walk's order; nothing for a path that is not a plug-in.
std::optional<PluginFormat> format_of(const std::string& path, const struct stat& st) {
    const bool is_directory = S_ISDIR(st.st_mode);
    if (!is_directory && !S_ISREG(st.st_mode)) return std::nullopt;
    const auto raw_name = file_name(path);
    const std::string name = raw_name && is_valid_utf8(*raw_name) ? std::string(*raw_name) : std::string();
    std::optional<std::string> extension;
    if (!is_directory) {
        if (auto raw = file_extension(path)) extension = is_valid_utf8(*raw) ? std::string(*raw) : std::string();
    }
    std::optional<std::string_view> extension_view;
    if (extension) extension_view = *extension;
    for (PluginFormat format : kAllFormats)
        if (entry_matches_extension(is_directory, name, extension_view, format_extension(format))) return format;
    return std::nullopt;
}

}  // namespace

CommandResult rescan_plugins(const std::vector<std::string>& paths) {
    std::vector<Plugin> answered;
    for (const std::string& path : paths) {
        struct stat st;
        std::optional<PluginFormat> format;
        if (::stat(path.c_str(), &st) == 0) format = format_of(path, st);
        if (!format) {
            // Gone, or not a plug-in: whatever row this path had goes.
            (void)delete_plugin_row(make_plugin_id(path_to_text(path)));
            continue;
        }
        Plugin plugin = parse_plugin_bundle(path, *format);
        // A plug-in whose row could not be written must not be answered as if it were stored.
        if (auto written = upsert_plugin(plugin_to_row(plugin)); !written)
            return std::unexpected("Failed to save plugin to database: " + written.error());
        answered.push_back(std::move(plugin));
    }
    std::string json;
    plugin_list_to_json(answered, json);
    return RawJson{std::move(json)};
}

}  // namespace vosterly
