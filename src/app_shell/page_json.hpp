#pragma once
// Reading the JSON a page sends with a call: in time in step with its length whatever its
// shape, never deeper than the program can copy and write, never bigger than a call needs.
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "text/json.hpp"

namespace vosterly {

// How many arrays and objects deep the JSON of a page call may nest. Copying and writing a
// value recurse once per level, so a deeper one would exhaust the stack of whichever thread
// handles it.
inline constexpr int max_page_json_depth = 512;

// How many values (texts, numbers, flags, nulls, arrays and objects) the JSON of a page call may
// hold. The largest real calls, a whole library's plug-in ids, hold tens of thousands; a body
// of millions of tiny values would only cost time and memory to build.
inline constexpr std::size_t max_page_json_values = 1'000'000;

// The JSON text a page sent as a value, its objects' members in the order the page wrote them
// (a repeated key keeps its first place and its last value). The error says what is wrong
// with it: "not JSON: ...", "nested deeper than 512 levels of arrays and objects" or "made of
// more than 1000000 values".
std::expected<Json, std::string> parse_page_json(std::string_view text);

}  // namespace vosterly
