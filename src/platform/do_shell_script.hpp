#pragma once
// The one AppleScript sentence the administrator prompt is asked to run:
//   do shell script "TEXT" with administrator privileges
// with TEXT written as an AppleScript string literal (each backslash doubled, each double
// quote preceded by a backslash). The Linux stand-in for `osascript` reads it back with this.
#include <expected>
#include <string>
#include <string_view>

namespace vosterly {

// The shell text inside the sentence, its escapes undone. Fails, saying why, on anything else:
// another sentence, a double quote or backslash that is not part of an escape, or an escape
// other than \\ and \" (the runner writes no other).
std::expected<std::string, std::string> parse_do_shell_script(std::string_view script);

}  // namespace vosterly
