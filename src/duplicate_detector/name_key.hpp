#pragma once
// The key two plug-ins without a shared bundle identifier are compared by: the name
// lower-cased, reduced to letters, digits, spaces and hyphens, its words joined by one space.
// "Echo-Verb 2 (x64)" and "ECHO-VERB   2!" give "echo-verb 2 x64" and "echo-verb 2".
#include <string>
#include <string_view>

namespace vosterly {

std::string duplicate_name_key(std::string_view name);

}  // namespace vosterly
