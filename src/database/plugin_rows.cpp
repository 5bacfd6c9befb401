/*
 * Reads and writes rows of the plugins table and carries them to and from the page's Plugin
 * records. Column reads, parameter bindings and field conversions are expanded from
 * plugin_fields.def, so each of them walks the columns in the same table order as the generated
 * SQL. Listed rows are read in two passes: every tag link is gathered into a map first, then each
 * selected row takes its names from that map. Writes go through PluginUpserter, which tries the
 * refresh before the full upsert. Each operation that takes a DbGuard has a twin that takes the
 * database lock itself and then runs it.
 */
#include "database/plugin_rows.hpp"

#include <fmt/format.h>

#include "database/plugin_enums.hpp"
#include "database/plugin_row_fields.hpp"
#include "database/plugin_row_sql.hpp"
#include "database/timestamp.hpp"
#include "records/license_json.hpp"

namespace vosterly {

namespace {

// Only rows without a deletion time are listed. kSelectById has no such filter, so it finds
// deleted rows as well.
const std::string kSelectListed = fmt::format("SELECT {} FROM plugins WHERE deleted_at IS NULL", plugin_column_list());
const std::string kSelectById = fmt::format("SELECT {} FROM plugins WHERE id = ?1", plugin_column_list());
constexpr const char* kCountListed = "SELECT COUNT(*) FROM plugins WHERE deleted_at IS NULL";

// Every tag link in the database, not only the links of listed rows. The entries of rows that are
// never read simply stay in the map.
constexpr const char* kSelectTagNames =
    "SELECT pt.plugin_id, t.name FROM plugin_tags pt\n"
    "INNER JOIN tags t ON pt.tag_id = t.id";

constexpr const char* kInsertScanHistory =
    "INSERT INTO scan_history (timestamp, plugins_found, plugins_new, plugins_removed, duration_ms)\n"
    "VALUES (?1, ?2, ?3, ?4, ?5)";

// Holds the database lock while `work` runs. A failure to lock is returned as the error, and
// `work` is not run.
template <typename T>
std::expected<T, std::string> locked(const std::function<std::expected<T, std::string>(DbGuard&)>& work) {
    auto guard = lock_database();
    if (!guard) return std::unexpected(guard.error());
    return work(*guard);
}

}  // namespace

// The columns are read in plugin_fields.def order, which is the order plugin_column_list puts in
// the query. Every column is read even after one fails, and the reader's error is checked once at
// the end, so a bad column fails the whole row.
std::expected<PluginRow, std::string> map_single_plugin_row(const Statement& statement, PluginColumns copied) {
    RowReader read(statement, copied);
    PluginRow row;
#define PLUGIN_COLUMN(name, type, initial, write, index) row.name = read_column<ColumnType::type>(read);
#include "database/plugin_fields.def"
#undef PLUGIN_COLUMN
    if (read.error()) return std::unexpected(*read.error());
    return row;
}

std::expected<PluginRow, std::string> map_plugin_row(const Statement& statement, PluginTagNames& tags,
                                                     PluginColumns copied) {
    auto row = map_single_plugin_row(statement, copied);
    if (!row) return row;
    // The names are moved out and the entry is erased, so each id's tags go to one row only. A row
    // with no links keeps what map_single_plugin_row gave it.
    if (auto found = tags.find(row->id); found != tags.end()) {
        row->tags = std::move(found->second);
        tags.erase(found);
    }
    return row;
}

std::expected<void, std::string> for_each_listed_row(DbGuard& db, const std::function<void(PluginRow&&)>& take,
                                                     PluginColumns copied) {
    PluginTagNames tags;
    {
        auto statement = Statement::prepare(db.handle(), kSelectTagNames);
        if (!statement) return std::unexpected(statement.error());
        for (;;) {
            auto step = statement->step();
            if (!step) return std::unexpected(step.error());
            if (!*step) break;
            auto plugin_id = statement->text(0);
            if (!plugin_id) return std::unexpected(plugin_id.error());
            auto name = statement->text(1);
            if (!name) return std::unexpected(name.error());
            tags[*plugin_id].push_back(std::move(*name));
        }
    }
    auto statement = Statement::prepare(db.handle(), kSelectListed);
    if (!statement) return std::unexpected(statement.error());
    // Pass two: each listed row is mapped and handed to `take` as soon as it is read. The first
    // failing step or mapping ends the walk, and the rows before it have already been taken.
    for (;;) {
        auto step = statement->step();
        if (!step) return std::unexpected(step.error());
        if (!*step) break;
        auto row = map_plugin_row(*statement, tags, copied);
        if (!row) return std::unexpected(row.error());
        take(std::move(*row));
    }
    return {};
}

std::size_t listed_count(DbGuard& db) {
    // A failed count reads as 0. It only sizes the reservation, so the load still reads every row.
    return static_cast<std::size_t>(query_int32(db.handle(), kCountListed).value_or(0));
}

std::expected<std::vector<PluginRow>, std::string> load_all_plugins(DbGuard& db) {
    std::vector<PluginRow> rows;
    rows.reserve(listed_count(db));
    auto read = for_each_listed_row(db, [&rows](PluginRow&& row) { rows.push_back(std::move(row)); });
    if (!read) return std::unexpected(read.error());
    return rows;
}

std::expected<std::vector<PluginRow>, std::string> load_all_plugins() {
    return locked<std::vector<PluginRow>>([](DbGuard& db) { return load_all_plugins(db); });
}

std::expected<std::vector<Plugin>, std::string> load_listed_plugins(DbGuard& db) {
    std::vector<Plugin> plugins;
    plugins.reserve(listed_count(db));
    // Each row is moved into plugin_from_row, so its members of the same type pass to the Plugin
    // without a copy.
    auto read = for_each_listed_row(db, [&plugins](PluginRow&& row) { plugins.push_back(plugin_from_row(std::move(row))); });
    if (!read) return std::unexpected(read.error());
    return plugins;
}

std::expected<std::vector<Plugin>, std::string> load_listed_plugins() {
    return locked<std::vector<Plugin>>([](DbGuard& db) { return load_listed_plugins(db); });
}

std::expected<std::vector<PluginPlace>, std::string> load_plugin_places(DbGuard& db) {
    // Every row is read, deleted ones included. The third column is 1 for a listed row and 0 for a
    // row with a deletion time.
    auto statement = Statement::prepare(db.handle(), "SELECT id, path, deleted_at IS NULL FROM plugins");
    if (!statement) return std::unexpected(statement.error());
    std::vector<PluginPlace> places;
    for (;;) {
        auto step = statement->step();
        if (!step) return std::unexpected(step.error());
        if (!*step) break;
        auto id = statement->text(0);
        if (!id) return std::unexpected(id.error());
        auto path = statement->text(1);
        if (!path) return std::unexpected(path.error());
        auto listed = statement->int64(2);
        if (!listed) return std::unexpected(listed.error());
        places.push_back({std::move(*id), std::move(*path), *listed != 0});
    }
    return places;
}

std::expected<std::vector<PluginPlace>, std::string> load_plugin_places() {
    return locked<std::vector<PluginPlace>>([](DbGuard& db) { return load_plugin_places(db); });
}

std::expected<std::optional<PluginRow>, std::string> get_plugin_row_by_id(DbGuard& db, const std::string& id) {
    auto statement = Statement::prepare(db.handle(), kSelectById);
    if (!statement) return std::unexpected(statement.error());
    if (auto bound = statement->bind({id}); !bound) return std::unexpected(bound.error());
    auto step = statement->step();
    if (!step) return std::unexpected(step.error());
    // An id with no row is an empty optional, not an error.
    if (!*step) return std::optional<PluginRow>();
    auto row = map_single_plugin_row(*statement);
    if (!row) return std::unexpected(row.error());
    return std::optional<PluginRow>(std::move(*row));
}

std::expected<std::optional<PluginRow>, std::string> get_plugin_row_by_id(const std::string& id) {
    return locked<std::optional<PluginRow>>([&](DbGuard& db) { return get_plugin_row_by_id(db, id); });
}

// Both statements are prepared together, and a failure of either returns its error with no
// upserter. One upserter can then write many rows.
std::expected<PluginUpserter, std::string> PluginUpserter::prepare(DbGuard& db) {
    auto refresh = Statement::prepare(db.handle(), plugin_refresh_sql());
    if (!refresh) return std::unexpected(refresh.error());
    auto upsert = Statement::prepare(db.handle(), plugin_upsert_sql());
    if (!upsert) return std::unexpected(upsert.error());
    return PluginUpserter(db.handle(), std::move(*refresh), std::move(*upsert));
}

// Runs one of the two statements with the row's values; answers whether it changed a row.
std::expected<bool, std::string> PluginUpserter::run(Statement& statement, const PluginRow& row) {
    const std::string now = db_timestamp_now();
    // Reset and cleared before binding, so parameters left from an earlier run cannot carry over.
    sqlite3_reset(statement.handle());
    sqlite3_clear_bindings(statement.handle());
    // One parameter per column, in plugin_fields.def order, matching ?1 to ?N. Columns whose write
    // binds the time get this call's `now` instead of the row's value.
    auto bound = statement.bind_borrowed({
#define PLUGIN_COLUMN(name, type, initial, write, index) bound_value<ColumnWrite::write>(row.name, now),
#include "database/plugin_fields.def"
#undef PLUGIN_COLUMN
    });
    if (!bound) return std::unexpected(bound.error());
    auto step = statement.step();
    sqlite3_reset(statement.handle());  // a finished statement holds no lock on the table
    sqlite3_clear_bindings(statement.handle());  // the texts bound are the row's own
    if (!step) return std::unexpected(step.error());
    // sqlite3_changes counts the rows changed by the connection's latest statement, so 0 after the
    // refresh means its WHERE matched no row.
    return sqlite3_changes(db_) > 0;
}

std::expected<void, std::string> PluginUpserter::upsert(const PluginRow& row) {
    auto refreshed = run(refresh_, row);
    if (!refreshed) return std::unexpected(refreshed.error());
    // The refresh changed the row, so the full upsert is not needed. Otherwise there is no row
    // with that id, or the key or an indexed column would change, and the upsert runs.
    if (*refreshed) return {};
    return upsert_unstored(row);
}

std::expected<void, std::string> PluginUpserter::upsert_unstored(const PluginRow& row) {
    auto upserted = run(upsert_, row);
    if (!upserted) return std::unexpected(upserted.error());
    return {};
}

// Prepares both statements anew on each call, for writing a single row.
std::expected<void, std::string> upsert_plugin(DbGuard& db, const PluginRow& row) {
    auto upserter = PluginUpserter::prepare(db);
    if (!upserter) return std::unexpected(upserter.error());
    return upserter->upsert(row);
}

std::expected<void, std::string> upsert_plugin(const PluginRow& row) {
    return locked<void>([&](DbGuard& db) { return upsert_plugin(db, row); });
}

std::expected<void, std::string> delete_plugin_row(DbGuard& db, const std::string& id) {
    // The links must go first (the row is referenced by them); together, so a failure cannot
    // leave a plug-in that lost its tags but kept its row.
    return in_transaction(db, [&]() -> std::expected<void, std::string> {
        if (auto links = execute(db.handle(), "DELETE FROM plugin_tags WHERE plugin_id = ?1", {id}); !links) {
            return std::unexpected(links.error());
        }
        if (auto plugin = execute(db.handle(), "DELETE FROM plugins WHERE id = ?1", {id}); !plugin) {
            return std::unexpected(plugin.error());
        }
        return {};
    });
}

std::expected<void, std::string> delete_plugin_row(const std::string& id) {
    return locked<void>([&](DbGuard& db) { return delete_plugin_row(db, id); });
}

std::expected<void, std::string> record_scan_history(DbGuard& db, int32_t plugins_found, int32_t plugins_new,
                                                     int32_t plugins_removed, int64_t duration_ms) {
    // The counts are widened to int64_t for the parameter list, and the time stored is this call's
    // own.
    const std::string now = db_timestamp_now();
    auto inserted = execute(db.handle(), kInsertScanHistory,
                            {now, static_cast<int64_t>(plugins_found), static_cast<int64_t>(plugins_new),
                             static_cast<int64_t>(plugins_removed), duration_ms});
    if (!inserted) return std::unexpected(inserted.error());
    return {};
}

std::expected<void, std::string> record_scan_history(int32_t plugins_found, int32_t plugins_new,
                                                     int32_t plugins_removed, int64_t duration_ms) {
    return locked<void>([&](DbGuard& db) {
        return record_scan_history(db, plugins_found, plugins_new, plugins_removed, duration_ms);
    });
}

namespace {

// Both forms of plugin_from_row: a row given as a temporary gives its texts away.
template <typename Row>
Plugin row_to_plugin(Row&& row) {
    // For each page key, the row's member of that name is converted into the Plugin's member. With
    // a temporary row, std::forward passes each member as an rvalue, so members of the same type
    // are moved. Each member is forwarded once, so none is read after it has been moved from.
    Plugin plugin;
#define PLUGIN_PAGE_KEY(name) field_from_row(std::forward<Row>(row).name, plugin.name);
#include "database/plugin_fields.def"
#undef PLUGIN_PAGE_KEY
    return plugin;
}

}  // namespace

Plugin plugin_from_row(const PluginRow& row) { return row_to_plugin(row); }
Plugin plugin_from_row(PluginRow&& row) { return row_to_plugin(std::move(row)); }

PluginRow plugin_to_row(const Plugin& plugin) {
    PluginRow row;
// Each page key's member is converted into the row's member of the same name. An absent optional
// leaves the row's member as it was constructed.
#define PLUGIN_PAGE_KEY(name) field_to_row(plugin.name, row.name);
#include "database/plugin_fields.def"
#undef PLUGIN_PAGE_KEY
    // The upsert writes its own time there; a row is never without one.
    const std::string now = db_timestamp_now();
// Every column whose write binds the time then gets this one timestamp, replacing what the record
// carried.
#define PLUGIN_COLUMN(name, type, initial, write, index) time_of_write<ColumnWrite::write>(row.name, now);
#include "database/plugin_fields.def"
#undef PLUGIN_COLUMN
    return row;
}

}  // namespace vosterly
