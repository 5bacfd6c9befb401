#pragma once
// The statements on whole rows of `plugins`, written from its column table (plugin_columns.hpp)
// so that a column's name, its place in a query and its parameter number are said once. Each
// text is made once, on its first use.
#include <string>

namespace vosterly {

// "id, name, ..., manual_license": every column in table order, for queries whose rows
// map_single_plugin_row reads.
const std::string& plugin_column_list();

// Inserts a row, every column bound in table order (?1 for the first), or updates the row
// with the same id as each column's ColumnWrite says.
const std::string& plugin_upsert_sql();

// What the upsert does to a listed row whose indexed columns already hold what it would write
// to them, written without setting those: SQLite rewrites every index on a column a statement
// sets, whatever the value, and a full scan would rewrite the indexes of every row it found.
// It changes no row otherwise. Parameters are numbered as the upsert's.
const std::string& plugin_refresh_sql();

}  // namespace vosterly
