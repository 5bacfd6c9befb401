#pragma once
// The JSON the page reads for plug-ins and scan results: compact, keys in record field order,
// every key always written (null for an absent value), texts with invalid UTF-8 sequences
// replaced by U+FFFD.
#include <span>
#include <string>
#include <string_view>

#include "records/records.hpp"
#include "text/json.hpp"

namespace vosterly {

// Appends the plug-in's object (its 20 keys) to `out`.
void plugin_to_json(const Plugin& plugin, std::string& out);

// Appends "[" then every plug-in's object, separated by ",", then "]".
void plugin_list_to_json(std::span<const Plugin> plugins, std::string& out);

// The whole answer object: plugins, locations, errors, api_available.
std::string scan_result_to_json(const ScanResult& result);

// The same object in pieces, for a list written record by record in between: the head
// (`{"plugins":`), then the list, then the tail from `result` (everything after the list).
std::string_view scan_result_json_head();
void append_scan_result_tail(const ScanResult& result, std::string& out);

// About how many bytes a plug-in's object takes, to make room for a list at once.
constexpr std::size_t kPluginJsonSizeHint = 640;

Json scan_location_to_value(const ScanLocation& location);

}  // namespace vosterly
