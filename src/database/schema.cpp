/*
 * Builds the plug-in library's SQLite schema on an open connection, or brings an existing one up
 * to date. set_up_schema only decides whether the work runs inside one outer transaction.
 * create_or_update_schema then creates plugins, adds its later columns, creates the other five
 * tables and the indexes, and last seeds tags. Any failing statement except the two column
 * additions ends the run with SQLite's error.
 */
#include "database/schema.hpp"

#include "database/connection.hpp"
#include "database/sqlite_statement.hpp"
#include "database/tags.hpp"
#include "database/timestamp.hpp"
#include "platform/diagnostics.hpp"

namespace vosterly {
namespace {

constexpr const char* kCreatePlugins = R"(CREATE TABLE IF NOT EXISTS plugins (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    manufacturer TEXT NOT NULL,
    version TEXT NOT NULL,
    format TEXT NOT NULL,
    path TEXT NOT NULL,
    enabled INTEGER NOT NULL DEFAULT 1,
    category TEXT,
    description TEXT,
    file_size INTEGER,
    modified_date TEXT,
    bundle_id TEXT,
    architecture TEXT,
    is_standard_location INTEGER NOT NULL DEFAULT 1,
    -- API data (cached)
    current_price TEXT,
    shop_url TEXT,
    short_description TEXT,
    api_last_fetched TEXT,
    -- User data
    user_notes TEXT,
    user_rating INTEGER,
    last_used TEXT,
    use_count INTEGER DEFAULT 0,
    -- Timestamps
    first_seen TEXT NOT NULL,
    last_seen TEXT NOT NULL,
    deleted_at TEXT,
    license_info TEXT
))";

constexpr const char* kCreateTags = R"(CREATE TABLE IF NOT EXISTS tags (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL UNIQUE,
    color TEXT NOT NULL,
    created_at TEXT NOT NULL
))";

// Deleting a tag removes its links through the cascade; the plugin_id key has no cascade, so
// removing a plug-in's row does not remove its links by itself.
constexpr const char* kCreatePluginTags = R"(CREATE TABLE IF NOT EXISTS plugin_tags (
    plugin_id TEXT NOT NULL,
    tag_id TEXT NOT NULL,
    PRIMARY KEY (plugin_id, tag_id),
    FOREIGN KEY (plugin_id) REFERENCES plugins(id),
    FOREIGN KEY (tag_id) REFERENCES tags(id) ON DELETE CASCADE
))";

constexpr const char* kCreateSettings = R"(CREATE TABLE IF NOT EXISTS settings (
    key TEXT PRIMARY KEY,
    value TEXT NOT NULL,
    updated_at TEXT NOT NULL
))";

constexpr const char* kCreateActionLog = R"(CREATE TABLE IF NOT EXISTS action_log (
    id TEXT PRIMARY KEY,
    action_type TEXT NOT NULL,
    description TEXT NOT NULL,
    timestamp TEXT NOT NULL,
    data TEXT,
    can_undo INTEGER NOT NULL DEFAULT 1
))";

// AUTOINCREMENT keeps the ids of deleted history rows from being given out again; duration_ms is
// the only column here that may be NULL.
constexpr const char* kCreateScanHistory = R"(CREATE TABLE IF NOT EXISTS scan_history (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    timestamp TEXT NOT NULL,
    plugins_found INTEGER NOT NULL,
    plugins_new INTEGER NOT NULL,
    plugins_removed INTEGER NOT NULL,
    duration_ms INTEGER
))";

constexpr const char* kIndexes[] = {
    "CREATE INDEX IF NOT EXISTS idx_plugins_name ON plugins(name)",
    "CREATE INDEX IF NOT EXISTS idx_plugins_manufacturer ON plugins(manufacturer)",
    "CREATE INDEX IF NOT EXISTS idx_plugins_format ON plugins(format)",
    "CREATE INDEX IF NOT EXISTS idx_plugins_enabled ON plugins(enabled)",
    "CREATE INDEX IF NOT EXISTS idx_plugins_deleted ON plugins(deleted_at)",
};

// A column added after the first release: any failure means the column is there already.
void add_column(sqlite3* db, const char* statement, const char* added_line, const char* exists_line) {
    if (execute(db, statement)) {
        log_stdout(added_line);
    } else {
        log_stdout(exists_line);
    }
}

// Keeps only the error of insert_tag_row and drops its success value, so callers see a plain
// success.
std::expected<void, std::string> insert_starting_tag(sqlite3* db, const char* name, const char* color,
                                                     const std::string& created_at) {
    auto inserted = insert_tag_row(db, name, color, created_at);
    if (!inserted) return std::unexpected(inserted.error());
    return {};
}

// All seven or none: a library left with some of them would never get the rest, since the
// tags are only added to an empty table.
std::expected<void, std::string> insert_default_tags(sqlite3* db) {
    // All seven tags get the same created_at, taken once before the transaction starts.
    const std::string created_at = db_timestamp_now();
    return in_transaction(db, [&]() -> std::expected<void, std::string> {
        for (const DefaultTag& tag : kDefaultTags) {
            if (auto inserted = insert_starting_tag(db, tag.name, tag.color, created_at); !inserted) return inserted;
        }
        return {};
    });
}

// A failed query reads as no Mixing tag. The insertion is then tried, and since name is UNIQUE it
// fails with SQLite's error if the tag is there after all.
bool mixing_tag_exists(sqlite3* db) {
    auto exists = query_int32(db, "SELECT EXISTS(SELECT 1 FROM tags WHERE name = 'Mixing')");
    return exists && *exists != 0;
}

std::expected<void, std::string> create_or_update_schema(sqlite3* db) {
    if (auto created = execute(db, kCreatePlugins); !created) return std::unexpected(created.error());
    // plugins is created first so these ALTERs find the table. On a new database license_info is
    // already in kCreatePlugins, so this ALTER fails and logs that the column exists;
    // manual_license is not in that statement, so the second ALTER adds it.
    add_column(db, "ALTER TABLE plugins ADD COLUMN license_info TEXT",
               "Added license_info column to plugins table", "license_info column already exists");
    add_column(db, "ALTER TABLE plugins ADD COLUMN manual_license TEXT",
               "Added manual_license column to plugins table", "manual_license column already exists");
    for (const char* statement :
         {kCreateTags, kCreatePluginTags, kCreateSettings, kCreateActionLog, kCreateScanHistory}) {
        if (auto created = execute(db, statement); !created) return std::unexpected(created.error());
    }
    for (const char* statement : kIndexes) {
        if (auto created = execute(db, statement); !created) return std::unexpected(created.error());
    }
    // Seeding comes after the tables because the tags table must exist to be counted; a failed
    // count ends the run.
    auto count = query_int32(db, "SELECT COUNT(*) FROM tags");
    if (!count) return std::unexpected(count.error());
    // Only a table with no rows gets all seven tags. A table holding any tag, even only one the
    // user made, gets at most Mixing, so other starting tags the user deleted stay gone.
    if (*count == 0) return insert_default_tags(db);
    // A library that lost "Mixing" gets it back; a tag differing only in letter case does not
    // count as it.
    if (!mixing_tag_exists(db)) return insert_starting_tag(db, "Mixing", "#E67E22", db_timestamp_now());
    return {};
}

bool database_is_empty(sqlite3* db) {
    // A failed count reads as not empty, so the statements then run without the outer transaction.
    auto objects = query_int32(db, "SELECT COUNT(*) FROM sqlite_master");
    return objects && *objects == 0;
}

}  // namespace

std::expected<void, std::string> set_up_schema(sqlite3* db) {
    // A new database gets its tables, indexes and starting tags in one transaction, so in one
    // commit's disk flushes instead of one per statement. An existing database is only looked
    // at (its statements change nothing), and takes no write lock for that.
    if (database_is_empty(db)) return in_transaction(db, [db] { return create_or_update_schema(db); });
    return create_or_update_schema(db);
}

}  // namespace vosterly
