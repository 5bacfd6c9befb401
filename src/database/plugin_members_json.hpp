#pragma once
// The one writer of a plug-in's members as the page reads them. Every answer that carries
// plug-ins writes its records with it: the list (plugin_json.hpp), a duplicate report's members
// and the reports' entries, each with the keys it carries, so a key is written the same way
// wherever it stands. A record of any type will do as long as it has a member of the key's
// name and type (those of Plugin).
//
//   out += '{';
//   append_plugin_members<PluginKey::id, PluginKey::name>(out, plugin);
//   out += '}';
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "database/plugin_enums.hpp"
#include "records/license_json.hpp"
#include "records/records.hpp"
#include "text/json_writer.hpp"

namespace vosterly {

// A key of a plug-in's page object, in the order the page's object has them, named as the
// member it is written from (plugin_fields.def lists them).
enum class PluginKey {
#define PLUGIN_PAGE_KEY(name) name,
#include "database/plugin_fields.def"
#undef PLUGIN_PAGE_KEY
};

// Every key in the page's order.
inline constexpr PluginKey kPluginKeys[] = {
#define PLUGIN_PAGE_KEY(name) PluginKey::name,
#include "database/plugin_fields.def"
#undef PLUGIN_PAGE_KEY
};

// A key's text and the record's member it is written from.
template <PluginKey Key>
struct PluginKeyMember;
#define PLUGIN_PAGE_KEY(key)                                                        \
    template <>                                                                     \
    struct PluginKeyMember<PluginKey::key> {                                        \
        static constexpr std::string_view text = #key;                              \
        template <typename Record>                                                  \
        static const auto& of(const Record& record) { return record.key; }         \
    };
#include "database/plugin_fields.def"
#undef PLUGIN_PAGE_KEY

// `write(*value)` for a value that is there, null for one that is not.
template <typename T, typename Write>
void append_or_null(std::string& out, const std::optional<T>& value, const Write& write) {
    if (value) {
        write(*value);
    } else {
        out += "null";
    }
}

// A member's value as the page reads it, by its type. An absent value is null.
inline void append_plugin_value(std::string& out, const std::string& text) { append_json_string(out, text); }
inline void append_plugin_value(std::string& out, const std::optional<std::string>& text) {
    append_json_optional(out, text);
}
inline void append_plugin_value(std::string& out, bool flag) { append_json_bool(out, flag); }
inline void append_plugin_value(std::string& out, const std::optional<uint64_t>& number) {
    append_or_null(out, number, [&out](uint64_t value) { append_json_number(out, value); });
}
inline void append_plugin_value(std::string& out, PluginFormat format) { append_json_string(out, format_text(format)); }
inline void append_plugin_value(std::string& out, const std::optional<Architecture>& architecture) {
    append_or_null(out, architecture, [&out](Architecture value) { append_json_string(out, architecture_text(value)); });
}
inline void append_plugin_value(std::string& out, const std::vector<std::string>& texts) {
    out += '[';
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i > 0) out += ',';
        append_json_string(out, texts[i]);
    }
    out += ']';
}
inline void append_plugin_value(std::string& out, const std::optional<IlokLicense>& license) {
    append_or_null(out, license, [&out](const IlokLicense& value) { ilok_license_to_json(value, out); });
}
inline void append_plugin_value(std::string& out, const std::optional<ManualLicense>& license) {
    append_or_null(out, license, [&out](const ManualLicense& value) { manual_license_to_json(value, out); });
}

// `"key":value` for one key, from the record's member of that name.
template <PluginKey Key, typename Record>
void append_plugin_member(std::string& out, const Record& record) {
    append_json_key(out, PluginKeyMember<Key>::text);
    append_plugin_value(out, PluginKeyMember<Key>::of(record));
}

// The members `First, Rest...` of the record's page object, in that order and separated by
// ",", without the braces: a caller may write members of its own before or after them.
template <PluginKey First, PluginKey... Rest, typename Record>
void append_plugin_members(std::string& out, const Record& record) {
    append_plugin_member<First>(out, record);
    ((out += ',', append_plugin_member<Rest>(out, record)), ...);
}

// Every member of the page's object, in its order, without the braces.
template <typename Record>
void append_every_plugin_member(std::string& out, const Record& record) {
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        append_plugin_members<kPluginKeys[I]...>(out, record);
    }(std::make_index_sequence<std::size(kPluginKeys)>{});
}

}  // namespace vosterly
