#pragma once
// Whether bytes are UTF-8: names, paths and files from outside are checked before they are shown
// or stored as text.
#include <string_view>

namespace vosterly {

bool is_valid_utf8(std::string_view bytes);

}  // namespace vosterly
