#pragma once
// Plug-ins under "/Library/" belong to the system: what is done to them runs through the
// administrator prompt. The test is on the text, byte for byte and case-sensitive, so a path
// under the user's own "~/Library/" is not one.
#include <string_view>

namespace vosterly {

inline bool is_system_location(std::string_view path) { return path.starts_with("/Library/"); }

}  // namespace vosterly
