/*
 * Writes plug-ins and scan results as JSON text. Each plug-in object is appended member by member
 * straight into a shared output string, while the locations and error texts are built as a Json
 * value and then compacted. scan_result_to_json joins the head, the plug-in list and the tail, in
 * that order, in one reserved buffer.
 */
#include "database/plugin_json.hpp"

#include "database/plugin_enums.hpp"
#include "database/plugin_members_json.hpp"

namespace vosterly {
void plugin_to_json(const Plugin& plugin, std::string& out) {
    out += '{';
    append_every_plugin_member(out, plugin);
    out += '}';
}

void plugin_list_to_json(std::span<const Plugin> plugins, std::string& out) {
    out += '[';
    bool first = true;
    for (const Plugin& plugin : plugins) {
        // The comma goes before every object but the first, so an empty span gives "[]" and one
        // plug-in gives "[{...}]".
        if (!first) out += ',';
        first = false;
        plugin_to_json(plugin, out);
    }
    out += ']';
}

Json scan_location_to_value(const ScanLocation& location) {
    Json object = Json::object();
    object["path"] = location.path;
    object["format"] = format_text(location.format);
    object["is_system"] = location.is_system;
    return object;
}

std::string_view scan_result_json_head() { return "{\"plugins\":"; }

void append_scan_result_tail(const ScanResult& result, std::string& out) {
    Json locations = Json::array();
    for (const ScanLocation& location : result.locations) locations.push_back(scan_location_to_value(location));
    // The tail opens with a comma because it follows the list the head began, and its last brace
    // closes the head's object.
    out += ",\"locations\":";
    out += to_compact_json(locations);
    out += ",\"errors\":";
    out += to_compact_json(Json(result.errors));
    out += ",\"api_available\":";
    out += result.api_available ? "true" : "false";
    out += '}';
}

std::string scan_result_to_json(const ScanResult& result) {
    std::string out;
    // Room for the fixed keys plus the hint for each plug-in: 10 plug-ins reserve 64 + 6400 = 6464
    // bytes.
    out.reserve(64 + kPluginJsonSizeHint * result.plugins.size());
    out += scan_result_json_head();
    plugin_list_to_json(result.plugins, out);
    append_scan_result_tail(result, out);
    return out;
}

}  // namespace vosterly
