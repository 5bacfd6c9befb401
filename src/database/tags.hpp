#pragma once
// The user's tags and their links to plug-ins: the data-access operations and the five tag
// commands. Names are unique and compared case-sensitively; lists come in SQLite's binary
// name order (capitals before lower-case letters).
#include <expected>
#include <string>
#include <utility>
#include <vector>

#include "command_interface/command.hpp"
#include "database/connection.hpp"
#include "database/sqlite_statement.hpp"
#include "text/json.hpp"

namespace vosterly {

struct Tag {
    std::string id;          // random v4 UUID
    std::string name;
    std::string color;       // stored as the page sent it
    std::string created_at;  // kept in the database, never sent to the page

    bool operator==(const Tag&) const = default;
};

// Every tag by name, and for each plug-in with at least one link the ids of its tags, in the
// order the links were read.
struct TagData {
    std::vector<Tag> tags;
    std::vector<std::pair<std::string, std::vector<std::string>>> plugin_tags;
};

// {"id","name","color"}.
Json tag_to_json(const Tag& tag);
Json tag_data_to_json(const TagData& data);

// Reads columns 0 to 3 (id, name, color, created_at) of the current row.
std::expected<Tag, std::string> map_tag_row(const Statement& statement);

std::expected<std::vector<Tag>, std::string> get_all_tags();
std::expected<std::vector<Tag>, std::string> get_all_tags(DbGuard& db);

// A new tag with a new id and the current time; a name that exists fails with SQLite's
// unique-constraint message.
std::expected<Tag, std::string> insert_tag(const std::string& name, const std::string& color);
std::expected<Tag, std::string> insert_tag(DbGuard& db, const std::string& name, const std::string& color);
// The same with a given creation time, on a connection that is not handed out yet (the
// set-up's starting tags).
std::expected<Tag, std::string> insert_tag_row(sqlite3* db, const std::string& name, const std::string& color,
                                               const std::string& created_at);

// Links the tag to the plug-in; an existing link is no error, a missing plug-in or tag row
// fails with SQLite's foreign-key message.
std::expected<void, std::string> add_plugin_tag(const std::string& plugin_id, const std::string& tag_id);
std::expected<void, std::string> add_plugin_tag(DbGuard& db, const std::string& plugin_id, const std::string& tag_id);

// The commands.
CommandResult get_tags();
CommandResult create_tag(const std::string& name, const std::string& color);
CommandResult delete_tag(const std::string& tag_id);
// The link commands change the tags every cached plug-in carries; the command registry empties
// the scan cache after each that succeeds, as the database knows nothing of the cache above it.
CommandResult add_tag_to_plugin(const std::string& plugin_id, const std::string& tag_id);
CommandResult remove_tag_from_plugin(const std::string& plugin_id, const std::string& tag_id);

}  // namespace vosterly
