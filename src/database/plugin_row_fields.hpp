#pragma once
// What is done with one member of a PluginRow, by its type, for the code expanded from the
// list of a plug-in's fields (plugin_fields.def): reading its column, binding it, and carrying
// it to and from the page's Plugin record, whose member of the same name may be of another
// type (a format, an architecture, a licence record).
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "database/plugin_columns.hpp"
#include "database/plugin_enums.hpp"
#include "database/sqlite_statement.hpp"
#include "records/license_json.hpp"
#include "records/records.hpp"

namespace vosterly {

// The next column of the row, read by the rules of its type.
template <ColumnType Type>
ColumnValueOf<Type> read_column(RowReader& read) {
    if constexpr (Type == ColumnType::Text) {
        return read.text();
    } else if constexpr (Type == ColumnType::OptionalText) {
        return read.optional_text();
    } else if constexpr (Type == ColumnType::Flag) {
        return read.flag();
    } else if constexpr (Type == ColumnType::OptionalInt64) {
        return read.optional_int64();
    } else if constexpr (Type == ColumnType::Int32) {
        return read.int32();
    } else {
        static_assert(Type == ColumnType::OptionalInt32);
        return read.optional_int32();
    }
}

// The upsert's parameter for a column: the row's value, or the time of the write for the
// columns that take it.
template <ColumnWrite Write, typename T>
SqlParam bound_value(const T& value, const std::string& now) {
    if constexpr (binds_now(Write)) {
        return std::string_view(now);
    } else {
        return sql_param(value);
    }
}

// The time of the write, in a member whose column the upsert binds it for; nothing otherwise.
template <ColumnWrite Write, typename T>
void time_of_write(T& member, const std::string& now) {
    if constexpr (binds_now(Write)) member = now;
}

// A row's member into the record's: as it is where the types are the same, moved when the row
// is a temporary.
template <typename From, typename To>
    requires std::is_same_v<std::remove_cvref_t<From>, To>
void field_from_row(From&& from, To& to) {
    to = std::forward<From>(from);
}
// Unknown format texts read as VST3.
inline void field_from_row(const std::string& text, PluginFormat& format) { format = format_from_db_text(text); }
// Unknown or missing architectures read as Unknown: a plug-in read back always has one.
inline void field_from_row(const std::optional<std::string>& text, std::optional<Architecture>& architecture) {
    architecture = architecture_from_db_text(text);
}
// A negative stored size is no size at all, not a number near 2^64.
inline void field_from_row(const std::optional<int64_t>& size, std::optional<uint64_t>& to) {
    if (size && *size >= 0) to = static_cast<uint64_t>(*size);
}
// Licence texts that do not read are no licence.
inline void field_from_row(const std::optional<std::string>& text, std::optional<IlokLicense>& license) {
    if (!text) return;
    if (auto read = ilok_license_from_json(*text)) license = std::move(*read);
}
inline void field_from_row(const std::optional<std::string>& text, std::optional<ManualLicense>& license) {
    if (!text) return;
    if (auto read = manual_license_from_json(*text)) license = std::move(*read);
}

// The record's member into a row's.
template <typename From>
void field_to_row(const From& from, From& to) {
    to = from;
}
inline void field_to_row(PluginFormat format, std::string& text) { text = format_text(format); }
inline void field_to_row(const std::optional<Architecture>& architecture, std::optional<std::string>& text) {
    if (architecture) text = architecture_text(*architecture);
}
inline void field_to_row(const std::optional<uint64_t>& size, std::optional<int64_t>& to) {
    if (size) to = static_cast<int64_t>(*size);
}
inline void field_to_row(const std::optional<IlokLicense>& license, std::optional<std::string>& text) {
    if (!license) return;
    text.emplace();
    ilok_license_to_json(*license, *text);
}
inline void field_to_row(const std::optional<ManualLicense>& license, std::optional<std::string>& text) {
    if (!license) return;
    text.emplace();
    manual_license_to_json(*license, *text);
}
// A row made from a record carries no tag names: the links are the tags' own, which the upsert
// never writes, and a plug-in read from disk has none.
inline void field_to_row(const std::vector<std::string>&, std::vector<std::string>&) {}

}  // namespace vosterly
