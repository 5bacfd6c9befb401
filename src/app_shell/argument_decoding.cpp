/*
 * Turns a page call's JSON arguments into the typed values a command's spec asks for.
 * decode_arguments walks the spec's arguments in order, finds each key in the call's JSON object
 * and hands the value to decode_argument_value, which picks a small decoder by ArgType. An absent
 * optional argument becomes an empty optional of its own type. An absent required one, or any
 * decoding failure, ends the walk with argument_error_text naming the key and the command. A bytes
 * payload fails on the first argument, so only a command with no arguments gets past it.
 */
#include "app_shell/argument_decoding.hpp"

#include "records/license_json.hpp"
#include "text/json_mismatch.hpp"

#include <fmt/format.h>

#include <array>
#include <cstdint>
#include <limits>
#include <optional>

namespace vosterly {
namespace {

std::expected<std::string, std::string> decode_text(const Json& value) {
    if (!value.is_string()) return std::unexpected(invalid_type(value, "a string"));
    return value.get<std::string>();
}

std::expected<bool, std::string> decode_flag(const Json& value) {
    if (!value.is_boolean()) return std::unexpected(invalid_type(value, "a boolean"));
    return value.get<bool>();
}

// Integers from the parser are unsigned when not negative; values built in code may be
// signed either way, so both kinds are range-checked.
std::expected<int32_t, std::string> decode_i32(const Json& value) {
    constexpr int64_t lo = std::numeric_limits<int32_t>::min();
    constexpr int64_t hi = std::numeric_limits<int32_t>::max();
    if (value.is_number_unsigned()) {
        // An unsigned value above the int32 maximum, e.g. 2147483648, is refused as an invalid
        // value rather than wrapped into a negative int32.
        if (value.get<uint64_t>() > static_cast<uint64_t>(hi)) return std::unexpected(invalid_value(value, "i32"));
        return static_cast<int32_t>(value.get<uint64_t>());
    }
    if (value.is_number_integer()) {
        int64_t n = value.get<int64_t>();
        // The signed path covers values built in code, e.g. -2147483649 falls below lo and is
        // refused.
        if (n < lo || n > hi) return std::unexpected(invalid_value(value, "i32"));
        return static_cast<int32_t>(n);
    }
    // Floats, strings, booleans and every other non-integer end here as a type error.
    return std::unexpected(invalid_type(value, "i32"));
}

// A fraction or an exponent makes the parser produce a float, which is refused here.
std::expected<uint64_t, std::string> decode_u64(const Json& value) {
    if (value.is_number_unsigned()) return value.get<uint64_t>();
    if (value.is_number_integer()) {
        int64_t n = value.get<int64_t>();
        // A negative integer such as -1 is the right type but out of range, so it gets
        // invalid_value, not invalid_type.
        if (n < 0) return std::unexpected(invalid_value(value, "u64"));
        return static_cast<uint64_t>(n);
    }
    return std::unexpected(invalid_type(value, "u64"));
}

std::expected<std::vector<std::string>, std::string> decode_text_list(const Json& value) {
    if (!value.is_array()) return std::unexpected(invalid_type(value, "a sequence"));
    std::vector<std::string> texts;
    texts.reserve(value.size());
    for (const Json& element : value) {
        auto text = decode_text(element);
        // The first non-string element fails the whole list with decode_text's cause, which does
        // not say which element failed.
        if (!text) return std::unexpected(text.error());
        texts.push_back(std::move(*text));
    }
    return texts;
}

std::expected<StringMap, std::string> decode_text_map(const Json& value) {
    if (!value.is_object()) return std::unexpected(invalid_type(value, "a map"));
    StringMap map;
    map.reserve(value.size());
    // The pairs are stored in the order items() yields them, one per member.
    for (const auto& [key, member] : value.items()) {
        auto text = decode_text(member);
        if (!text) return std::unexpected(text.error());
        map.emplace_back(key, std::move(*text));
    }
    return map;
}

// Finds the member named `key` with an exact, case-sensitive match; nullptr when absent.
const Json* member(const Json& object, std::string_view key) {
    auto it = object.find(std::string(key));
    return it == object.end() ? nullptr : &*it;
}

}  // namespace

std::expected<ArgValue, std::string> decode_argument_value(ArgType type, const Json& value) {
    // Both lambdas take any decoder result; wrap_optional puts a present value into std::optional
    // so it holds the same ArgValue alternative as the empty optional given for null.
    auto wrap = [](auto decoded) -> std::expected<ArgValue, std::string> {
        if (!decoded) return std::unexpected(decoded.error());
        return ArgValue(std::move(*decoded));
    };
    auto wrap_optional = [](auto decoded) -> std::expected<ArgValue, std::string> {
        if (!decoded) return std::unexpected(decoded.error());
        return ArgValue(std::optional(std::move(*decoded)));
    };
    switch (type) {
        case ArgType::Text: return wrap(decode_text(value));
        case ArgType::Flag: return wrap(decode_flag(value));
        case ArgType::OptionalFlag:
            // Null here is the explicit "none" for an optional type; for the non-optional types
            // null falls through to the decoder and fails its type check.
            if (value.is_null()) return ArgValue(std::optional<bool>());
            return wrap_optional(decode_flag(value));
        case ArgType::OptionalText:
            if (value.is_null()) return ArgValue(std::optional<std::string>());
            return wrap_optional(decode_text(value));
        case ArgType::OptionalI32:
            if (value.is_null()) return ArgValue(std::optional<int32_t>());
            return wrap_optional(decode_i32(value));
        case ArgType::U64: return wrap(decode_u64(value));
        case ArgType::TextList: return wrap(decode_text_list(value));
        case ArgType::TextMap: return wrap(decode_text_map(value));
        case ArgType::License: return wrap(decode_ilok_license(value));
        // AnyJson stores the value as it is and cannot fail.
        case ArgType::AnyJson: return ArgValue(value);
    }
    // Reached only by an ArgType value outside the cases above.
    return std::unexpected(std::string("unknown argument type"));
}

namespace {

bool is_optional(ArgType type) {
    return type == ArgType::OptionalFlag || type == ArgType::OptionalText || type == ArgType::OptionalI32;
}

// Called only after is_optional has passed, so the default branch stands for OptionalI32.
ArgValue none_of(ArgType type) {
    switch (type) {
        case ArgType::OptionalFlag: return std::optional<bool>();
        case ArgType::OptionalText: return std::optional<std::string>();
        default: return std::optional<int32_t>();
    }
}

}  // namespace

// The licence argument follows the same field rules as a stored licence text.
std::expected<IlokLicense, std::string> decode_ilok_license(const Json& value) {
    return ilok_license_from_value(value);
}

std::string argument_error_text(std::string_view key, std::string_view command, std::string_view cause) {
    return fmt::format("invalid args `{}` for command `{}`: {}", key, command, cause);
}

std::string missing_key_cause(std::string_view command, std::string_view key) {
    return fmt::format("command {} missing required key {}", command, key);
}

std::string bytes_payload_cause(std::string_view command, std::string_view key) {
    return fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload", command, key);
}

std::expected<DecodedArgs, std::string> decode_arguments(const CommandSpec& definition, const CallArguments& arguments) {
    DecodedArgs decoded;
    decoded.keys.reserve(definition.args.size());
    decoded.values.reserve(definition.args.size());
    // Null when the call carried a bytes payload instead of JSON.
    const Json* object = std::get_if<Json>(&arguments);
    for (const ArgSpec& arg : definition.args) {
        auto fail = [&](std::string_view cause) {
            return std::unexpected(argument_error_text(arg.key, definition.name, cause));
        };
        // The check sits inside the loop, so a command with no arguments never reaches it and
        // accepts any payload.
        if (object == nullptr) return fail(bytes_payload_cause(definition.name, arg.key));

        // Arguments that are not an object hold no keys: required ones are missing and
        // optional ones none.
        const Json* value = object->is_object() ? member(*object, arg.key) : nullptr;
        if (value == nullptr) {
            // E.g. a missing required key "path" gives "invalid args `path` for command `X`:
            // command X missing required key path".
            if (!is_optional(arg.type)) return fail(missing_key_cause(definition.name, arg.key));
            decoded.add(arg.key, none_of(arg.type));
            continue;
        }
        auto result = decode_argument_value(arg.type, *value);
        // The decoder's bare cause is wrapped here with the key and the command name.
        if (!result) return fail(result.error());
        decoded.add(arg.key, std::move(*result));
    }
    return decoded;
}

}  // namespace vosterly
