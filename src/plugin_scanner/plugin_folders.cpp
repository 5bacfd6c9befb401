/*
 * Lists the standard folders to scan, tells whether a path lies under one of them, and maps each
 * format to its bundle extension.
 */
#include "plugin_scanner/plugin_folders.hpp"

#include "platform/home_folder.hpp"
#include "text/path_text.hpp"

namespace vosterly {

std::vector<ScanLocation> standard_plugin_locations() {
    // Read once, so every per-user location is built from the same HOME text.
    const std::string home = home_text();
    std::vector<ScanLocation> locations;
    // Two locations per format, and four formats.
    locations.reserve(8);
    for (std::size_t i = 0; i < kAllFormats.size(); ++i) {
        const std::string system_folder(kSystemPluginFolders[i]);
        locations.push_back({system_folder, kAllFormats[i], true});
        locations.push_back({home + system_folder, kAllFormats[i], false});
    }
    return locations;
}

bool is_in_standard_folder(std::string_view path) {
    const std::string text = path_to_text(path);
    for (std::string_view folder : kSystemPluginFolders)
        if (text.starts_with(folder)) return true;
    const std::string home = home_text();
    // Only a path under HOME gets the per-user test, made on the text left after HOME.
    if (!text.starts_with(home)) return false;
    const std::string_view rest = std::string_view(text).substr(home.size());
    for (std::string_view folder : kSystemPluginFolders)
        if (rest.starts_with(folder)) return true;
    return false;
}

std::string_view format_extension(PluginFormat format) {
    switch (format) {
        case PluginFormat::AU: return "component";
        case PluginFormat::VST: return "vst";
        case PluginFormat::VST3: return "vst3";
        case PluginFormat::AAX: return "aaxplugin";
    }
    // Reached only by a value outside the four named formats.
    return "vst3";
}

}  // namespace vosterly
