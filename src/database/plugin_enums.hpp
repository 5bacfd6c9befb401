#pragma once
// The one text form of each plug-in format and architecture, used alike in JSON, in the
// database and in diagnostic texts, and the tolerant readers of stored texts.
#include <optional>
#include <string>
#include <string_view>

#include "records/records.hpp"

namespace vosterly {

// "AU", "VST", "VST3", "AAX".
const char* format_text(PluginFormat format);
// A stored format text: "AU", "VST" and "AAX" (exactly) give those; anything else is VST3.
PluginFormat format_from_db_text(std::string_view text);
// A folder type of the settings: "component", "vst" and "aax" give AU, VST and AAX; anything
// else ("vst3" included) is VST3.
PluginFormat format_from_folder_type(std::string_view type);

// "AppleSilicon", "Intel", "Universal", "Unknown".
const char* architecture_text(Architecture architecture);
// A stored architecture: the three known names give those; any other text and NULL give
// Unknown, so a plug-in read back always has an architecture.
Architecture architecture_from_db_text(const std::optional<std::string>& text);

}  // namespace vosterly
