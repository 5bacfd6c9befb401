#include "database/plugin_row_sql.hpp"

#include <fmt/format.h>

#include <iterator>
#include <string_view>

#include "database/plugin_columns.hpp"

namespace vosterly {
namespace {

std::string column_list() {
    std::string list;
    for (const PluginColumnEntry& column : kPluginColumnEntries) {
        if (!list.empty()) list += ", ";
        list += column.name;
    }
    return list;
}

// The parameters ?1 to ?N in table order, the placeholders of the insert's values.
std::string parameter_list() {
    std::string list;
    for (std::size_t number = 1; number <= kPluginColumnCount; ++number) {
        if (number > 1) list += ", ";
        fmt::format_to(std::back_inserter(list), "?{}", number);
    }
    return list;
}

void add(std::string& list, std::string_view separator, const std::string& part) {
    if (part.empty()) return;
    if (!list.empty()) list += separator;
    list += part;
}

// The conflict clause's assignment of a column, or nothing for a column the update keeps.
std::string conflict_assignment(const PluginColumnEntry& column) {
    switch (column.write) {
        case ColumnWrite::FromDisk:
        case ColumnWrite::EachWrite: return fmt::format("{0} = excluded.{0}", column.name);
        case ColumnWrite::KeptUnlessNull: return fmt::format("{0} = COALESCE(excluded.{0}, plugins.{0})", column.name);
        case ColumnWrite::ListedAgain: return fmt::format("{} = NULL", column.name);
        case ColumnWrite::Key:
        case ColumnWrite::Kept:
        case ColumnWrite::FirstWrite: break;
    }
    return {};
}

std::string upsert_sql() {
    std::string assignments;
    for (const PluginColumnEntry& column : kPluginColumnEntries) add(assignments, ",\n    ", conflict_assignment(column));
    return fmt::format("INSERT INTO plugins ({})\nVALUES ({})\nON CONFLICT(id) DO UPDATE SET\n    {}", column_list(),
                       parameter_list(), assignments);
}

// A column in the refresh, with its parameter: how the upsert's change is written where the
// column is set, and, for the key and the indexed columns, which are not set, the condition
// that the row already holds what the change would leave. Empty for a column the update keeps.
struct RefreshPart {
    std::string assignment;
    std::string condition;
};

RefreshPart refresh_part(const PluginColumnEntry& column, std::size_t number) {
    const std::string_view name = column.name;
    switch (column.write) {
        case ColumnWrite::Key: return {{}, fmt::format("{} = ?{}", name, number)};
        case ColumnWrite::FromDisk:
        case ColumnWrite::EachWrite:
            return {fmt::format("{} = ?{}", name, number), fmt::format("{} IS ?{}", name, number)};
        case ColumnWrite::KeptUnlessNull:
            return {fmt::format("{0} = COALESCE(?{1}, {0})", name, number),
                    fmt::format("(?{1} IS NULL OR {0} IS ?{1})", name, number)};
        case ColumnWrite::ListedAgain: return {fmt::format("{} = NULL", name), fmt::format("{} IS NULL", name)};
        case ColumnWrite::Kept:
        case ColumnWrite::FirstWrite: break;
    }
    return {};
}

std::string refresh_sql() {
    std::string assignments, conditions;
    std::size_t number = 0;
    for (const PluginColumnEntry& column : kPluginColumnEntries) {
        const RefreshPart part = refresh_part(column, ++number);
        if (column.write == ColumnWrite::Key || column.index == ColumnIndex::Indexed) {
            add(conditions, " AND ", part.condition);
        } else {
            add(assignments, ",\n    ", part.assignment);
        }
    }
    return fmt::format("UPDATE plugins SET\n    {}\nWHERE {}", assignments, conditions);
}

}  // namespace

const std::string& plugin_column_list() {
    static const std::string list = column_list();
    return list;
}

const std::string& plugin_upsert_sql() {
    static const std::string sql = upsert_sql();
    return sql;
}

const std::string& plugin_refresh_sql() {
    static const std::string sql = refresh_sql();
    return sql;
}

}  // namespace vosterly
