#pragma once
// The shape of a command body and of its decoded arguments. A body is a free function of
// its subsystem; registering it is one row in that subsystem's body list (its
// *_commands.hpp), which commands/command_registry.cpp gathers.
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "command_interface/app_handle.hpp"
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

// Arguments in the command table's decoding order.
struct DecodedArgs {
    std::vector<ArgValue> values;

    template <typename T>
    T& get(std::size_t index) { return std::get<T>(values.at(index)); }
    std::string& text(std::size_t index) { return get<std::string>(index); }
    bool flag(std::size_t index) { return get<bool>(index); }
    std::vector<std::string>& texts(std::size_t index) { return get<std::vector<std::string>>(index); }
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
