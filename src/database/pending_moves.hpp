#pragma once
// Moves of a plug-in's bundle by copy (to another volume, or wherever a move copies) written
// down before they begin, so that a program killed at any moment of one leaves exactly one
// whole bundle, and its row with it. A move copies the bundle under a staging name beside its
// destination (a name no scan takes for a plug-in), renames the whole copy into place (one
// step on that volume), makes the row follow, removes the original, and then forgets the
// move. One found still written down when the library is next opened is finished or undone
// there, before anything else reads the library:
// - the copy is in place at the destination: the move is finished (the row follows it, the
//   original goes, and what the user stored on the row stays with it);
// - it is not: the move is undone (the staged part goes; the original never left).
#include <expected>
#include <string>

#include "database/connection.hpp"

namespace vosterly {

struct PendingMove {
    std::string plugin_id;
    std::string source;       // the bundle where it was
    std::string staged;       // where the copy is made, beside the destination
    std::string destination;  // where the bundle goes
};

// Writes the move down (replacing one to the same destination left by an earlier run);
// the database's error when it cannot, and then the move must not begin.
std::expected<void, std::string> record_pending_move(const PendingMove& move);

// The move ended (done, or stopped and cleaned up): it is forgotten. A failure to forget it is
// harmless: the next opening finds the disk as the move left it and acts on that.
void forget_pending_move(const std::string& destination);

// The staging name of a copy to `destination`: hidden, in the destination's folder (so the
// rename into place stays on one volume), with an ending no plug-in format has, so that a scan
// never lists a part-made copy as a plug-in.
std::string staged_copy_path(const std::string& destination);

// Finishes or undoes every move written down, as the header says, on a connection being set
// up (no lock of ours is taken). Each is told on standard error.
void finish_pending_moves(sqlite3* db);

}  // namespace vosterly
