/*
 * Converts IlokLicense and ManualLicense records to and from JSON. The writers either build a Json
 * value or append compact text with keys in field order. The text readers first run
 * parse_record_text, which refuses a known field name repeated in the top-level object. They then
 * apply the field rules of the *_from_value functions, which accept either an object or a
 * positional array. kIlokFields, ilok_slots and the writer's slot list are tied together by
 * position, so all three must keep one order.
 */
#include "records/license_json.hpp"

#include <fmt/format.h>

#include <array>
#include <set>

#include "text/json_mismatch.hpp"
#include "text/json_writer.hpp"

namespace vosterly {
namespace {

// Position here is the key order written by ilok_license_to_json and the element order of an array
// read by ilok_license_from_value; ilok_license_field_index returns these positions.
constexpr std::array<std::string_view, 8> kIlokFields = {
    "id", "name", "publisher", "license_type", "deposit_date", "activation_location", "user_name",
    "product_id"};
constexpr std::array<std::string_view, 2> kManualFields = {"type", "serial_number"};

// The pointers point into `license`, so the record must outlive the array; entry i is the member
// that kIlokFields[i] names.
std::array<std::string*, 8> ilok_slots(IlokLicense& license) {
    return {&license.id,           &license.name,         &license.publisher,
            &license.license_type, &license.deposit_date, &license.activation_location,
            &license.user_name,    &license.product_id};
}

// Parses the whole text as one JSON value, refusing a field name of `fields` that occurs
// twice in the top-level object (the plain parser would silently keep the last one).
template <std::size_t N>
std::expected<Json, std::string> parse_record_text(std::string_view text,
                                                   const std::array<std::string_view, N>& fields) {
    // The parser would skip a leading byte-order mark; a stored licence never has one.
    if (text.starts_with("\xEF\xBB\xBF")) return std::unexpected(std::string("expected value at line 1 column 1"));
    std::set<std::string> seen;
    std::optional<std::string> duplicate;
    // At depth 1 the parser reports the top-level object's own keys, so a name repeated inside a
    // nested value is not counted. Only names from `fields` are tracked, so an unknown key may
    // repeat. Only the first duplicate is kept for the message.
    auto watch_keys = [&](int depth, Json::parse_event_t event, Json& parsed) {
        if (depth == 1 && event == Json::parse_event_t::key && parsed.is_string()) {
            const auto& key = parsed.get_ref<const std::string&>();
            for (std::string_view field : fields) {
                if (key == field && !seen.insert(key).second && !duplicate) duplicate = key;
            }
        }
        // Returning true keeps every parsed element; the callback only watches.
        return true;
    };
    // A syntax error or text after the value throws, and its message becomes the error. The
    // duplicate is reported only once the whole text has parsed.
    try {
        Json value = Json::parse(text.begin(), text.end(), watch_keys);
        if (duplicate) return std::unexpected(fmt::format("duplicate field `{}`", *duplicate));
        return value;
    } catch (const Json::exception& error) {
        return std::unexpected(std::string(error.what()));
    }
}

std::expected<ManualLicense, std::string> manual_license_from_value(const Json& value) {
    ManualLicense license;
    // A null serial leaves serial_number empty, the same as a missing member.
    auto read_serial = [&](const Json& member) -> std::expected<void, std::string> {
        if (member.is_null()) return {};
        if (!member.is_string()) return std::unexpected(invalid_type(member, "a string"));
        license.serial_number = member.get<std::string>();
        return {};
    };
    // Array form: exactly type then serial_number, so ["key", null] gives type "key" with no
    // serial, and a three-element array fails with "invalid length 3".
    if (value.is_array()) {
        if (value.size() != kManualFields.size()) {
            return std::unexpected(
                fmt::format("invalid length {}, expected struct ManualLicense with 2 elements", value.size()));
        }
        if (!value[0].is_string()) return std::unexpected(invalid_type(value[0], "a string"));
        license.type = value[0].get<std::string>();
        if (auto serial = read_serial(value[1]); !serial) return std::unexpected(serial.error());
        return license;
    }
    if (!value.is_object()) return std::unexpected(invalid_type(value, "struct ManualLicense"));
    auto type = value.find("type");
    if (type == value.end()) return std::unexpected(std::string("missing field `type`"));
    if (!type->is_string()) return std::unexpected(invalid_type(*type, "a string"));
    license.type = type->get<std::string>();
    // A missing serial_number is accepted; members other than these two are not looked at.
    if (auto serial = value.find("serial_number"); serial != value.end()) {
        if (auto read = read_serial(*serial); !read) return std::unexpected(read.error());
    }
    return license;
}

}  // namespace

Json ilok_license_to_value(const IlokLicense& license) {
    Json object = Json::object();
    object["id"] = license.id;
    object["name"] = license.name;
    object["publisher"] = license.publisher;
    object["license_type"] = license.license_type;
    object["deposit_date"] = license.deposit_date;
    object["activation_location"] = license.activation_location;
    object["user_name"] = license.user_name;
    object["product_id"] = license.product_id;
    return object;
}

Json manual_license_to_value(const ManualLicense& license) {
    Json object = Json::object();
    object["type"] = license.type;
    // A record without a serial writes null rather than leaving the key out, and
    // manual_license_from_value reads that null back as no serial.
    object["serial_number"] = license.serial_number ? Json(*license.serial_number) : Json(nullptr);
    return object;
}

// Appends to `out` without clearing it, so a caller can write this object inside a larger text.
void ilok_license_to_json(const IlokLicense& license, std::string& out) {
    const std::array<const std::string*, 8> slots = {
        &license.id,           &license.name,         &license.publisher,
        &license.license_type, &license.deposit_date, &license.activation_location,
        &license.user_name,    &license.product_id};
    out += '{';
    for (std::size_t i = 0; i < slots.size(); ++i) {
        if (i > 0) out += ',';
        append_json_key(out, kIlokFields[i]);
        append_json_string(out, *slots[i]);
    }
    out += '}';
}

void manual_license_to_json(const ManualLicense& license, std::string& out) {
    out += "{\"type\":";
    append_json_string(out, license.type);
    out += ",\"serial_number\":";
    append_json_optional(out, license.serial_number);
    out += '}';
}

// Linear search over the eight names with an exact, case-sensitive match.
std::optional<std::size_t> ilok_license_field_index(std::string_view key) {
    for (std::size_t i = 0; i < kIlokFields.size(); ++i) {
        if (kIlokFields[i] == key) return i;
    }
    return std::nullopt;
}

std::expected<IlokLicense, std::string> ilok_license_from_value(const Json& value) {
    IlokLicense license;
    auto slots = ilok_slots(license);
    // Array form: eight strings in kIlokFields order; any element that is not a string fails the
    // whole record.
    if (value.is_array()) {
        if (value.size() != kIlokFields.size()) {
            return std::unexpected(
                fmt::format("invalid length {}, expected struct IlokLicense with 8 elements", value.size()));
        }
        for (std::size_t i = 0; i < slots.size(); ++i) {
            if (!value[i].is_string()) return std::unexpected(invalid_type(value[i], "a string"));
            *slots[i] = value[i].get<std::string>();
        }
        return license;
    }
    if (!value.is_object()) return std::unexpected(invalid_type(value, "struct IlokLicense"));
    // Marks each field that has been set; keys not in kIlokFields are skipped. After the loop, the
    // first unset field in field order is named, so an object lacking both "id" and "name" reports
    // "missing field `id`".
    std::array<bool, 8> present{};
    for (const auto& [key, member] : value.items()) {
        auto index = ilok_license_field_index(key);
        if (!index) continue;
        if (!member.is_string()) return std::unexpected(invalid_type(member, "a string"));
        *slots[*index] = member.get<std::string>();
        present[*index] = true;
    }
    for (std::size_t i = 0; i < present.size(); ++i) {
        if (!present[i]) return std::unexpected(fmt::format("missing field `{}`", kIlokFields[i]));
    }
    return license;
}

std::expected<IlokLicense, std::string> ilok_license_from_json(std::string_view text) {
    auto value = parse_record_text(text, kIlokFields);
    if (!value) return std::unexpected(value.error());
    return ilok_license_from_value(*value);
}

std::expected<ManualLicense, std::string> manual_license_from_json(std::string_view text) {
    auto value = parse_record_text(text, kManualFields);
    if (!value) return std::unexpected(value.error());
    return manual_license_from_value(*value);
}

}  // namespace vosterly
