/*
 * Keeps the action log in the database and reverses logged actions. Logging inserts a row and
 * prunes the table in one locked span. Listing and undo both read through read_action_log, so only
 * the rows it returns can be shown or undone. An undo parses the row's stored data, reverses a
 * toggle or a move, and deletes the row only after the reversal succeeded, so a failed undo can be
 * tried again.
 */
#include "file_operations/action_log.hpp"

#include <ctime>

#include "database/connection.hpp"
#include "database/sqlite_statement.hpp"
#include "database/timestamp.hpp"
#include "database/uuid.hpp"
#include "file_operations/toggle.hpp"
#include "platform/clocks.hpp"
#include "platform/process.hpp"
#include "platform/something_at.hpp"
#include "text/path_text.hpp"

namespace vosterly {
namespace {

// Local wall time as "YYYY-MM-DD HH:MM:SS", used only for the entry log_action answers; the stored
// row gets the UTC text from db_timestamp_now instead.
std::string local_time_text() {
    const std::time_t now = std::chrono::system_clock::to_time_t(wall_now());
    std::tm parts{};
    ::localtime_r(&now, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
    return text;
}

RawJson entry_json(const ActionLogEntry& entry) {
    RawJson out;
    action_log_entry_to_json(entry, out.text);
    return out;
}

// A pointer into `data`, valid while `data` lives; null when `data` is no object or the key is
// missing or not a string, which the undo takes as nothing to reverse.
const std::string* text_member(const Json& data, const char* key) {
    if (!data.is_object()) return nullptr;
    auto found = data.find(key);
    if (found == data.end() || !found->is_string()) return nullptr;
    return found->get_ptr<const std::string*>();
}

// Refuses when the original path is taken, and also when something_at cannot tell, since
// value_or(true) counts an unknown answer as taken.
std::expected<void, std::string> undo_move(const std::string& new_path, const std::string& original_path) {
    // mv onto an existing name would replace it, or put the file inside a folder of that name.
    if (something_at(original_path, Links::not_followed).value_or(true))
        return std::unexpected("Failed to undo move: " + original_path + " already exists");
    // "--" ends mv's options, so a path starting with "-" is read as a path.
    auto ran = run_process("mv", {"--", new_path, original_path});
    if (!ran) return std::unexpected("Failed to undo move: " + ran.error());
    if (!ran->succeeded()) return std::unexpected("Failed to undo move: " + path_to_text(ran->err));
    return {};
}

}  // namespace

// Any failed step, whether locking, preparing, stepping or mapping a row, discards the rows read
// so far and answers only the error.
std::expected<std::vector<ActionLogRow>, std::string> read_action_log() {
    auto db = lock_database();
    if (!db) return std::unexpected(db.error());
    auto statement = Statement::prepare(
        db->handle(),
        "SELECT id, action_type, description, timestamp, data, can_undo FROM action_log ORDER BY timestamp DESC LIMIT 50");
    if (!statement) return std::unexpected(statement.error());
    std::vector<ActionLogRow> rows;
    while (true) {
        auto more = statement->step();
        if (!more) return std::unexpected(more.error());
        if (!*more) break;
        auto row = map_action_log_row(*statement);
        if (!row) return std::unexpected(row.error());
        rows.push_back(std::move(*row));
    }
    return rows;
}

CommandResult log_action(const std::string& action_type, const std::string& description, const Json& data,
                         bool can_undo) {
    ActionLogEntry entry;
    entry.id = new_uuid_v4();
    entry.action_type = action_type;
    entry.description = description;
    entry.data = data;
    entry.can_undo = can_undo;
    {
        auto db = lock_database();
        if (!db) return std::unexpected("Failed to log action: " + db.error());
        // The time is stored as UTC text while the lock is held, and the data as compact JSON with
        // its keys sorted.
        const std::string stored_time = db_timestamp_now();
        const std::string stored_data = to_compact_json(with_sorted_keys(data));
        auto inserted = execute(db->handle(),
                                "INSERT INTO action_log (id, action_type, description, timestamp, data, can_undo) "
                                "VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                                {entry.id, action_type, description, stored_time, stored_data, sql_param(can_undo)});
        if (!inserted) return std::unexpected("Failed to log action: " + inserted.error());
        // Pruning after every insert keeps the newest 50 rows: a 51st row drops the one whose
        // timestamp text sorts lowest. A failure here answers an error although the new row is
        // already stored.
        auto pruned = execute(db->handle(),
                              "DELETE FROM action_log WHERE id NOT IN "
                              "(SELECT id FROM action_log ORDER BY timestamp DESC LIMIT 50)");
        if (!pruned) return std::unexpected("Failed to log action: " + pruned.error());
    }
    entry.timestamp = local_time_text();
    return entry_json(entry);
}

CommandResult get_action_log() {
    auto rows = read_action_log();
    if (!rows) return std::unexpected("Failed to get action log: " + rows.error());
    // Written piece by piece as {"entries":[...]}, with the rows in the order read, newest first.
    RawJson out{"{\"entries\":["};
    for (std::size_t i = 0; i < rows->size(); ++i) {
        if (i > 0) out.text += ",";
        action_log_entry_to_json(action_log_entry_from_row((*rows)[i]), out.text);
    }
    out.text += "]}";
    return out;
}

CommandResult undo_action(const std::string& action_id) {
    auto rows = read_action_log();
    if (!rows) return std::unexpected("Failed to get action log: " + rows.error());
    const ActionLogRow* row = nullptr;
    for (const ActionLogRow& candidate : *rows) {
        if (candidate.id == action_id) {
            row = &candidate;
            break;
        }
    }
    // An id that is unknown, or not among the rows read, answers null without an error, the same
    // answer as a successful undo.
    if (!row) return Json(nullptr);
    if (!row->can_undo) return std::unexpected(std::string("This action cannot be undone"));

    const Json data = parse_action_data(row->data);
    if (row->action_type == "disable" || row->action_type == "enable") {
        if (const std::string* plugin_id = text_member(data, "plugin_id")) {
            // The flag is true when the logged action was a disable; a missing plugin_id skips the
            // toggle, yet the row is still deleted below.
            auto toggled = toggle_plugin(*plugin_id, row->action_type == "disable");
            if (!toggled) return std::unexpected(toggled.error());
        }
    } else if (row->action_type == "move") {
        const std::string* original_path = text_member(data, "original_path");
        const std::string* new_path = text_member(data, "new_path");
        if (original_path && new_path) {
            if (auto moved = undo_move(*new_path, *original_path); !moved) return std::unexpected(moved.error());
        }
    } else {
        return std::unexpected(std::string("Unknown action type"));
    }

    // A fresh lock, since read_action_log's was released when it returned. If this delete fails,
    // the reversal has already happened while the row stays undoable.
    auto db = lock_database();
    if (!db) return std::unexpected("Failed to delete action: " + db.error());
    if (auto deleted = execute(db->handle(), "DELETE FROM action_log WHERE id = ?1", {action_id}); !deleted) {
        return std::unexpected("Failed to delete action: " + deleted.error());
    }
    return Json(nullptr);
}

CommandResult clear_action_log() {
    auto db = lock_database();
    if (!db) return std::unexpected("Failed to clear action log: " + db.error());
    if (auto cleared = execute(db->handle(), "DELETE FROM action_log"); !cleared) {
        return std::unexpected("Failed to clear action log: " + cleared.error());
    }
    return Json(nullptr);
}

}  // namespace vosterly
