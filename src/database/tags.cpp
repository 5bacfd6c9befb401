/*
 * Reads and writes tags and their plug-in links through prepared statements. Each public operation
 * either takes a DbGuard that is already locked or locks the database itself for one call.
 * get_tags reads the tag rows, then the link rows, groups the links by plug-in in first-seen order
 * and renders both as JSON. The create, delete, add and remove commands wrap the data operations
 * and prefix their failure messages.
 */
#include "database/tags.hpp"

#include <unordered_map>

#include "database/timestamp.hpp"
#include "database/uuid.hpp"

namespace vosterly {
namespace {

// Column order matters: map_tag_row reads id, name, color and created_at by position 0 to 3.
constexpr const char* kSelectTags = "SELECT id, name, color, created_at FROM tags ORDER BY name";
constexpr const char* kInsertTag = "INSERT INTO tags (id, name, color, created_at) VALUES (?1, ?2, ?3, ?4)";
// OR IGNORE makes a conflicting insert a no-op, so re-adding an existing link succeeds; it does
// not cover foreign-key violations.
constexpr const char* kInsertLink = "INSERT OR IGNORE INTO plugin_tags (plugin_id, tag_id) VALUES (?1, ?2)";

std::expected<TagData, std::string> read_links(DbGuard& db, TagData data) {
    auto statement = Statement::prepare(db.handle(), "SELECT plugin_id, tag_id FROM plugin_tags");
    if (!statement) return std::unexpected(statement.error());
    // Maps a plug-in id to its index in data.plugin_tags, so each plug-in gets one entry however
    // its links are spread among the rows.
    std::unordered_map<std::string, std::size_t> slot_of_plugin;
    for (;;) {
        auto step = statement->step();
        if (!step) return std::unexpected(step.error());
        if (!*step) break;
        auto plugin_id = statement->text(0);
        if (!plugin_id) return std::unexpected(plugin_id.error());
        auto tag_id = statement->text(1);
        if (!tag_id) return std::unexpected(tag_id.error());
        // try_emplace stores the next free index only for an unseen id. Example: rows
        // (a,t1),(b,t2),(a,t3) give [a:[t1,t3], b:[t2]].
        auto [slot, added] = slot_of_plugin.try_emplace(*plugin_id, data.plugin_tags.size());
        // Moving the id is fine here because the map already holds its own copy as the key.
        if (added) data.plugin_tags.emplace_back(std::move(*plugin_id), std::vector<std::string>());
        data.plugin_tags[slot->second].second.push_back(std::move(*tag_id));
    }
    return data;
}

}  // namespace

Json tag_to_json(const Tag& tag) {
    Json object = Json::object();
    object["id"] = tag.id;
    object["name"] = tag.name;
    object["color"] = tag.color;
    return object;
}

Json tag_data_to_json(const TagData& data) {
    Json tags = Json::array();
    for (const Tag& tag : data.tags) tags.push_back(tag_to_json(tag));
    Json links = Json::object();
    // A plug-in with no links has no entry, so it is absent from the object rather than mapped to
    // an empty list.
    for (const auto& [plugin_id, tag_ids] : data.plugin_tags) links[plugin_id] = tag_ids;
    Json object = Json::object();
    object["tags"] = std::move(tags);
    object["plugin_tags"] = std::move(links);
    return object;
}

std::expected<Tag, std::string> map_tag_row(const Statement& statement) {
    // The default mask copies every text column.
    RowReader read(statement);
    Tag tag;
    tag.id = read.text();
    tag.name = read.text();
    tag.color = read.text();
    tag.created_at = read.text();
    // Any failed column fails the whole row with that column's message.
    if (read.error()) return std::unexpected(*read.error());
    return tag;
}

std::expected<std::vector<Tag>, std::string> get_all_tags(DbGuard& db) {
    auto statement = Statement::prepare(db.handle(), kSelectTags);
    if (!statement) return std::unexpected(statement.error());
    std::vector<Tag> tags;
    for (;;) {
        auto step = statement->step();
        if (!step) return std::unexpected(step.error());
        if (!*step) break;
        auto tag = map_tag_row(*statement);
        if (!tag) return std::unexpected(tag.error());
        tags.push_back(std::move(*tag));
    }
    return tags;
}

std::expected<std::vector<Tag>, std::string> get_all_tags() {
    auto guard = lock_database();
    if (!guard) return std::unexpected(guard.error());
    return get_all_tags(*guard);
}

std::expected<Tag, std::string> insert_tag_row(sqlite3* db, const std::string& name, const std::string& color,
                                               const std::string& created_at) {
    // The id is made before the insert, so the returned Tag matches the stored row without reading
    // it back.
    Tag tag{new_uuid_v4(), name, color, created_at};
    auto inserted = execute(db, kInsertTag, {tag.id, tag.name, tag.color, tag.created_at});
    if (!inserted) return std::unexpected(inserted.error());
    return tag;
}

std::expected<Tag, std::string> insert_tag(DbGuard& db, const std::string& name, const std::string& color) {
    // The timestamp is UTC from format_db_timestamp, with a fraction only when it is nonzero.
    return insert_tag_row(db.handle(), name, color, db_timestamp_now());
}

std::expected<Tag, std::string> insert_tag(const std::string& name, const std::string& color) {
    auto guard = lock_database();
    if (!guard) return std::unexpected(guard.error());
    return insert_tag(*guard, name, color);
}

std::expected<void, std::string> add_plugin_tag(DbGuard& db, const std::string& plugin_id, const std::string& tag_id) {
    auto inserted = execute(db.handle(), kInsertLink, {plugin_id, tag_id});
    if (!inserted) return std::unexpected(inserted.error());
    return {};
}

std::expected<void, std::string> add_plugin_tag(const std::string& plugin_id, const std::string& tag_id) {
    auto guard = lock_database();
    if (!guard) return std::unexpected(guard.error());
    return add_plugin_tag(*guard, plugin_id, tag_id);
}

CommandResult get_tags() {
    auto tags = get_all_tags();
    if (!tags) return std::unexpected("Failed to get tags: " + tags.error());
    // The links are read under a lock of their own: a scan may write between the two reads.
    auto data = [&]() -> std::expected<TagData, std::string> {
        auto guard = lock_database();
        if (!guard) return std::unexpected(guard.error());
        // The tags just read are moved in, and the link list is filled beside them.
        return read_links(*guard, TagData{std::move(*tags), {}});
    }();
    if (!data) return std::unexpected("Failed to get plugin tags: " + data.error());
    return tag_data_to_json(*data);
}

CommandResult create_tag(const std::string& name, const std::string& color) {
    auto tag = insert_tag(name, color);
    if (!tag) return std::unexpected("Failed to create tag: " + tag.error());
    return tag_to_json(*tag);
}

CommandResult delete_tag(const std::string& tag_id) {
    auto deleted = [&]() -> std::expected<void, std::string> {
        auto guard = lock_database();
        if (!guard) return std::unexpected(guard.error());
        // Links are removed before the tag row they reference, under the same lock.
        if (auto links = execute(guard->handle(), "DELETE FROM plugin_tags WHERE tag_id = ?1", {tag_id}); !links) {
            return std::unexpected(links.error());
        }
        if (auto tag = execute(guard->handle(), "DELETE FROM tags WHERE id = ?1", {tag_id}); !tag) {
            return std::unexpected(tag.error());
        }
        return {};
    }();
    if (!deleted) return std::unexpected("Failed to delete tag: " + deleted.error());
    // Success answers JSON null; deleting an id that does not exist also succeeds, since zero
    // changed rows is no error.
    return Json(nullptr);
}

CommandResult add_tag_to_plugin(const std::string& plugin_id, const std::string& tag_id) {
    if (auto added = add_plugin_tag(plugin_id, tag_id); !added) {
        return std::unexpected("Failed to add tag: " + added.error());
    }
    return Json(nullptr);
}

CommandResult remove_tag_from_plugin(const std::string& plugin_id, const std::string& tag_id) {
    auto removed = [&]() -> std::expected<void, std::string> {
        auto guard = lock_database();
        if (!guard) return std::unexpected(guard.error());
        // Removing a link that does not exist changes no rows and is still a success.
        auto deleted = execute(guard->handle(), "DELETE FROM plugin_tags WHERE plugin_id = ?1 AND tag_id = ?2",
                               {plugin_id, tag_id});
        if (!deleted) return std::unexpected(deleted.error());
        return {};
    }();
    if (!removed) return std::unexpected("Failed to remove tag: " + removed.error());
    return Json(nullptr);
}

}  // namespace vosterly
