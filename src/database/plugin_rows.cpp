#include "database/plugin_rows.hpp"

#include <fmt/format.h>

#include "database/plugin_enums.hpp"
#include "database/timestamp.hpp"
#include "records/license_json.hpp"

namespace vosterly {

const std::string_view kPluginColumns =
    "id, name, manufacturer, version, format, path, enabled, category, description, file_size, "
    "modified_date, bundle_id, architecture, is_standard_location, current_price, shop_url, "
    "short_description, api_last_fetched, user_notes, user_rating, last_used, use_count, "
    "first_seen, last_seen, deleted_at, license_info, manual_license";

namespace {

const std::string kSelectListed = fmt::format("SELECT {} FROM plugins WHERE deleted_at IS NULL", kPluginColumns);
const std::string kSelectById = fmt::format("SELECT {} FROM plugins WHERE id = ?1", kPluginColumns);
constexpr const char* kCountListed = "SELECT COUNT(*) FROM plugins WHERE deleted_at IS NULL";

constexpr const char* kSelectTagNames =
    "SELECT pt.plugin_id, t.name FROM plugin_tags pt\n"
    "INNER JOIN tags t ON pt.tag_id = t.id";

// The disk's columns take the new values (NULL included); the catalogue and licence columns
// keep what is stored when the scan has nothing for them; the user's columns and first_seen
// are never overwritten; a plug-in found again is listed again.
constexpr const char* kUpsert =
    "INSERT INTO plugins (id, name, manufacturer, version, format, path, enabled, category, "
    "description, file_size, modified_date, bundle_id, architecture, is_standard_location, "
    "current_price, shop_url, short_description, api_last_fetched, user_notes, user_rating, "
    "last_used, use_count, first_seen, last_seen, deleted_at, license_info, manual_license)\n"
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, "
    "?19, ?20, ?21, ?22, ?23, ?24, ?25, ?26, ?27)\n"
    "ON CONFLICT(id) DO UPDATE SET\n"
    "    name = excluded.name,\n"
    "    manufacturer = excluded.manufacturer,\n"
    "    version = excluded.version,\n"
    "    format = excluded.format,\n"
    "    path = excluded.path,\n"
    "    enabled = excluded.enabled,\n"
    "    category = excluded.category,\n"
    "    description = excluded.description,\n"
    "    file_size = excluded.file_size,\n"
    "    modified_date = excluded.modified_date,\n"
    "    bundle_id = excluded.bundle_id,\n"
    "    architecture = excluded.architecture,\n"
    "    is_standard_location = excluded.is_standard_location,\n"
    "    current_price = COALESCE(excluded.current_price, plugins.current_price),\n"
    "    shop_url = COALESCE(excluded.shop_url, plugins.shop_url),\n"
    "    short_description = COALESCE(excluded.short_description, plugins.short_description),\n"
    "    api_last_fetched = COALESCE(excluded.api_last_fetched, plugins.api_last_fetched),\n"
    "    last_seen = excluded.last_seen,\n"
    "    deleted_at = NULL,\n"
    "    license_info = COALESCE(excluded.license_info, plugins.license_info),\n"
    "    manual_license = COALESCE(excluded.manual_license, plugins.manual_license)";

// What kUpsert does to a listed row whose name, manufacturer, format and enabled flag are
// what they are to become: those columns and deleted_at would be written with the values they
// hold, so only the others are set: SQLite rewrites every index on a column a statement sets,
// whatever the value, and a full scan would rewrite the five indexes of every row it found.
// Parameters are numbered as kUpsert's.
constexpr const char* kRefreshListed =
    "UPDATE plugins SET\n"
    "    version = ?4,\n"
    "    path = ?6,\n"
    "    category = ?8,\n"
    "    description = ?9,\n"
    "    file_size = ?10,\n"
    "    modified_date = ?11,\n"
    "    bundle_id = ?12,\n"
    "    architecture = ?13,\n"
    "    is_standard_location = ?14,\n"
    "    current_price = COALESCE(?15, current_price),\n"
    "    shop_url = COALESCE(?16, shop_url),\n"
    "    short_description = COALESCE(?17, short_description),\n"
    "    api_last_fetched = COALESCE(?18, api_last_fetched),\n"
    "    last_seen = ?24,\n"
    "    license_info = COALESCE(?26, license_info),\n"
    "    manual_license = COALESCE(?27, manual_license)\n"
    "WHERE id = ?1 AND name IS ?2 AND manufacturer IS ?3 AND format IS ?5 AND enabled IS ?7 "
    "AND deleted_at IS NULL";

constexpr const char* kInsertScanHistory =
    "INSERT INTO scan_history (timestamp, plugins_found, plugins_new, plugins_removed, duration_ms)\n"
    "VALUES (?1, ?2, ?3, ?4, ?5)";

template <typename T>
std::expected<T, std::string> locked(const std::function<std::expected<T, std::string>(DbGuard&)>& work) {
    auto guard = lock_database();
    if (!guard) return std::unexpected(guard.error());
    return work(*guard);
}

}  // namespace

std::expected<PluginRow, std::string> map_single_plugin_row(const Statement& statement, PluginColumns copied) {
    RowReader read(statement, copied);
    PluginRow row;
    row.id = read.text();
    row.name = read.text();
    row.manufacturer = read.text();
    row.version = read.text();
    row.format = read.text();
    row.path = read.text();
    row.enabled = read.flag();
    row.category = read.optional_text();
    row.description = read.optional_text();
    row.file_size = read.optional_int64();
    row.modified_date = read.optional_text();
    row.bundle_id = read.optional_text();
    row.architecture = read.optional_text();
    row.is_standard_location = read.flag();
    row.current_price = read.optional_text();
    row.shop_url = read.optional_text();
    row.short_description = read.optional_text();
    row.api_last_fetched = read.optional_text();
    row.user_notes = read.optional_text();
    row.user_rating = read.optional_int32();
    row.last_used = read.optional_text();
    row.use_count = read.int32();
    row.first_seen = read.text();
    row.last_seen = read.text();
    row.deleted_at = read.optional_text();
    row.license_info = read.optional_text();
    row.manual_license = read.optional_text();
    if (read.error()) return std::unexpected(*read.error());
    return row;
}

std::expected<PluginRow, std::string> map_plugin_row(const Statement& statement, PluginTagNames& tags,
                                                     PluginColumns copied) {
    auto row = map_single_plugin_row(statement, copied);
    if (!row) return row;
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
    auto read = for_each_listed_row(db, [&plugins](PluginRow&& row) { plugins.push_back(plugin_from_row(std::move(row))); });
    if (!read) return std::unexpected(read.error());
    return plugins;
}

std::expected<std::vector<Plugin>, std::string> load_listed_plugins() {
    return locked<std::vector<Plugin>>([](DbGuard& db) { return load_listed_plugins(db); });
}

std::expected<std::vector<PluginPlace>, std::string> load_plugin_places(DbGuard& db) {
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
    if (!*step) return std::optional<PluginRow>();
    auto row = map_single_plugin_row(*statement);
    if (!row) return std::unexpected(row.error());
    return std::optional<PluginRow>(std::move(*row));
}

std::expected<std::optional<PluginRow>, std::string> get_plugin_row_by_id(const std::string& id) {
    return locked<std::optional<PluginRow>>([&](DbGuard& db) { return get_plugin_row_by_id(db, id); });
}

std::expected<PluginUpserter, std::string> PluginUpserter::prepare(DbGuard& db) {
    auto refresh = Statement::prepare(db.handle(), kRefreshListed);
    if (!refresh) return std::unexpected(refresh.error());
    auto upsert = Statement::prepare(db.handle(), kUpsert);
    if (!upsert) return std::unexpected(upsert.error());
    return PluginUpserter(db.handle(), std::move(*refresh), std::move(*upsert));
}

// Runs one of the two statements with the row's values; answers whether it changed a row.
std::expected<bool, std::string> PluginUpserter::run(Statement& statement, const PluginRow& row) {
    const std::string now = db_timestamp_now();
    sqlite3_reset(statement.handle());
    sqlite3_clear_bindings(statement.handle());
    auto bound = statement.bind_borrowed({
        row.id, row.name, row.manufacturer, row.version, row.format, row.path, sql_param(row.enabled),
        sql_param(row.category), sql_param(row.description), sql_param(row.file_size),
        sql_param(row.modified_date), sql_param(row.bundle_id), sql_param(row.architecture),
        sql_param(row.is_standard_location), sql_param(row.current_price), sql_param(row.shop_url),
        sql_param(row.short_description), sql_param(row.api_last_fetched), sql_param(row.user_notes),
        sql_param(row.user_rating), sql_param(row.last_used), static_cast<int64_t>(row.use_count), now, now,
        sql_param(row.deleted_at), sql_param(row.license_info), sql_param(row.manual_license),
    });
    if (!bound) return std::unexpected(bound.error());
    auto step = statement.step();
    sqlite3_reset(statement.handle());  // a finished statement holds no lock on the table
    sqlite3_clear_bindings(statement.handle());  // the texts bound are the row's own
    if (!step) return std::unexpected(step.error());
    return sqlite3_changes(db_) > 0;
}

std::expected<void, std::string> PluginUpserter::upsert(const PluginRow& row) {
    auto refreshed = run(refresh_, row);
    if (!refreshed) return std::unexpected(refreshed.error());
    if (*refreshed) return {};
    return upsert_unstored(row);
}

std::expected<void, std::string> PluginUpserter::upsert_unstored(const PluginRow& row) {
    auto upserted = run(upsert_, row);
    if (!upserted) return std::unexpected(upserted.error());
    return {};
}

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
    Plugin plugin;
    plugin.id = std::forward<Row>(row).id;
    plugin.name = std::forward<Row>(row).name;
    plugin.manufacturer = std::forward<Row>(row).manufacturer;
    plugin.version = std::forward<Row>(row).version;
    plugin.format = format_from_db_text(row.format);
    plugin.path = std::forward<Row>(row).path;
    plugin.enabled = row.enabled;
    plugin.category = std::forward<Row>(row).category;
    plugin.description = std::forward<Row>(row).description;
    // A negative stored size is no size at all, not a number near 2^64.
    if (row.file_size && *row.file_size >= 0) plugin.file_size = static_cast<uint64_t>(*row.file_size);
    plugin.modified_date = std::forward<Row>(row).modified_date;
    plugin.current_price = std::forward<Row>(row).current_price;
    plugin.shop_url = std::forward<Row>(row).shop_url;
    plugin.short_description = std::forward<Row>(row).short_description;
    plugin.bundle_id = std::forward<Row>(row).bundle_id;
    plugin.architecture = architecture_from_db_text(row.architecture);
    plugin.is_standard_location = row.is_standard_location;
    plugin.tags = std::forward<Row>(row).tags;
    if (row.license_info) {
        if (auto license = ilok_license_from_json(*row.license_info)) plugin.license_info = std::move(*license);
    }
    if (row.manual_license) {
        if (auto license = manual_license_from_json(*row.manual_license)) plugin.manual_license = std::move(*license);
    }
    return plugin;
}

}  // namespace

Plugin plugin_from_row(const PluginRow& row) { return row_to_plugin(row); }
Plugin plugin_from_row(PluginRow&& row) { return row_to_plugin(std::move(row)); }

PluginRow plugin_to_row(const Plugin& plugin) {
    PluginRow row;
    row.id = plugin.id;
    row.name = plugin.name;
    row.manufacturer = plugin.manufacturer;
    row.version = plugin.version;
    row.format = format_text(plugin.format);
    row.path = plugin.path;
    row.enabled = plugin.enabled;
    row.category = plugin.category;
    row.description = plugin.description;
    if (plugin.file_size) row.file_size = static_cast<int64_t>(*plugin.file_size);
    row.modified_date = plugin.modified_date;
    row.bundle_id = plugin.bundle_id;
    if (plugin.architecture) row.architecture = architecture_text(*plugin.architecture);
    row.is_standard_location = plugin.is_standard_location;
    row.current_price = plugin.current_price;
    row.shop_url = plugin.shop_url;
    row.short_description = plugin.short_description;
    row.use_count = 0;
    const std::string now = db_timestamp_now();
    row.first_seen = now;
    row.last_seen = now;
    if (plugin.license_info) {
        std::string text;
        ilok_license_to_json(*plugin.license_info, text);
        row.license_info = std::move(text);
    }
    if (plugin.manual_license) {
        std::string text;
        manual_license_to_json(*plugin.manual_license, text);
        row.manual_license = std::move(text);
    }
    return row;
}

}  // namespace vosterly
