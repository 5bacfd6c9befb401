#include "duplicate_detector/duplicate_report.hpp"

#include <fmt/format.h>

#include <cmath>
#include <iterator>
#include <string>
#include <utility>

#include "database/plugin_members_json.hpp"
#include "text/json_writer.hpp"

namespace vosterly {
namespace {

// A report of a large library holds thousands of members, so its text is written piece by
// piece, exactly as the JSON library would write a tree of values built first.

// The float's shortest decimal text, with a fractional part when it has none ("1.0", "0.8"):
// 0.8f is written "0.8" and not with the digits of its binary value.
void append_shortest_float(std::string& out, float value) {
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    const std::size_t at = out.size();
    fmt::format_to(std::back_inserter(out), "{}", value);
    if (out.find_first_of(".e", at) == std::string::npos) out += ".0";
}

void append_member(std::string& out, const DuplicatePlugin& member) {
    using K = PluginKey;
    out += '{';
    append_plugin_members<K::id, K::name, K::manufacturer, K::version, K::format, K::path, K::bundle_id, K::file_size,
                          K::modified_date, K::is_standard_location, K::architecture>(out, member);
    out += '}';
}

void append_group(std::string& out, const DuplicateGroup& group) {
    out += "{\"plugin_name\":";
    append_json_string(out, group.plugin_name);
    out += ",\"manufacturer\":";
    append_json_string(out, group.manufacturer);
    out += ",\"duplicates\":[";
    for (std::size_t i = 0; i < group.duplicates.size(); ++i) {
        if (i > 0) out += ',';
        append_member(out, group.duplicates[i]);
    }
    out += "],\"bundle_id\":";
    append_json_optional(out, group.bundle_id);
    out += ",\"confidence\":";
    append_shortest_float(out, group.confidence);
    out += '}';
}

std::size_t length(const std::optional<std::string>& text) { return text ? text->size() : 0; }

// A little more than the text takes when nothing needs escaping, so that room for the whole of
// it is made once: growing a text of megabytes copies it every time.
std::size_t json_size_hint(const DuplicateReport& report) {
    std::size_t size = 128;
    for (const DuplicateGroup& group : report.groups) {
        size += 96 + group.plugin_name.size() + group.manufacturer.size() + length(group.bundle_id);
        for (const DuplicatePlugin& member : group.duplicates) {
            size += 240 + member.id.size() + member.name.size() + member.manufacturer.size() + member.version.size() +
                    member.path.size() + length(member.bundle_id) + length(member.modified_date);
        }
    }
    return size;
}

}  // namespace

DuplicatePlugin duplicate_member(const Plugin& plugin) {
    return DuplicatePlugin{plugin.id,        plugin.name,          plugin.manufacturer,
                           plugin.version,   plugin.format,        plugin.path,
                           plugin.bundle_id, plugin.file_size,     plugin.modified_date,
                           plugin.is_standard_location,            plugin.architecture};
}

DuplicatePlugin duplicate_member(Plugin&& plugin) {
    return DuplicatePlugin{std::move(plugin.id),        std::move(plugin.name),      std::move(plugin.manufacturer),
                           std::move(plugin.version),   plugin.format,               std::move(plugin.path),
                           std::move(plugin.bundle_id), plugin.file_size,            std::move(plugin.modified_date),
                           plugin.is_standard_location, plugin.architecture};
}

std::string duplicate_report_to_json(const DuplicateReport& report) {
    std::string out;
    out.reserve(json_size_hint(report));
    out += "{\"groups\":[";
    for (std::size_t i = 0; i < report.groups.size(); ++i) {
        if (i > 0) out += ',';
        append_group(out, report.groups[i]);
    }
    out += "],\"total_plugins_scanned\":";
    append_json_number(out, report.total_plugins_scanned);
    out += ",\"total_duplicates_found\":";
    append_json_number(out, report.total_duplicates_found);
    out += ",\"scan_time_ms\":";
    append_json_number(out, report.scan_time_ms);
    out += '}';
    return out;
}

}  // namespace vosterly
