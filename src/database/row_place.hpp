#pragma once
// A plug-in's row following its bundle to a new place, when the program itself renames or moves
// the bundle (enabling, disabling, moving, archiving): the row keeps its id and everything the
// user stored on it, and only says where the bundle is now.
#include <expected>
#include <optional>
#include <string>

#include "database/connection.hpp"

namespace vosterly {

struct RowPlace {
    std::string id;
    std::string path;
    std::optional<bool> enabled;               // none: as stored
    std::optional<bool> is_standard_location;  // none: as stored
};

// Gives the row with `place.id` its new path (and the flags given), in one transaction with
// the marking of every other listed row at that path as deleted: the path was free until this
// bundle came there, so such a row named a bundle that is gone, and left listed it would share
// this bundle with the row that follows it. Answers how many rows of the id changed (0 when no
// row has it), or the database's error, with nothing changed.
std::expected<int, std::string> move_plugin_row(const RowPlace& place);
std::expected<int, std::string> move_plugin_row(DbGuard& db, const RowPlace& place);

}  // namespace vosterly
