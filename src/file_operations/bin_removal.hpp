#pragma once
// Plug-ins going into the bin as one selection: the bulk uninstall and both duplicate removals.
// Each plug-in's row is marked deleted before its bundle moves, and given back its listing when
// the move does not happen, so at no moment is a row listed for a bundle already in the bin: a
// program killed between the two leaves at worst a marked row whose bundle is still in its
// folder, which the next scan lists again. Plain moves run first, one by one; the ones under
// "/Library/" then go in one administrator batch, and what that batch moved before it stopped
// is read from the disk.
//
// The caller holds a BundleChange for the whole call.
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace vosterly {

struct BinRemoval {
    std::string id;
    std::string path;
};

struct BinRemovalOutcome {
    std::vector<BinRemoval> moved;       // in the bin, rows marked: the plain moves, then the batch's
    std::optional<std::string> failure;  // what stopped the selection; nothing when all moved
    bool cancelled = false;              // the failure is the dismissed administrator prompt
    bool batch_failed = false;           // the failure is the administrator batch's, not a dismissal
    bool unmarked = false;               // the failure is a row that could not be marked
};

// A row marked deleted before its bundle is removed: the stamp it was given, so that giving the
// listing back touches only what this mark did. No stamp: there was no listed row to mark (a
// plug-in the database does not hold, or a row already marked).
struct RowMark {
    std::optional<std::string> stamp;
};

// Marks the listed row of `id` deleted; the database's error when it cannot (another program
// holding the write lock past the wait, a full disk), with nothing changed.
std::expected<RowMark, std::string> mark_row_for_removal(const std::string& id);

// The removal did not happen: the row is listed again. Should even that fail, the next scan,
// finding the bundle in its folder, lists it again.
void give_row_back(const std::string& id, const RowMark& marked);

// "Failed to mark plugin {id} as deleted: {cause}".
std::string mark_failure(const std::string& id, const std::string& cause);

// `use_admin`: whether paths under "/Library/" go through the administrator batch (otherwise
// every path is a plain move). Failures: that of move_to_bin as bin_move_failure writes it, those of get_bin_path and run_admin_batch unchanged, and "Failed to mark plugin
// {id} as deleted: {cause}" for a row that cannot be marked, whose bundle then stays put. None
// of them names what already moved; with_moved_note adds that.
BinRemovalOutcome remove_to_bin(const std::vector<BinRemoval>& removals, bool use_admin);

// The failure with the plug-ins already in the bin named after it, when there are any: the
// user will find them there.
std::string with_moved_note(const std::string& failure, const std::vector<BinRemoval>& moved);

// "Failed to move {path} to bin: " followed by move_to_bin's text as it is: "Path does not
// exist", the bin folder's failure, or its own "Failed to move {path} to bin: {cause}", whose
// opening words then stand twice. Every removal answers a failed move in this one form.
std::string bin_move_failure(const std::string& path, const std::string& error);

}  // namespace vosterly
