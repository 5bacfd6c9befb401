/*
 * Builds the mismatch messages for decoded JSON. found_text names what was found by its JSON type,
 * adding the value itself for booleans, numbers and strings. invalid_type and invalid_value differ
 * only in their leading words around that text and the expected description.
 */
#include "text/json_mismatch.hpp"

#include <fmt/format.h>

#include <cstdint>

namespace vosterly {
namespace {

// A float as the reader shows it: shortest form that reads back, always marked as a float.
std::string float_text(double value) {
    // fmt's default gives the shortest text that reads back, so 1.5 stays "1.5", while 2.0 prints
    // "2" and 1e3 prints "1000". Those two get ".0" appended, becoming "2.0" and "1000.0". A text
    // holding a dot, an exponent or the n of nan and inf is left as it is.
    std::string text = fmt::format("{}", value);
    if (text.find_first_of(".eEn") == std::string::npos) text += ".0";
    return text;
}

// What was found, in the reader's words.
std::string found_text(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null: return "null";
        case Json::value_t::boolean: return fmt::format("boolean `{}`", value.get<bool>());
        case Json::value_t::number_integer: return fmt::format("integer `{}`", value.get<int64_t>());
        case Json::value_t::number_unsigned: return fmt::format("integer `{}`", value.get<uint64_t>());
        case Json::value_t::number_float: return fmt::format("floating point `{}`", float_text(value.get<double>()));
        // A string is shown quoted and escaped as compact JSON, so the text true appears as string
        // "true".
        case Json::value_t::string: return "string " + to_compact_json(value);
        case Json::value_t::array: return "sequence";
        case Json::value_t::object: return "map";
        case Json::value_t::binary: return "byte array";
        case Json::value_t::discarded: break;
    }
    // Also reached for a discarded value, which breaks out of the switch.
    return "unit value";
}

}  // namespace

std::string invalid_type(const Json& found, std::string_view expected) {
    return fmt::format("invalid type: {}, expected {}", found_text(found), expected);
}

std::string invalid_value(const Json& found, std::string_view expected) {
    return fmt::format("invalid value: {}, expected {}", found_text(found), expected);
}

}  // namespace vosterly
