/*
 * Converts plug-in formats and architectures to and from their text forms. Each writer maps an
 * enumerator to one fixed text. Each reader compares exact texts and falls back to VST3 or to
 * Unknown for anything it does not match.
 */
#include "database/plugin_enums.hpp"

namespace vosterly {

const char* format_text(PluginFormat format) {
    switch (format) {
        case PluginFormat::AU: return "AU";
        case PluginFormat::VST: return "VST";
        case PluginFormat::AAX: return "AAX";
        // VST3 leaves the switch so the single return below answers both VST3 and any value
        // outside the enumerators.
        case PluginFormat::VST3: break;
    }
    return "VST3";
}

PluginFormat format_from_db_text(std::string_view text) {
    if (text == "AU") return PluginFormat::AU;
    if (text == "VST") return PluginFormat::VST;
    if (text == "AAX") return PluginFormat::AAX;
    return PluginFormat::VST3;
}

PluginFormat format_from_folder_type(std::string_view type) {
    if (type == "component") return PluginFormat::AU;
    if (type == "vst") return PluginFormat::VST;
    if (type == "aax") return PluginFormat::AAX;
    return PluginFormat::VST3;
}

const char* architecture_text(Architecture architecture) {
    switch (architecture) {
        case Architecture::AppleSilicon: return "AppleSilicon";
        case Architecture::Intel: return "Intel";
        case Architecture::Universal: return "Universal";
        case Architecture::Unknown: break;
    }
    return "Unknown";
}

Architecture architecture_from_db_text(const std::optional<std::string>& text) {
    // A NULL column gives Unknown before any comparison, so `*text` is read only when a text is
    // present.
    if (!text) return Architecture::Unknown;
    if (*text == "AppleSilicon") return Architecture::AppleSilicon;
    if (*text == "Intel") return Architecture::Intel;
    if (*text == "Universal") return Architecture::Universal;
    return Architecture::Unknown;
}

}  // namespace vosterly
