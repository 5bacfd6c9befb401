#pragma once
// The home folder as the environment gives it: HOME is the only variable the program reads.
#include <expected>
#include <string>

namespace vosterly {

// HOME's value, or why there is none usable: "environment variable not found" when it is not
// set, "environment variable was not valid unicode" when its bytes are not UTF-8.
std::expected<std::string, std::string> home_folder();

// A folder text of two or more characters beginning "~/" with its "~" replaced by HOME; any
// other text unchanged. The error is "Failed to get home directory: " and why HOME is unusable.
std::expected<std::string, std::string> home_expanded(const std::string& folder);

// The value of HOME as text, or the empty text when it is not set or not valid UTF-8. Read
// anew on every call.
std::string home_text();

// A folder text starting "~/" with its leading "~" replaced by HOME (home_text()); every
// other text unchanged.
std::string expand_home(const std::string& folder);

}  // namespace vosterly
