#pragma once
// The `plugins` table row by row: the row record, reading the listed rows with their tag
// names, reading one row, the upsert with its keep rules, deleting a row with its links, the
// scan history, and the conversions between a row and the page's Plugin record. The listed rows
// written straight into an answer are stored_list_answer.hpp's; whether the database changed
// since a reading, database_mark.hpp's.
//
// Each operation comes in two forms: one that takes the database lock for its own statements
// and one that runs on a lock the caller already holds (DbGuard&), so several operations can
// share one lock and one transaction (with_database_transaction). Errors are SQLite's own
// messages (or, for a value of the wrong storage class, a text naming the column).
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "database/connection.hpp"
#include "database/plugin_columns.hpp"
#include "database/sqlite_statement.hpp"
#include "records/records.hpp"

namespace vosterly {

// A row of `plugins`: its columns in table order, with the tag names between deleted_at and
// license_info, each a member of the column's name and type (plugin_fields.def lists them).
struct PluginRow {
#define PLUGIN_COLUMN(name, type, initial, write, index) ColumnValueOf<ColumnType::type> name{initial};
#define PLUGIN_TAG_NAMES(name) std::vector<std::string> name;
#include "database/plugin_fields.def"
#undef PLUGIN_TAG_NAMES
#undef PLUGIN_COLUMN

    bool operator==(const PluginRow&) const = default;
};

using PluginTagNames = std::unordered_map<std::string, std::vector<std::string>>;

// Which texts of a row are copied out when it is read (bit n for column n, as RowReader
// takes it): every row is checked whole either way, so a reading fails or not whatever is kept.
using PluginColumns = uint64_t;
static_assert(kPluginColumnCount <= 64, "a row's columns are told apart by the bits of PluginColumns");
constexpr PluginColumns kAllPluginColumns = ~PluginColumns{0};
constexpr PluginColumns column_bit(PluginColumn column) { return PluginColumns{1} << static_cast<std::size_t>(column); }
constexpr PluginColumns kPluginIdColumn = column_bit(PluginColumn::id), kPluginPathColumn = column_bit(PluginColumn::path);

// Reads the current row of a query of every column in table order (plugin_column_list). map_plugin_row takes the row's tag names out of
// `tags`; map_single_plugin_row leaves the tag list empty. Texts of columns not in `copied`
// read as empty (a NULL still as none).
std::expected<PluginRow, std::string> map_plugin_row(const Statement& statement, PluginTagNames& tags,
                                                     PluginColumns copied = kAllPluginColumns);
std::expected<PluginRow, std::string> map_single_plugin_row(const Statement& statement,
                                                            PluginColumns copied = kAllPluginColumns);

// Every row whose deleted_at is NULL, in the order SQLite returns them, with its tag names.
std::expected<std::vector<PluginRow>, std::string> load_all_plugins();
std::expected<std::vector<PluginRow>, std::string> load_all_plugins(DbGuard& db);

// How many rows are listed (0 when that cannot be read), so that a list of them is made in
// one piece instead of being moved as it grows.
std::size_t listed_count(DbGuard& db);

// Hands the rows load_all_plugins reads to `take` one by one, as they are read, on the
// caller's lock; the first failure of any kind ends the reading with that error. With
// `copied`, only those columns' texts are handed over (see map_plugin_row).
std::expected<void, std::string> for_each_listed_row(DbGuard& db, const std::function<void(PluginRow&&)>& take,
                                                     PluginColumns copied = kAllPluginColumns);

// The same rows as page records (plugin_from_row), each converted as it is read, so the rows
// of a large library are never all held at once beside their records.
std::expected<std::vector<Plugin>, std::string> load_listed_plugins();
std::expected<std::vector<Plugin>, std::string> load_listed_plugins(DbGuard& db);

// Where a stored row says its plug-in is: the row's id and path, and whether it is listed
// (deleted_at NULL). The scans match the bundles they find to rows by these.
struct PluginPlace {
    std::string id;
    std::string path;
    bool listed = true;
};

// Every row's place, listed and soft-deleted ones alike, in the order SQLite returns them.
std::expected<std::vector<PluginPlace>, std::string> load_plugin_places(DbGuard& db);
std::expected<std::vector<PluginPlace>, std::string> load_plugin_places();

// The row with this id, soft-deleted or not, with an empty tag list; nothing when no row has it.
std::expected<std::optional<PluginRow>, std::string> get_plugin_row_by_id(const std::string& id);
std::expected<std::optional<PluginRow>, std::string> get_plugin_row_by_id(DbGuard& db, const std::string& id);

// Inserts the row, or updates the row with the same id: the disk's columns take the new
// values, the catalogue and licence columns keep their stored values where the new ones are
// NULL, the user's columns and first_seen stay, last_seen becomes now and deleted_at NULL.
// The row's own first_seen, last_seen and tags are not used.
std::expected<void, std::string> upsert_plugin(const PluginRow& row);
std::expected<void, std::string> upsert_plugin(DbGuard& db, const PluginRow& row);

// The upsert above for many rows on one held lock: the statements are prepared once and
// reused, so a scan storing thousands of rows does not compile them thousands of times.
class PluginUpserter {
public:
    static std::expected<PluginUpserter, std::string> prepare(DbGuard& db);
    std::expected<void, std::string> upsert(const PluginRow& row);
    // The same for a row whose id the table does not hold, as its caller knows from reading
    // the ids on the same lock: the refresh, which could match no row, is not run.
    std::expected<void, std::string> upsert_unstored(const PluginRow& row);

private:
    std::expected<bool, std::string> run(Statement& statement, const PluginRow& row);
    PluginUpserter(sqlite3* db, Statement refresh, Statement upsert)
        : db_(db), refresh_(std::move(refresh)), upsert_(std::move(upsert)) {}
    sqlite3* db_;
    Statement refresh_;  // the same change for a listed row whose indexed columns stay as they are
    Statement upsert_;
};

// Removes the plug-in's tag links and then its row, both or neither. An unknown id is no error.
std::expected<void, std::string> delete_plugin_row(const std::string& id);
std::expected<void, std::string> delete_plugin_row(DbGuard& db, const std::string& id);

std::expected<void, std::string> record_scan_history(int32_t plugins_found, int32_t plugins_new,
                                                     int32_t plugins_removed, int64_t duration_ms);
std::expected<void, std::string> record_scan_history(DbGuard& db, int32_t plugins_found, int32_t plugins_new,
                                                     int32_t plugins_removed, int64_t duration_ms);

// A stored row as the page's record: unknown format texts read as VST3, unknown or missing
// architectures as Unknown, licence texts that do not read as no licence.
Plugin plugin_from_row(const PluginRow& row);
Plugin plugin_from_row(PluginRow&& row);

// The row that stores a plug-in read from disk: no user data, no deletion mark, first_seen
// and last_seen now (the upsert uses its own time).
PluginRow plugin_to_row(const Plugin& plugin);

}  // namespace vosterly
