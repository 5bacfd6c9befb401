#include "database/pending_moves.hpp"

#include <vector>

#include "database/sqlite_statement.hpp"
#include "database/timestamp.hpp"
#include "platform/diagnostics.hpp"
#include "platform/no_replace_rename.hpp"
#include "platform/process.hpp"
#include "platform/tree_removal.hpp"

namespace vosterly {
namespace {

// Made when the first move by copy is written down: most libraries never need it, and a
// library made by an older build gains it the same way.
constexpr const char* kCreatePendingMoves =
    "CREATE TABLE IF NOT EXISTS pending_moves (destination TEXT PRIMARY KEY, plugin_id TEXT NOT NULL, "
    "source TEXT NOT NULL, staged TEXT NOT NULL)";

// Added later, in this order. A move written down before them has no identities, and is never
// acted on: nothing tells what it made.
constexpr const char* kAddedColumns[] = {
    "ALTER TABLE pending_moves ADD COLUMN source_device INTEGER",
    "ALTER TABLE pending_moves ADD COLUMN source_inode INTEGER",
    "ALTER TABLE pending_moves ADD COLUMN aside TEXT",
    "ALTER TABLE pending_moves ADD COLUMN staged_device INTEGER",
    "ALTER TABLE pending_moves ADD COLUMN staged_inode INTEGER",
    "ALTER TABLE pending_moves ADD COLUMN source_standard INTEGER",
    "ALTER TABLE pending_moves ADD COLUMN destination_standard INTEGER",
};

constexpr const char* kSelectMoves =
    "SELECT plugin_id, source, source_device, source_inode, aside, staged, staged_device, staged_inode, "
    "destination, source_standard, destination_standard FROM pending_moves";

bool table_exists(sqlite3* db) {
    auto exists = query_int32(db, "SELECT EXISTS(SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'pending_moves')");
    return exists && *exists != 0;
}

// The table with every column; a column already there fails to be added, which is all it says.
std::expected<void, std::string> ensure_table(sqlite3* db) {
    if (auto made = execute(db, kCreatePendingMoves); !made) return std::unexpected(made.error());
    for (const char* statement : kAddedColumns) (void)execute(db, statement);
    return {};
}

// Device and inode numbers are unsigned 64-bit; SQLite keeps them as the signed integers of the
// same bits.
int64_t stored(unsigned long long number) { return static_cast<int64_t>(number); }
unsigned long long read_back(int64_t number) { return static_cast<unsigned long long>(number); }

std::string describe(const PendingMove& move) { return move.source + " to " + move.destination; }

// What is found at one of the move's places.
enum class Seen {
    absent,  // nothing, in a folder that is there
    ours,    // the entry the move made or started from
    other,   // something else, or something the move cannot tell (what the batch made)
};

std::expected<Seen, std::string> look(const std::string& path, const std::optional<EntryIdentity>& ours) {
    auto at = identity_at(path);
    if (!at) return std::unexpected(path + " cannot be read: " + os_error_text(at.error()));
    if (!*at) return Seen::absent;
    return ours && **at == *ours ? Seen::ours : Seen::other;
}

// What settling a move does, worked out from what is found before anything is done.
struct Plan {
    enum class Row { stays, to_destination, to_source } row = Row::stays;
    bool put_back = false;       // the original comes back from aside
    bool remove_aside = false;   // the original put aside goes
    bool remove_staged = false;  // the staged copy goes
    MoveSettled outcome = MoveSettled::kept;
    std::string why_kept;        // when kept
    bool nothing_found = false;  // neither the bundle nor anything the move made: it is forgotten
};

Plan kept(std::string why) {
    Plan plan;
    plan.why_kept = std::move(why);
    return plan;
}

Plan plan_for(const PendingMove& move, Seen source, Seen aside, Seen staged, Seen destination) {
    const bool by_batch = !move.staged_identity;
    // Whether what is at the destination is the copy this move made: its own identity, or, for
    // the batch's copy, the batch got past putting the original aside (or removed it) and its
    // staged copy is gone, which it only is once renamed into place.
    const bool placed = destination == Seen::ours ||
                        (by_batch && destination == Seen::other && staged == Seen::absent &&
                         (aside == Seen::ours || source != Seen::ours));
    Plan plan;
    if (aside == Seen::ours) {
        if (placed) {
            plan.row = Plan::Row::to_destination;
            plan.remove_aside = true;
            plan.outcome = MoveSettled::finished;
            return plan;
        }
        // The copy is not in place (never renamed there, or gone since): the original comes back.
        if (staged == Seen::ours || (staged == Seen::absent && destination != Seen::ours &&
                                     !(by_batch && destination == Seen::other))) {
            if (source != Seen::absent) return kept("something else is now at " + move.source);
            plan.put_back = true;
            plan.remove_staged = staged == Seen::ours;
            plan.row = Plan::Row::to_source;
            plan.outcome = MoveSettled::undone;
            return plan;
        }
        return kept("what is at " + move.staged + " or " + move.destination + " is not what the move made");
    }
    if (source == Seen::ours) {
        // The original never left: what was staged goes, and the row is where it is.
        if (destination == Seen::ours) return kept("the bundle is at both places");
        if (by_batch && staged != Seen::absent) return kept(move.staged + " was not made by the program");
        plan.remove_staged = staged == Seen::ours;
        plan.row = Plan::Row::to_source;
        plan.outcome = MoveSettled::undone;
        return plan;
    }
    if (placed) {
        // Only forgetting the move was left to do.
        plan.row = Plan::Row::to_destination;
        plan.outcome = MoveSettled::finished;
        return plan;
    }
    if (staged == Seen::ours) return kept("the original is gone and " + move.staged + " may be all there is of it");
    plan.nothing_found = true;
    plan.outcome = MoveSettled::undone;
    return plan;
}

// The row follows the bundle in place at the destination; another listed row at that path
// named a bundle that was gone (the path was free when the move began).
std::expected<void, std::string> row_to_destination(sqlite3* db, const PendingMove& move) {
    return in_transaction(db, [&]() -> std::expected<void, std::string> {
        if (auto displaced = execute(db,
                                     "UPDATE plugins SET deleted_at = ?1 WHERE path = ?2 AND id != ?3 AND "
                                     "deleted_at IS NULL",
                                     {db_timestamp_now(), move.destination, move.plugin_id});
            !displaced) {
            return std::unexpected(displaced.error());
        }
        if (auto moved = execute(db, "UPDATE plugins SET path = ?1, is_standard_location = ?2 WHERE id = ?3",
                                 {move.destination, sql_param(move.destination_standard), move.plugin_id});
            !moved) {
            return std::unexpected(moved.error());
        }
        return {};
    });
}

// A row that had followed the copy comes back with the original.
std::expected<void, std::string> row_to_source(sqlite3* db, const PendingMove& move) {
    auto moved = execute(db, "UPDATE plugins SET path = ?1, is_standard_location = ?2 WHERE id = ?3 AND path = ?4",
                         {move.source, sql_param(move.source_standard), move.plugin_id, move.destination});
    if (!moved) return std::unexpected(moved.error());
    return {};
}

std::expected<void, std::string> remove_ours(const std::string& path, const EntryIdentity& identity) {
    auto removed = remove_tree_if_same(path, identity);
    if (removed) return {};
    if (removed.error().error == 0) return std::unexpected(path + " is no longer what the move made");
    return std::unexpected("cannot remove " + removed.error().path + ": " + os_error_text(removed.error().error));
}

std::expected<void, std::string> carry_out(sqlite3* db, const PendingMove& move, const Plan& plan) {
    if (plan.put_back) {
        if (auto back = rename_no_replace(move.aside, move.source); !back) {
            return std::unexpected("cannot put " + move.aside + " back: " + os_error_text(back.error()));
        }
    }
    if (plan.row == Plan::Row::to_destination) {
        if (auto followed = row_to_destination(db, move); !followed) return followed;
    }
    if (plan.row == Plan::Row::to_source) {
        if (auto back = row_to_source(db, move); !back) return back;
    }
    if (plan.remove_aside) {
        if (auto removed = remove_ours(move.aside, move.source_identity); !removed) return removed;
    }
    if (plan.remove_staged) {
        if (auto removed = remove_ours(move.staged, *move.staged_identity); !removed) return removed;
    }
    return {};
}

// Settles one move and says how, in one line. Answers whether it may be forgotten.
MoveSettled settle(sqlite3* db, const PendingMove& move) {
    auto keep = [&](const std::string& why) {
        log_stderr("[WARNING] Left the interrupted move of " + describe(move) +
                   " as it is, to settle at the next start: " + why);
        return MoveSettled::kept;
    };
    if (move.aside.empty()) return keep("it was written down without what tells its bundles apart");
    const auto source = look(move.source, move.source_identity);
    const auto aside = look(move.aside, move.source_identity);
    const auto staged = look(move.staged, move.staged_identity);
    const auto destination = look(move.destination, move.staged_identity);
    // The batch never got past its copy while the original is at its place and nothing is
    // aside: it cleans up its own staged copy, which the program could not tell from anything
    // else there, so its side need not even be there (its folder is made by the batch).
    const bool batch_stopped_early = !move.staged_identity && source && *source == Seen::ours && aside &&
                                     *aside == Seen::absent;
    Plan plan;
    if (batch_stopped_early) {
        plan.row = Plan::Row::to_source;
        plan.outcome = MoveSettled::undone;
    } else {
        for (const auto* seen : {&source, &aside, &staged, &destination}) {
            if (!*seen) return keep(seen->error());
        }
        plan = plan_for(move, *source, *aside, *staged, *destination);
    }
    if (plan.outcome == MoveSettled::kept) return keep(plan.why_kept);
    if (auto done = carry_out(db, move, plan); !done) return keep(done.error());
    (void)execute(db, "DELETE FROM pending_moves WHERE destination = ?1", {move.destination});
    if (plan.nothing_found) {
        log_stderr("[DEBUG] The interrupted move of " + describe(move) + " found nothing of itself; forgotten");
    } else if (plan.outcome == MoveSettled::finished) {
        log_stderr("[DEBUG] Finished the interrupted move of " + describe(move));
    } else {
        log_stderr("[DEBUG] Undid the interrupted move of " + describe(move));
    }
    return plan.outcome;
}

std::optional<EntryIdentity> identity_of(const std::optional<int64_t>& device, const std::optional<int64_t>& inode) {
    if (!device || !inode) return std::nullopt;
    return EntryIdentity{read_back(*device), read_back(*inode)};
}

// The moves written down (all of them, or the one to `destination`), in no particular order
// (each stands alone).
std::vector<PendingMove> read_pending_moves(sqlite3* db, const std::optional<std::string>& destination = {}) {
    std::vector<PendingMove> moves;
    if (!table_exists(db) || !ensure_table(db)) return moves;
    const std::string sql = std::string(kSelectMoves) + (destination ? " WHERE destination = ?1" : "");
    auto statement = Statement::prepare(db, sql);
    if (!statement) return moves;
    if (destination && !statement->bind({sql_param(*destination)})) return moves;
    while (true) {
        auto row = statement->step();
        if (!row || !*row) break;
        RowReader reader(*statement);
        PendingMove move;
        move.plugin_id = reader.text();
        move.source = reader.text();
        const auto source_device = reader.optional_int64();
        const auto source_inode = reader.optional_int64();
        move.aside = reader.optional_text().value_or("");
        move.staged = reader.text();
        const auto staged_device = reader.optional_int64();
        const auto staged_inode = reader.optional_int64();
        move.destination = reader.text();
        move.source_standard = reader.optional_int64().value_or(1) != 0;
        move.destination_standard = reader.optional_int64().value_or(1) != 0;
        if (reader.error()) continue;
        const auto source_identity = identity_of(source_device, source_inode);
        if (!source_identity) move.aside.clear();  // written down by an older build: never acted on
        else move.source_identity = *source_identity;
        move.staged_identity = identity_of(staged_device, staged_inode);
        moves.push_back(std::move(move));
    }
    return moves;
}

}  // namespace

std::expected<void, std::string> record_pending_move(const PendingMove& move) {
    auto db = lock_database();
    if (!db) return std::unexpected(db.error());
    if (auto made = ensure_table(db->handle()); !made) return std::unexpected(made.error());
    auto earlier = query_int32(db->handle(), "SELECT COUNT(*) FROM pending_moves WHERE destination = ?1",
                               {move.destination});
    if (!earlier) return std::unexpected(earlier.error());
    if (*earlier != 0) {
        return std::unexpected("an earlier move to " + move.destination +
                               " is not settled yet; it is settled when Vosterly next starts");
    }
    const SqlParam no_number = nullptr;
    auto recorded = execute(
        db->handle(),
        "INSERT INTO pending_moves (destination, plugin_id, source, staged, source_device, source_inode, aside, "
        "staged_device, staged_inode, source_standard, destination_standard) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)",
        {move.destination, move.plugin_id, move.source, move.staged, stored(move.source_identity.device),
         stored(move.source_identity.inode), move.aside,
         move.staged_identity ? SqlParam(stored(move.staged_identity->device)) : no_number,
         move.staged_identity ? SqlParam(stored(move.staged_identity->inode)) : no_number,
         sql_param(move.source_standard), sql_param(move.destination_standard)});
    if (!recorded) return std::unexpected(recorded.error());
    return {};
}

void forget_pending_move(const std::string& destination) {
    auto db = lock_database();
    if (!db) return;
    (void)execute(db->handle(), "DELETE FROM pending_moves WHERE destination = ?1", {destination});
}

MoveSettled settle_pending_move(const std::string& destination) {
    auto db = lock_database();
    if (!db) return MoveSettled::kept;
    const auto moves = read_pending_moves(db->handle(), destination);
    if (moves.empty()) return MoveSettled::kept;
    return settle(db->handle(), moves.front());
}

void finish_pending_moves(sqlite3* db) {
    for (const PendingMove& move : read_pending_moves(db)) (void)settle(db, move);
}

}  // namespace vosterly
