/*
 * Removes plug-ins by moving each into the bin and marking its database row deleted, giving the
 * mark back when the move does not happen. remove_to_bin first handles, one at a time, every
 * removal that needs no administrator. It then marks all system-location removals, names their bin
 * entries with one BinNames, and runs their moves as one administrator batch. A mark remembers the
 * stamp it wrote, so only that mark is ever undone.
 */
#include "file_operations/bin_removal.hpp"

#include <fmt/format.h>

#include "database/connection.hpp"
#include "database/settings.hpp"
#include "database/sqlite_statement.hpp"
#include "database/timestamp.hpp"
#include "file_operations/admin_commands.hpp"
#include "file_operations/bin.hpp"
#include "file_operations/path_checks.hpp"
#include "file_operations/system_location.hpp"

namespace vosterly {
namespace {

}  // namespace

// The deleted_at IS NULL condition leaves an already-removed row untouched, so its stamp comes
// back empty and give_row_back will not clear a mark this call did not make.
std::expected<RowMark, std::string> mark_row_for_removal(const std::string& id) {
    auto db = lock_database();
    if (!db) return std::unexpected(db.error());
    const std::string now = db_timestamp_now();
    auto changed = execute(db->handle(), "UPDATE plugins SET deleted_at = ?1 WHERE id = ?2 AND deleted_at IS NULL",
                           {now, id});
    if (!changed) return std::unexpected(changed.error());
    return RowMark{*changed > 0 ? std::optional<std::string>(now) : std::nullopt};
}

// A lock failure leaves the row marked. Matching the stamp keeps a mark written later by another
// removal in place.
void give_row_back(const std::string& id, const RowMark& marked) {
    if (!marked.stamp) return;
    auto db = lock_database();
    if (!db) return;
    (void)execute(db->handle(), "UPDATE plugins SET deleted_at = NULL WHERE id = ?1 AND deleted_at = ?2",
                  {id, *marked.stamp});
}

std::string mark_failure(const std::string& id, const std::string& cause) {
    return fmt::format("Failed to mark plugin {} as deleted: {}", id, cause);
}

// Example: "Denied\n" with removals at a and b already moved gives "Denied (2 already moved to the
// bin: a, b)".
std::string with_moved_note(const std::string& failure, const std::vector<BinRemoval>& moved) {
    if (moved.empty()) return failure;
    std::string paths;
    for (const BinRemoval& removal : moved) paths += (paths.empty() ? "" : ", ") + removal.path;
    // A tool's message ends with its line end, which would cut the sentence in two.
    std::string_view text = failure;
    while (text.ends_with('\n')) text.remove_suffix(1);
    return fmt::format("{} ({} already moved to the bin: {})", text, moved.size(), paths);
}

std::string bin_move_failure(const std::string& path, const std::string& error) {
    return "Failed to move " + path + " to bin: " + error;
}

BinRemovalOutcome remove_to_bin(const std::vector<BinRemoval>& removals, bool use_admin) {
    BinRemovalOutcome outcome;
    const auto through_admin = [&](const BinRemoval& removal) { return use_admin && is_system_location(removal.path); };

    for (const BinRemoval& removal : removals) {
        // System-location entries wait for the batch below. A failure here stops at once, leaving
        // earlier entries in the bin with their rows marked, and no batch runs.
        if (through_admin(removal)) continue;
        auto marked = mark_row_for_removal(removal.id);
        if (!marked) {
            outcome.failure = mark_failure(removal.id, marked.error());
            outcome.unmarked = true;
            return outcome;
        }
        if (auto moved = move_to_bin(removal.path); !moved) {
            give_row_back(removal.id, *marked);
            outcome.failure = bin_move_failure(removal.path, moved.error());
            return outcome;
        }
        outcome.moved.push_back(removal);
    }

    std::vector<const BinRemoval*> system;
    for (const BinRemoval& removal : removals) {
        if (through_admin(removal)) system.push_back(&removal);
    }
    if (system.empty()) return outcome;
    auto bin = get_bin_path();
    if (!bin) {
        outcome.failure = bin.error();
        return outcome;
    }
    // One naming object for the whole batch: its destinations are chosen before any move runs,
    // and two plug-ins of one file name must not be given the same entry.
    BinNames names(*bin);
    std::vector<std::string> destinations, commands;
    std::vector<RowMark> marks;
    for (const BinRemoval* removal : system) {
        auto marked = mark_row_for_removal(removal->id);
        if (!marked) {
            // marks runs in step with system, one per entry already marked, so the same index
            // finds each one's id.
            for (std::size_t i = 0; i < marks.size(); ++i) give_row_back(system[i]->id, marks[i]);
            outcome.failure = mark_failure(removal->id, marked.error());
            outcome.unmarked = true;
            return outcome;
        }
        marks.push_back(*marked);
        destinations.push_back(names.destination_for(removal->path));
        commands.push_back(bin_move_command(removal->path, destinations.back()));
    }
    // Every row of the batch is marked before the prompt appears, so a dismissed prompt, where
    // nothing ran, gives every mark back in the loop below.
    auto ran = run_admin_batch(commands);
    for (std::size_t i = 0; i < system.size(); ++i) {
        // The moves of a batch before a failing one have run; the rest have not.
        if (ran || moved_on_disk(system[i]->path, destinations[i])) {
            outcome.moved.push_back(*system[i]);
        } else {
            give_row_back(system[i]->id, marks[i]);
        }
    }
    if (!ran) {
        outcome.failure = ran.error().text;
        outcome.cancelled = ran.error().kind == AdminFailure::Kind::cancelled;
        // A cancel and a failed batch are told apart, and at most one of the two flags is set.
        outcome.batch_failed = !outcome.cancelled;
    }
    return outcome;
}

}  // namespace vosterly
