/*
 * Turns stored action_log rows into entries for the page: map_action_log_row reads one row's six
 * columns, action_log_entry_from_row parses the stored data text through parse_action_data, and
 * action_log_entry_to_json writes the entry compactly, with the keys of every object inside data
 * sorted by with_sorted_keys.
 */
#include "database/action_log_record.hpp"

#include <algorithm>
#include <utility>
#include <vector>

namespace vosterly {

std::expected<ActionLogRow, std::string> map_action_log_row(const Statement& statement) {
    RowReader read(statement);
    ActionLogRow row;
    row.id = read.text();
    row.action_type = read.text();
    row.description = read.text();
    row.timestamp = read.text();
    row.data = read.optional_text();
    // Column 5 is read from the statement itself, after the reader's five columns; the reader's
    // error is checked first, then this one.
    auto can_undo = statement.int64(5);
    if (read.error()) return std::unexpected(*read.error());
    if (!can_undo) return std::unexpected(can_undo.error());
    row.can_undo = *can_undo != 0;
    return row;
}

Json parse_action_data(const std::optional<std::string>& text) {
    if (!text) return nullptr;
    // Writing a value out recurses once per level, so a stored text nested deeper than any
    // undo record needs would overflow the stack on its way to the page; it counts as
    // unreadable instead.
    bool too_deep = false;
    // An array or object that opens at depth kMaxActionDataDepth or deeper is refused; from then
    // on every event is refused, and the flag turns the whole result into null.
    auto limit_depth = [&](int depth, Json::parse_event_t event, Json&) {
        if ((event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start) &&
            depth >= kMaxActionDataDepth) {
            too_deep = true;
        }
        return !too_deep;
    };
    // With exceptions off, text that is not JSON gives a discarded value instead of throwing.
    Json value = Json::parse(*text, limit_depth, false);
    if (too_deep || value.is_discarded()) return nullptr;
    return value;
}

ActionLogEntry action_log_entry_from_row(const ActionLogRow& row) {
    return ActionLogEntry{row.id, row.action_type, row.description, row.timestamp,
                          parse_action_data(row.data), row.can_undo};
}

Json with_sorted_keys(const Json& value) {
    if (value.is_array()) {
        Json copy = Json::array();
        for (const Json& element : value) copy.push_back(with_sorted_keys(element));
        return copy;
    }
    if (!value.is_object()) return value;
    // Pointers to the members avoid copying them before the sort; std::string compares bytes, so
    // "B" sorts before "a".
    std::vector<std::pair<std::string, const Json*>> members;
    for (const auto& [key, member] : value.items()) members.emplace_back(key, &member);
    std::sort(members.begin(), members.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    Json copy = Json::object();
    for (const auto& [key, member] : members) copy[key] = with_sorted_keys(*member);
    return copy;
}

void action_log_entry_to_json(const ActionLogEntry& entry, std::string& out) {
    Json object = Json::object();
    object["id"] = entry.id;
    object["action_type"] = entry.action_type;
    object["description"] = entry.description;
    object["timestamp"] = entry.timestamp;
    object["data"] = with_sorted_keys(entry.data);
    object["can_undo"] = entry.can_undo;
    out += to_compact_json(object);
}

}  // namespace vosterly
