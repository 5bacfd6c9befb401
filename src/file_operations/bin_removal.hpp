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
    bool unmarked = false;               // the failure is a row that could not be marked
};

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
