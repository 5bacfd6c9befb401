#pragma once
// The causes a JSON value that is not what a reader wanted gets, in the wording of a strict JSON
// reader ("invalid type: integer `5`, expected a string"), so the page sees the same kind of
// message wherever its JSON is decoded: the shell's arguments and the licences inside them.
#include <string>
#include <string_view>

#include "text/json.hpp"

namespace vosterly {

// "invalid type: FOUND, expected EXPECTED", FOUND in the reader's words (integer `5`, null,
// string "x", ...): the cause of every type mismatch in a page's JSON.
std::string invalid_type(const Json& found, std::string_view expected);

// "invalid value: FOUND, expected EXPECTED": a value of the right type out of range.
std::string invalid_value(const Json& found, std::string_view expected);

}  // namespace vosterly
