#include "database/plugin_row_sql.hpp"

#include <fmt/format.h>

#include <iterator>
#include <string_view>

#include "database/plugin_columns.hpp"

namespace vosterly {
namespace {

std::string column_list() {
    std::string list;
    for (const PluginColumnSpec& column : kPluginColumnSpecs) {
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

// The conflict clause's assignment of a column, or nothing for a column the update keeps.
std::string conflict_assignment(const PluginColumnSpec& column) {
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
    std::string sql = fmt::format("INSERT INTO plugins ({})\nVALUES ({})\nON CONFLICT(id) DO UPDATE SET", column_list(),
                                  parameter_list());
    bool first = true;
    for (const PluginColumnSpec& column : kPluginColumnSpecs) {
        const std::string assignment = conflict_assignment(column);
        if (assignment.empty()) continue;
        sql += first ? "\n    " : ",\n    ";
        first = false;
        sql += assignment;
    }
    return sql;
}

// For the refresh: an unindexed column is set as the conflict clause sets it; an indexed one
// is not set but required to hold its value already; the key finds the row.
struct RefreshParts {
    std::string assignments;
    std::string conditions;
};

void add(std::string& list, std::string_view separator, const std::string& part) {
    if (!list.empty()) list += separator;
    list += part;
}

RefreshParts refresh_parts() {
    RefreshParts parts;
    std::size_t number = 0;
    for (const PluginColumnSpec& column : kPluginColumnSpecs) {
        ++number;
        const std::string_view name = column.name;
        if (column.write == ColumnWrite::Key) {
            add(parts.conditions, " AND ", fmt::format("{} = ?{}", name, number));
            continue;
        }
        const bool indexed = column.index == ColumnIndex::Indexed;
        switch (column.write) {
            case ColumnWrite::FromDisk:
            case ColumnWrite::EachWrite:
                if (indexed) {
                    add(parts.conditions, " AND ", fmt::format("{} IS ?{}", name, number));
                } else {
                    add(parts.assignments, ",\n    ", fmt::format("{} = ?{}", name, number));
                }
                break;
            case ColumnWrite::KeptUnlessNull:
                if (indexed) {
                    add(parts.conditions, " AND ", fmt::format("(?{1} IS NULL OR {0} IS ?{1})", name, number));
                } else {
                    add(parts.assignments, ",\n    ", fmt::format("{0} = COALESCE(?{1}, {0})", name, number));
                }
                break;
            case ColumnWrite::ListedAgain:
                if (indexed) {
                    add(parts.conditions, " AND ", fmt::format("{} IS NULL", name));
                } else {
                    add(parts.assignments, ",\n    ", fmt::format("{} = NULL", name));
                }
                break;
            case ColumnWrite::Key:
            case ColumnWrite::Kept:
            case ColumnWrite::FirstWrite: break;
        }
    }
    return parts;
}

std::string refresh_sql() {
    const RefreshParts parts = refresh_parts();
    return fmt::format("UPDATE plugins SET\n    {}\nWHERE {}", parts.assignments, parts.conditions);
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
