#pragma once
// The licence records' JSON forms: the writers (compact, keys in field order) and the lenient
// readers of stored texts. A text the readers refuse means "no licence" to every caller; the
// error text only says why, for whoever wants to know.
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "records/records.hpp"
#include "text/json.hpp"

namespace vosterly {

void ilok_license_to_json(const IlokLicense& license, std::string& out);
void manual_license_to_json(const ManualLicense& license, std::string& out);

// The same objects as JSON values, for records that nest them.
Json ilok_license_to_value(const IlokLicense& license);
Json manual_license_to_value(const ManualLicense& license);

// Reads a stored text: one JSON object (members in any order, unknown members skipped) or an
// array of exactly the field values in field order, with nothing but blanks around it. Fails
// on a missing required field, a field that is not a string (serial_number may be null), a
// field name given twice, or any other text after the value.
std::expected<IlokLicense, std::string> ilok_license_from_json(std::string_view text);
std::expected<ManualLicense, std::string> manual_license_from_json(std::string_view text);

// The same field rules applied to a value that is already parsed (the `license` argument of
// a command). Duplicate keys cannot be seen there any more.
std::expected<IlokLicense, std::string> ilok_license_from_value(const Json& value);

// The field an IlokLicense key names (exact, case-sensitive): 0 for "id" ... 7 for
// "product_id"; none for every other key.
std::optional<std::size_t> ilok_license_field_index(std::string_view key);

}  // namespace vosterly
