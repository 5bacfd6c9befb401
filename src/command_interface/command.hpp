#pragma once
// The shape of a command body and of its decoded arguments. A body is a free function of
// its subsystem; registering it is one row in that subsystem's body list (its
// *_commands.hpp), which commands/command_registry.cpp gathers. A row is written with
// body_for (command_body.hpp), which hands the body its arguments as the command's record.
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "command_interface/app_handle.hpp"
#include "command_interface/command_table.hpp"
#include "records/records.hpp"
#include "text/json.hpp"

namespace vosterly {

// A map argument keeps the members in the order the page sent them.
using StringMap = std::vector<std::pair<std::string, std::string>>;

using ArgValue = std::variant<std::string,                 // text
                              bool,                        // boolean
                              std::optional<bool>,         // optional boolean
                              std::optional<std::string>,  // optional text
                              std::optional<int32_t>,      // optional signed 32-bit integer
                              uint64_t,                    // unsigned 64-bit integer
                              std::vector<std::string>,    // list of texts
                              StringMap,                   // map from text to text
                              IlokLicense,                 // the licence record
                              Json>;                       // any JSON value

// The value an argument of each type decodes to.
template <ArgType> struct ArgTypeValue;
template <> struct ArgTypeValue<ArgType::Text> { using type = std::string; };
template <> struct ArgTypeValue<ArgType::Flag> { using type = bool; };
template <> struct ArgTypeValue<ArgType::OptionalFlag> { using type = std::optional<bool>; };
template <> struct ArgTypeValue<ArgType::OptionalText> { using type = std::optional<std::string>; };
template <> struct ArgTypeValue<ArgType::OptionalI32> { using type = std::optional<int32_t>; };
template <> struct ArgTypeValue<ArgType::U64> { using type = uint64_t; };
template <> struct ArgTypeValue<ArgType::TextList> { using type = std::vector<std::string>; };
template <> struct ArgTypeValue<ArgType::TextMap> { using type = StringMap; };
template <> struct ArgTypeValue<ArgType::License> { using type = IlokLicense; };
template <> struct ArgTypeValue<ArgType::AnyJson> { using type = Json; };
template <ArgType type>
using ArgValueOf = typename ArgTypeValue<type>::type;

// Arguments in the command table's decoding order, each under the key the page sent it by.
struct DecodedArgs {
    std::vector<std::string_view> keys;  // the table's keys, which live as long as the program
    std::vector<ArgValue> values;

    void add(std::string_view key, ArgValue value) {
        keys.push_back(key);
        values.push_back(std::move(value));
    }

    // The value under `key`; throws when the command has no such argument or it holds another
    // type (a record's field typed otherwise than the decoder writes it), which the dispatcher
    // then answers as the call's failure.
    template <typename T>
    T& get(std::string_view key) {
        for (std::size_t i = 0; i < keys.size(); ++i) {
            if (keys[i] == key) return std::get<T>(values.at(i));
        }
        throw std::out_of_range("no argument " + std::string(key));
    }
};

// A body's value: either a JSON value, or JSON text a record writer already produced.
struct RawJson {
    std::string text;
};
using CommandValue = std::variant<Json, RawJson>;
using CommandResult = std::expected<CommandValue, std::string>;

using CommandBody = std::function<CommandResult(DecodedArgs&, AppHandle&)>;

struct BodyEntry {
    std::string_view name;
    CommandBody body;
};

}  // namespace vosterly
