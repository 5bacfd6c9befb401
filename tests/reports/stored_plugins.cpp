/*
 * Test helpers that write plug-in rows through upsert_plugin and read single columns back,
 * throwing std::runtime_error on any failure so the calling test stops at once. store_plugin fills
 * a PluginRow, read_column locks the database, runs a one-row SELECT bound to the id and hands the
 * statement to a reader lambda, and stored_text and stored_integer differ only in that reader.
 * mark_deleted writes deleted_at with a direct UPDATE.
 */
#include "stored_plugins.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "database/connection.hpp"
#include "database/sqlite_statement.hpp"

namespace vosterly::test {

std::string store_plugin(const std::string& id, const std::string& name, const std::string& manufacturer,
                         const std::string& format, const std::string& version) {
    PluginRow row;
    row.id = id;
    row.name = name;
    row.manufacturer = manufacturer;
    row.format = format;
    row.version = version;
    // The path is built from the id, so id "abc" gets "/plugins/abc".
    row.path = "/plugins/" + id;
    auto stored = upsert_plugin(row);
    if (!stored) throw std::runtime_error("cannot store a plug-in row: " + stored.error());
    return id;
}

namespace {

template <typename T, typename Read>
std::optional<T> read_column(const std::string& id, const std::string& column, Read read) {
    auto db = lock_database();
    if (!db) throw std::runtime_error(db.error());
    // The column name is pasted into the SQL text, because SQL parameters can only carry values;
    // only the id is bound, as ?1.
    auto statement = Statement::prepare(db->handle(), "SELECT " + column + " FROM plugins WHERE id = ?1");
    if (!statement || !statement->bind({id})) throw std::runtime_error("cannot read " + column);
    auto step = statement->step();
    // A failed step and a step that finds no row both throw, so an unknown id is an error; nullopt
    // is only returned for a NULL column.
    if (!step || !*step) throw std::runtime_error("no row " + id);
    auto value = read(*statement);
    if (!value) throw std::runtime_error(value.error());
    return *value;
}

}  // namespace

std::optional<std::string> stored_text(const std::string& id, const std::string& column) {
    return read_column<std::string>(id, column, [](const Statement& s) { return s.optional_text(0); });
}

std::optional<long long> stored_integer(const std::string& id, const std::string& column) {
    auto value = read_column<int64_t>(id, column, [](const Statement& s) { return s.optional_int64(0); });
    if (!value) return std::nullopt;
    return static_cast<long long>(*value);
}

void mark_deleted(const std::string& id) {
    auto db = lock_database();
    if (!db) throw std::runtime_error(db.error());
    // A fixed text is stored, so a test can only see that deleted_at is set, not when.
    if (!execute(db->handle(), "UPDATE plugins SET deleted_at = 'then' WHERE id = ?1", {id})) {
        throw std::runtime_error("cannot mark " + id);
    }
}

}  // namespace vosterly::test
