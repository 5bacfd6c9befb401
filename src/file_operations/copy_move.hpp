#pragma once
// A plug-in's bundle moved by a copy and the removal of the original, in an order that a
// program killed at any moment cannot break: the move is written down first
// (database/pending_moves.hpp), the copy is made under a staging name beside the destination
// that no scan takes for a plug-in, the original is put aside under a hidden name beside it,
// the whole copy is renamed into place, the row follows, the original goes from aside, and the
// move is forgotten. The next opening of the library settles a move left written down. The
// tools run end with the program (platform/process.hpp), so none of them changes the disk
// after a kill.
#include <expected>
#include <functional>
#include <string>

#include "database/pending_moves.hpp"
#include "file_operations/move_tool.hpp"

namespace vosterly {

struct CopyMoveFailure {
    enum class Step {
        recording,     // the move could not be written down: nothing was done
        copying,       // the copy failed (what was made of it is removed again): the original is as it was
        setting_aside, // the original could not be put aside: the copy is removed again
        placing,       // something came to the destination meanwhile: the copy is removed again
        row,           // the row could not follow: the copy is removed again, the original stays
        removing,      // the original could not be removed: it is back at its place, the row at the destination
    };
    Step step = Step::copying;
    MoveToolFailure tool;  // the tool's failure (copying, removing); the text for the others
    std::string aside;     // removing with permission refused: where the original waits, put aside
};

// The places of a move that the administrator's batch makes (database/pending_moves.hpp): a
// staging name and a name to put the original aside under, both free now, and whether either
// place is a standard folder.
PendingMove planned_batch_move(const std::string& plugin_id, const std::string& source, const std::string& destination);

// Moves the bundle at `source` to `destination` (nothing is there; its folder exists) for the
// plug-in `plugin_id`. `follow_row` makes the row (and whatever else lists the plug-in) follow
// the bundle to the destination once it is in place there, and answers the database's error
// when it cannot.
std::expected<void, CopyMoveFailure> move_by_copy(const std::string& plugin_id, const std::string& source,
                                                  const std::string& destination,
                                                  const std::function<std::expected<void, std::string>()>& follow_row);

// The original put aside by a move is put back at `source`, never onto anything there;
// answers whether it was.
bool put_back_aside(const std::string& aside, const std::string& source);

}  // namespace vosterly
