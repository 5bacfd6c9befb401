#pragma once
// The home folder as the environment gives it: HOME is the only variable the program reads.
#include <expected>
#include <string>
#include <string_view>

namespace vosterly {

// HOME's value, or why there is none usable: "environment variable not found" when it is not
// set, "environment variable was not valid unicode" when its bytes are not UTF-8.
std::expected<std::string, std::string> home_folder();

// A folder text of two or more characters beginning "~/" with its "~" replaced by HOME; any
// other text unchanged. The error is "Failed to get home directory: " and why HOME is unusable.
std::expected<std::string, std::string> home_expanded(const std::string& folder);

bool is_valid_utf8(std::string_view bytes);

}  // namespace vosterly
