#pragma once
// The one writer of a plug-in's members as the page reads them. Every answer that carries
// plug-ins writes its records with it: the list (plugin_json.hpp), a duplicate report's members
// and the reports' entries, each with the keys it carries, so a key is written the same way
// wherever it stands. A record of any type will do as long as it has a member of the key's
// name and type (those of Plugin).
//
//   out += '{';
//   append_plugin_members<PluginKey::Id, PluginKey::Name>(out, plugin);
//   out += '}';
#include <cstdint>
#include <optional>
#include <string>

#include "database/plugin_enums.hpp"
#include "records/license_json.hpp"
#include "records/records.hpp"
#include "text/json_writer.hpp"

namespace vosterly {

// A key of a plug-in's page object, in the order the page's object has them.
enum class PluginKey {
    Id,
    Name,
    Manufacturer,
    Version,
    Format,
    Path,
    Enabled,
    Category,
    Description,
    FileSize,
    ModifiedDate,
    CurrentPrice,
    ShopUrl,
    ShortDescription,
    BundleId,
    Architecture,
    IsStandardLocation,
    Tags,
    LicenseInfo,
    ManualLicense,
};

// `write(*value)` for a value that is there, null for one that is not.
template <typename T, typename Write>
void append_or_null(std::string& out, const std::optional<T>& value, const Write& write) {
    if (value) {
        write(*value);
    } else {
        out += "null";
    }
}

// `"key":value` for one key, from the record's member of that name. An absent value is null.
template <PluginKey Key, typename Record>
void append_plugin_member(std::string& out, const Record& record) {
    if constexpr (Key == PluginKey::Id) {
        append_json_key(out, "id");
        append_json_string(out, record.id);
    } else if constexpr (Key == PluginKey::Name) {
        append_json_key(out, "name");
        append_json_string(out, record.name);
    } else if constexpr (Key == PluginKey::Manufacturer) {
        append_json_key(out, "manufacturer");
        append_json_string(out, record.manufacturer);
    } else if constexpr (Key == PluginKey::Version) {
        append_json_key(out, "version");
        append_json_string(out, record.version);
    } else if constexpr (Key == PluginKey::Format) {
        append_json_key(out, "format");
        append_json_string(out, format_text(record.format));
    } else if constexpr (Key == PluginKey::Path) {
        append_json_key(out, "path");
        append_json_string(out, record.path);
    } else if constexpr (Key == PluginKey::Enabled) {
        append_json_key(out, "enabled");
        append_json_bool(out, record.enabled);
    } else if constexpr (Key == PluginKey::Category) {
        append_json_key(out, "category");
        append_json_optional(out, record.category);
    } else if constexpr (Key == PluginKey::Description) {
        append_json_key(out, "description");
        append_json_optional(out, record.description);
    } else if constexpr (Key == PluginKey::FileSize) {
        append_json_key(out, "file_size");
        append_or_null(out, record.file_size, [&out](uint64_t size) { append_json_number(out, size); });
    } else if constexpr (Key == PluginKey::ModifiedDate) {
        append_json_key(out, "modified_date");
        append_json_optional(out, record.modified_date);
    } else if constexpr (Key == PluginKey::CurrentPrice) {
        append_json_key(out, "current_price");
        append_json_optional(out, record.current_price);
    } else if constexpr (Key == PluginKey::ShopUrl) {
        append_json_key(out, "shop_url");
        append_json_optional(out, record.shop_url);
    } else if constexpr (Key == PluginKey::ShortDescription) {
        append_json_key(out, "short_description");
        append_json_optional(out, record.short_description);
    } else if constexpr (Key == PluginKey::BundleId) {
        append_json_key(out, "bundle_id");
        append_json_optional(out, record.bundle_id);
    } else if constexpr (Key == PluginKey::Architecture) {
        append_json_key(out, "architecture");
        append_or_null(out, record.architecture,
                       [&out](auto architecture) { append_json_string(out, architecture_text(architecture)); });
    } else if constexpr (Key == PluginKey::IsStandardLocation) {
        append_json_key(out, "is_standard_location");
        append_json_bool(out, record.is_standard_location);
    } else if constexpr (Key == PluginKey::Tags) {
        append_json_key(out, "tags");
        out += '[';
        for (std::size_t i = 0; i < record.tags.size(); ++i) {
            if (i > 0) out += ',';
            append_json_string(out, record.tags[i]);
        }
        out += ']';
    } else if constexpr (Key == PluginKey::LicenseInfo) {
        append_json_key(out, "license_info");
        append_or_null(out, record.license_info, [&out](const auto& license) { ilok_license_to_json(license, out); });
    } else {
        static_assert(Key == PluginKey::ManualLicense);
        append_json_key(out, "manual_license");
        append_or_null(out, record.manual_license,
                       [&out](const auto& license) { manual_license_to_json(license, out); });
    }
}

// The members `First, Rest...` of the record's page object, in that order and separated by
// ",", without the braces: a caller may write members of its own before or after them.
template <PluginKey First, PluginKey... Rest, typename Record>
void append_plugin_members(std::string& out, const Record& record) {
    append_plugin_member<First>(out, record);
    ((out += ',', append_plugin_member<Rest>(out, record)), ...);
}

}  // namespace vosterly
