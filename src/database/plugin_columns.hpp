#pragma once
// The columns of `plugins` as a table the code reads, expanded from the list of a plug-in's
// fields (plugin_fields.def): each column's name, what it holds, what the upsert does with it
// and whether an index is on it, in table order, so that a column's place is its number among
// the bound parameters (?1 for the first) and among the columns a query reads.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vosterly {

// What a column holds, as the reader accepts it (no value is converted between storage
// classes): a text, a text or NULL, an integer read as a flag (true when not 0), an integer
// or NULL, an integer within 32 bits, the same or NULL.
enum class ColumnType { Text, OptionalText, Flag, OptionalInt64, Int32, OptionalInt32 };

template <ColumnType>
struct ColumnValue;
template <>
struct ColumnValue<ColumnType::Text> { using type = std::string; };
template <>
struct ColumnValue<ColumnType::OptionalText> { using type = std::optional<std::string>; };
template <>
struct ColumnValue<ColumnType::Flag> { using type = bool; };
template <>
struct ColumnValue<ColumnType::OptionalInt64> { using type = std::optional<int64_t>; };
template <>
struct ColumnValue<ColumnType::Int32> { using type = int32_t; };
template <>
struct ColumnValue<ColumnType::OptionalInt32> { using type = std::optional<int32_t>; };

// The member type of PluginRow for a column of this type.
template <ColumnType Type>
using ColumnValueOf = typename ColumnValue<Type>::type;

// What the upsert does with a column (plugin_fields.def says each in full).
enum class ColumnWrite { Key, FromDisk, KeptUnlessNull, Kept, FirstWrite, EachWrite, ListedAgain };

// Whether the upsert binds the time of the write in place of the row's own value.
constexpr bool binds_now(ColumnWrite write) {
    return write == ColumnWrite::FirstWrite || write == ColumnWrite::EachWrite;
}

enum class ColumnIndex { Indexed, Unindexed };

struct PluginColumnEntry {
    std::string_view name;
    ColumnType type;
    ColumnWrite write;
    ColumnIndex index;
};

// Every column of `plugins`, in table order.
inline constexpr std::array kPluginColumnEntries = {
#define PLUGIN_COLUMN(name, type, initial, write, index) \
    PluginColumnEntry{#name, ColumnType::type, ColumnWrite::write, ColumnIndex::index},
#include "database/plugin_fields.def"
#undef PLUGIN_COLUMN
};

// A column's place in table order, by its name: PluginColumn::path is 5.
enum class PluginColumn : std::size_t {
#define PLUGIN_COLUMN(name, type, initial, write, index) name,
#include "database/plugin_fields.def"
#undef PLUGIN_COLUMN
};

constexpr std::size_t kPluginColumnCount = kPluginColumnEntries.size();

}  // namespace vosterly
