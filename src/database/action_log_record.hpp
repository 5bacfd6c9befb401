#pragma once
// One entry of the action log, as stored in `action_log` and as sent to the page. The log
// itself (writing, reading, undo) belongs to the file operations.
#include <expected>
#include <optional>
#include <string>

#include "database/sqlite_statement.hpp"
#include "text/json.hpp"

namespace vosterly {

struct ActionLogEntry {
    std::string id;           // random v4 UUID
    std::string action_type;  // "disable", "enable", "move", ...
    std::string description;
    std::string timestamp;    // RFC 3339 UTC in the database; local time in log_action's answer
    Json data;                // what an undo needs; null when nothing
    bool can_undo = true;
};

// The six columns of one `action_log` row (id, action_type, description, timestamp, data,
// can_undo), with `data` still as the stored text.
struct ActionLogRow {
    std::string id;
    std::string action_type;
    std::string description;
    std::string timestamp;
    std::optional<std::string> data;
    bool can_undo = true;
};

// Reads columns 0 to 5 of the current row: four texts, a text or NULL, an integer (true when
// not 0). A column of another storage class fails the row.
std::expected<ActionLogRow, std::string> map_action_log_row(const Statement& statement);

// How many arrays and objects deep a stored `data` value may be nested.
inline constexpr int kMaxActionDataDepth = 128;

// The stored `data` text as a value: NULL, text that is not JSON and a value nested deeper
// than kMaxActionDataDepth all give null.
Json parse_action_data(const std::optional<std::string>& text);

ActionLogEntry action_log_entry_from_row(const ActionLogRow& row);

// Appends the entry's object; the members of every object inside `data` are written in
// ascending byte order of their keys, whatever order they were stored in.
void action_log_entry_to_json(const ActionLogEntry& entry, std::string& out);

// A copy of `value` whose objects, at every depth, hold their members in ascending byte order
// of their keys.
Json with_sorted_keys(const Json& value);

}  // namespace vosterly
