#pragma once
// The eight standard plug-in folders (a system-wide and a per-user one per format) and the
// meaning of the folder type texts of the settings.
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "database/plugin_enums.hpp"  // format_text, format_from_folder_type
#include "records/records.hpp"

namespace vosterly {

// The system folder of each format, in the format order AU, VST, VST3, AAX. The per-user
// folder is HOME followed directly by the same text.
inline constexpr std::array<std::string_view, 4> kSystemPluginFolders = {
    "/Library/Audio/Plug-Ins/Components",
    "/Library/Audio/Plug-Ins/VST",
    "/Library/Audio/Plug-Ins/VST3",
    "/Library/Application Support/Avid/Audio/Plug-Ins",
};

inline constexpr std::array<PluginFormat, 4> kAllFormats = {PluginFormat::AU, PluginFormat::VST,
                                                            PluginFormat::VST3, PluginFormat::AAX};

// Per format, the system folder (is_system true) then the same folder under HOME (false).
// Folders that do not exist are listed all the same.
std::vector<ScanLocation> standard_plugin_locations();

// Whether the path's text begins with a system folder text, or with HOME followed by one: a
// plain byte-prefix test, so ".../VST" also covers ".../VST3" and ".../VSTx".
bool is_in_standard_folder(std::string_view path);

// "component", "vst", "vst3", "aaxplugin": the bundle extension of the format, without the dot.
std::string_view format_extension(PluginFormat format);

}  // namespace vosterly
