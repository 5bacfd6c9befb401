/*
 * Turns command and loopback answers into JSON values and counts a scan answer's plug-ins,
 * returning error text, not throwing, when an answer is not the expected shape.
 */
#include "answer_checks.hpp"

#include <variant>

namespace vosterly::bench {

std::expected<Json, std::string> answer_value(const CommandResult& result) {
    if (!result) return std::unexpected(result.error());
    if (const Json* value = std::get_if<Json>(&*result)) return *value;
    // Parsed without exceptions: bad text yields a discarded value instead.
    Json parsed = Json::parse(std::get<RawJson>(*result).text, nullptr, false);
    if (parsed.is_discarded()) return std::unexpected(std::string("the answer is not JSON"));
    return parsed;
}

std::expected<Json, std::string> loopback_value(const std::string& body) {
    Json parsed = Json::parse(body, nullptr, false);
    // A failed parse is discarded, which is no object, so it lands here too.
    if (!parsed.is_object() || !parsed.contains("ok")) return std::unexpected("the answer is not {\"ok\": ...}: " + body.substr(0, 200));
    return std::move(parsed["ok"]);
}

std::expected<ScanCounts, std::string> scan_counts(const Json& answer) {
    if (!answer.is_object() || !answer.contains("plugins") || !answer["plugins"].is_array())
        return std::unexpected(std::string("the answer holds no list of plug-ins"));
    ScanCounts counts;
    for (const Json& plugin : answer["plugins"]) {
        ++counts.plugins;
        // Entries lacking a non-null shop_url still count as plug-ins.
        if (plugin.is_object() && plugin.contains("shop_url") && !plugin["shop_url"].is_null()) ++counts.catalogued;
    }
    return counts;
}

}  // namespace vosterly::bench
