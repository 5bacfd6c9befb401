#pragma once
// The home folder as the environment gives it: HOME is the only variable the program reads.
#include <expected>
#include <string>
#include <string_view>

namespace vosterly {

// HOME's value, or why there is none usable: "environment variable not found" when it is not
// set, "environment variable was not valid unicode" when its bytes are not UTF-8.
std::expected<std::string, std::string> home_folder();

bool is_valid_utf8(std::string_view bytes);

}  // namespace vosterly
