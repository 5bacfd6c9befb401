#pragma once
// A new plug-in's id: computed from its path text alone, so it agrees across runs and
// machines. A stored row keeps its id when its bundle is enabled or disabled (stored_ids.hpp).
#include <cstdint>
#include <string>
#include <string_view>

namespace vosterly {

// SipHash-1-3 (one compression round, three finalisation rounds) with both keys zero.
uint64_t siphash13(std::string_view message);

// The hash of the text's UTF-8 bytes followed by one 0xFF byte, as 16 lower-case
// hexadecimal digits.
std::string make_plugin_id(std::string_view path_text);

}  // namespace vosterly
