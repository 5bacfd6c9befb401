#include "database/pending_moves.hpp"

#include <vector>

#include "database/sqlite_statement.hpp"
#include "database/timestamp.hpp"
#include "platform/diagnostics.hpp"
#include "platform/process.hpp"
#include "platform/something_at.hpp"
#include "text/path_text.hpp"

namespace vosterly {
namespace {

// Made when the first move by copy is written down: most libraries never need it, and a
// library made by an older build gains it the same way.
constexpr const char* kCreatePendingMoves =
    "CREATE TABLE IF NOT EXISTS pending_moves (destination TEXT PRIMARY KEY, plugin_id TEXT NOT NULL, "
    "source TEXT NOT NULL, staged TEXT NOT NULL)";

bool something_is_at(const std::string& path) { return something_at(path, Links::not_followed).value_or(true); }

std::expected<void, std::string> remove_entry(const std::string& path) {
    auto ran = run_process("rm", {"-rf", "--", path});
    if (!ran) return std::unexpected(ran.error());
    if (!ran->succeeded()) return std::unexpected(path_to_text(ran->err));
    return {};
}

// The row follows the bundle in place at the destination; another listed row at that path
// named a bundle that was gone (the path was free when the move began).
std::expected<void, std::string> row_follows(sqlite3* db, const PendingMove& move) {
    return in_transaction(db, [&]() -> std::expected<void, std::string> {
        if (auto displaced = execute(db,
                                     "UPDATE plugins SET deleted_at = ?1 WHERE path = ?2 AND id != ?3 AND "
                                     "deleted_at IS NULL",
                                     {db_timestamp_now(), move.destination, move.plugin_id});
            !displaced) {
            return std::unexpected(displaced.error());
        }
        if (auto moved = execute(db, "UPDATE plugins SET path = ?1 WHERE id = ?2", {move.destination, move.plugin_id});
            !moved) {
            return std::unexpected(moved.error());
        }
        return {};
    });
}

std::expected<void, std::string> finish_or_undo(sqlite3* db, const PendingMove& move) {
    if (something_is_at(move.destination)) {
        // The whole copy is in place: the move is finished.
        if (auto followed = row_follows(db, move); !followed) return std::unexpected(followed.error());
        if (something_is_at(move.source)) {
            if (auto removed = remove_entry(move.source); !removed) return std::unexpected(removed.error());
        }
        log_stderr("[DEBUG] Finished the interrupted move of " + move.source + " to " + move.destination);
    } else if (something_is_at(move.source)) {
        // The copy never came into place: the original is the bundle, and the part made goes.
        if (auto removed = remove_entry(move.staged); !removed) return std::unexpected(removed.error());
        log_stderr("[DEBUG] Undid the interrupted move of " + move.source + " to " + move.destination);
    } else {
        // Neither place holds the bundle: the staged copy, if any, may be all there is of it,
        // so it is left for the user to look at.
        log_stderr("[DEBUG] The interrupted move of " + move.source + " to " + move.destination +
                   " found neither; what was copied is left at " + move.staged);
    }
    return {};
}

}  // namespace

std::string staged_copy_path(const std::string& destination) {
    const auto folder = parent_path(destination);
    const auto name = file_name(destination);
    const std::string prefix = folder ? std::string(*folder) : std::string(".");
    return (prefix == "/" ? prefix : prefix + "/") + "." + std::string(name.value_or("bundle")) + ".vosterly-copy";
}

std::expected<void, std::string> record_pending_move(const PendingMove& move) {
    auto db = lock_database();
    if (!db) return std::unexpected(db.error());
    if (auto made = execute(db->handle(), kCreatePendingMoves); !made) return std::unexpected(made.error());
    auto recorded = execute(db->handle(),
                            "INSERT OR REPLACE INTO pending_moves (destination, plugin_id, source, staged) "
                            "VALUES (?1, ?2, ?3, ?4)",
                            {move.destination, move.plugin_id, move.source, move.staged});
    if (!recorded) return std::unexpected(recorded.error());
    return {};
}

void forget_pending_move(const std::string& destination) {
    auto db = lock_database();
    if (!db) return;
    (void)execute(db->handle(), "DELETE FROM pending_moves WHERE destination = ?1", {destination});
}

// The moves written down, in no particular order (each stands alone).
std::vector<PendingMove> read_pending_moves(sqlite3* db) {
    std::vector<PendingMove> moves;
    auto statement = Statement::prepare(db, "SELECT plugin_id, source, staged, destination FROM pending_moves");
    if (!statement) return moves;  // no move was ever written down here
    while (true) {
        auto row = statement->step();
        if (!row || !*row) break;
        RowReader reader(*statement);
        PendingMove move;
        move.plugin_id = reader.text();
        move.source = reader.text();
        move.staged = reader.text();
        move.destination = reader.text();
        if (!reader.error()) moves.push_back(std::move(move));
    }
    return moves;
}

void finish_pending_moves(sqlite3* db) {
    for (const PendingMove& move : read_pending_moves(db)) {
        if (auto done = finish_or_undo(db, move); !done) {
            // Kept written down: the next opening tries again.
            log_stderr("[DEBUG] Could not finish the interrupted move of " + move.source + " to " +
                       move.destination + ": " + done.error());
            continue;
        }
        (void)execute(db, "DELETE FROM pending_moves WHERE destination = ?1", {move.destination});
    }
}

}  // namespace vosterly
