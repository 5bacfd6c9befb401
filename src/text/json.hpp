#pragma once
// JSON as the back end writes it: compact, object members in insertion order (records
// declare their key order by the order they add members), invalid UTF-8 in texts replaced
// by U+FFFD instead of failing the whole answer.
#include <nlohmann/json.hpp>
#include <string>

namespace vosterly {

using Json = nlohmann::ordered_json;

// Compact text of a value: no blanks, control characters escaped (\b \t \n \f \r, the
// rest as \u00xx), everything else written unchanged in UTF-8.
inline std::string to_compact_json(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace vosterly
