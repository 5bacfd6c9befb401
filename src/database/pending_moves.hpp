#pragma once
// Moves of a plug-in's bundle by copy (to another volume, or wherever a move copies) written
// down before they begin, so that a program killed at any moment of one leaves exactly one
// whole bundle, and its row with it. A move makes the copy under a staging name beside its
// destination (a name no scan takes for a plug-in), puts the original aside under a hidden name
// beside it, renames the whole copy into place (one step on that volume), makes the row follow,
// removes the original from where it was put aside, and then forgets the move. The
// administrator's batch does the same steps in its own shell, which goes on when the program
// is killed. What each entry is, is written down with it (platform/entry_identity.hpp), since
// a name may come to carry something else while the program is not running.
//
// A move found still written down when the library is next opened is settled there, before
// anything else reads the library, acting only on what the move itself made or started from:
// - the copy it made is in place at the destination: the move is finished (the row follows
//   it, the original goes, and what the user stored on the row stays with it);
// - it is not: the move is undone (the original comes back from aside, the staged copy goes,
//   the row is where the original is);
// - a side cannot be read (its folder gone with an unplugged drive, not a folder, a loop of
//   links, not searchable), or what is found is not what the move made: nothing is changed,
//   the move stays written down for the next opening, and a line says so.
#include <expected>
#include <optional>
#include <string>

#include "database/connection.hpp"
#include "platform/entry_identity.hpp"

namespace vosterly {

struct PendingMove {
    std::string plugin_id;
    std::string source;  // the bundle where it was
    EntryIdentity source_identity;
    std::string aside;   // where the original is put before it is removed, beside it
    std::string staged;  // where the copy is made, beside the destination
    // The staged copy's identity, which the placed copy keeps; none when the administrator's
    // batch makes it, where only the original put aside tells how far the batch went.
    std::optional<EntryIdentity> staged_identity;
    std::string destination;  // where the bundle goes
    bool source_standard = true;       // the row's `is_standard_location` at either place
    bool destination_standard = true;
};

// Writes the move down; the database's error when it cannot, or when a move to the same
// destination is still written down (it is settled first, at the next opening), and then the
// move must not begin.
std::expected<void, std::string> record_pending_move(const PendingMove& move);

// The move ended (done, or stopped and cleaned up): it is forgotten. A failure to forget it is
// harmless: the next opening finds the disk as the move left it and acts on that.
void forget_pending_move(const std::string& destination);

enum class MoveSettled {
    finished,  // the bundle and its row are at the destination
    undone,    // the bundle and its row are where the move started
    kept,      // nothing was changed; the move stays written down
};

// Settles the move written down for `destination` now, as the next opening would, for a
// command that cannot tell how far the administrator's batch got. Kept when none is written down.
MoveSettled settle_pending_move(const std::string& destination);

// Settles every move written down, as the header says, on a connection being set up (no lock
// of ours is taken). Each is told on standard error.
void finish_pending_moves(sqlite3* db);

}  // namespace vosterly
