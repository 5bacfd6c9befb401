#pragma once
// Paths as the program stores, compares, hashes and prints them: the path's bytes read as
// UTF-8, each invalid sequence replaced by U+FFFD. File-system calls keep the bytes.
#include <optional>
#include <string>
#include <string_view>

namespace vosterly {

// The path's text: valid UTF-8 unchanged, each maximal invalid subsequence one U+FFFD.
std::string path_to_text(std::string_view bytes);

// A path in the quoted form diagnostic lines show: inside double quotes, quotation marks
// and backslashes escaped, control characters as escapes, every byte that is not part of
// valid UTF-8 as \xNN (upper-case hexadecimal).
std::string debug_quoted(std::string_view bytes);
// The same, added to the end of `out`.
void append_debug_quoted(std::string& out, std::string_view bytes);
// The same without the quotation marks around it. A path's form is its pieces' forms one
// after the other when it is cut at a separator.
void append_debug_escaped(std::string& out, std::string_view bytes);

// The last component that is a name ("b" for "/a/b/" and "/a/b/."), or nothing for "/",
// "" or a path ending in "..".
std::optional<std::string_view> file_name(std::string_view path);

// The file name without its last extension: "Foo.vst3.disabled" gives "Foo.vst3"; a name
// without a dot, or whose only dot leads, is returned whole.
std::optional<std::string_view> file_stem(std::string_view path);

// The text after the last dot of the file name; nothing when the name has no dot or only a
// leading one.
std::optional<std::string_view> file_extension(std::string_view path);

// The path without its last component ("/a/b/c" gives "/a/b", "c" gives ""), or nothing for
// "/" and "" (they have no parent).
std::optional<std::string_view> parent_path(std::string_view path);

}  // namespace vosterly
