#include "duplicate_detector/duplicate_report.hpp"

#include <fmt/format.h>

#include <string>

#include "database/plugin_enums.hpp"
#include "lib/json.hpp"

namespace vosterly {
namespace {

template <typename T>
Json optional_value(const std::optional<T>& value) {
    if (!value) return Json(nullptr);
    return Json(*value);
}

// The float's shortest decimal text read back as a double, so 0.8f is written "0.8" and not
// with the digits of its binary value.
Json shortest_float(float value) { return Json(std::stod(fmt::format("{}", value))); }

Json member_to_value(const DuplicatePlugin& member) {
    Json object = Json::object();
    object["id"] = member.id;
    object["name"] = member.name;
    object["manufacturer"] = member.manufacturer;
    object["version"] = member.version;
    object["format"] = format_text(member.format);
    object["path"] = member.path;
    object["bundle_id"] = optional_value(member.bundle_id);
    object["file_size"] = optional_value(member.file_size);
    object["modified_date"] = optional_value(member.modified_date);
    object["is_standard_location"] = member.is_standard_location;
    object["architecture"] = member.architecture ? Json(architecture_text(*member.architecture)) : Json(nullptr);
    return object;
}

Json group_to_value(const DuplicateGroup& group) {
    Json members = Json::array();
    for (const DuplicatePlugin& member : group.duplicates) members.push_back(member_to_value(member));
    Json object = Json::object();
    object["plugin_name"] = group.plugin_name;
    object["manufacturer"] = group.manufacturer;
    object["duplicates"] = std::move(members);
    object["bundle_id"] = optional_value(group.bundle_id);
    object["confidence"] = shortest_float(group.confidence);
    return object;
}

}  // namespace

DuplicatePlugin duplicate_member(const Plugin& plugin) {
    return DuplicatePlugin{plugin.id,        plugin.name,          plugin.manufacturer,
                           plugin.version,   plugin.format,        plugin.path,
                           plugin.bundle_id, plugin.file_size,     plugin.modified_date,
                           plugin.is_standard_location,            plugin.architecture};
}

std::string duplicate_report_to_json(const DuplicateReport& report) {
    Json groups = Json::array();
    for (const DuplicateGroup& group : report.groups) groups.push_back(group_to_value(group));
    Json object = Json::object();
    object["groups"] = std::move(groups);
    object["total_plugins_scanned"] = report.total_plugins_scanned;
    object["total_duplicates_found"] = report.total_duplicates_found;
    object["scan_time_ms"] = report.scan_time_ms;
    return to_compact_json(object);
}

}  // namespace vosterly
