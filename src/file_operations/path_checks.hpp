#pragma once
// The checks made before a bundle is moved, so a move that cannot end well is refused before
// anything has changed: whether something is in the way, and whether one folder lies inside
// another (a bundle moved into itself, a bin inside the folder being moved).
#include <expected>
#include <optional>
#include <string>

namespace vosterly {

// Whether the text holds a NUL byte. Such a text names no file: every system call would see
// only the part before the NUL, and so act on another path than the one given.
bool holds_nul(const std::string& path);

// Whether a move from `source` to `target` is seen done: nothing at the source any more and
// something at the target. An administrator batch that failed part-way is read this way, as
// it does not say how far it got.
bool moved_on_disk(const std::string& source, const std::string& target);

// Whether `path` names nothing while its folder holds an entry whose name is not UTF-8 and
// reads as the path's last component once its invalid bytes are replaced: the path is the
// text the program lists that entry by, and a tool given it acts on nothing while the entry
// stays.
bool stands_for_name_not_utf8(const std::string& path);

// The path with links and "." and ".." resolved as far as it exists, the rest appended as it
// stands (a folder not made yet), relative paths taken from the working folder.
std::string resolved_path(const std::string& path);

// The same for the entry itself: its folder resolved, its own name kept, so a link stands
// for the link and not for what it points at.
std::string resolved_entry_path(const std::string& path);

// Whether one of the path's parts, between its "/", is "." or "..": such a path may name
// another place than it reads as (a folder made on the way and left, a climb out of the one
// meant), so it is refused rather than resolved.
bool has_dot_part(const std::string& path);

// Whether `inner` is `outer` or lies below it, both already resolved.
bool is_within(const std::string& inner, const std::string& outer);

// When nothing is at `path` and the reason is a name on the way that is not UTF-8 on disk (a
// folder, or the entry itself, whose name reads as the path's component once its invalid
// bytes are replaced): the path up to and with that component. Nothing otherwise.
std::optional<std::string> part_named_not_utf8(const std::string& path);

// Why a command must not act on a plug-in stored at `path`: nothing is there (links followed),
// so a tool given the path would act on nothing and the command would report done what did
// not happen. "Plugin not found at {path}", with the reason when a name on the way is not
// UTF-8; nothing when the plug-in is there.
std::optional<std::string> plugin_missing(const std::string& path);

}  // namespace vosterly
