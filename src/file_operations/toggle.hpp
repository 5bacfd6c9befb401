#pragma once
// Enabling and disabling a plug-in by renaming its bundle: a disabled bundle's name is the
// enabled one followed by ".disabled". The bundle is looked for at its stored path in either
// form, so one renamed outside the program is still found; of several bundles that share the
// base name (other versions, other formats, unrelated files) only this plug-in's own is ever
// renamed.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "command_interface/command.hpp"
#include "records/records.hpp"

namespace vosterly {

inline constexpr std::string_view kDisabledSuffix = ".disabled";

// The name with every trailing ".disabled" removed: Foo.vst3.disabled.disabled gives Foo.vst3.
std::string strip_disabled_suffix(std::string_view name);

// strip_disabled_suffix of the name, then the part before its first ".": "Pro-Q 3.vst3.disabled"
// gives "Pro-Q 3", "Foo 1.2.vst" gives "Foo 1".
std::string plugin_base_name(std::string_view file_name);

// One form of a plug-in's own bundle that is in its folder.
struct ToggleCandidate {
    std::string path;  // the bundle's path
    std::string name;  // its file name as text, invalid UTF-8 replaced
    bool disabled() const { return name.ends_with(kDisabledSuffix); }
};

// The plug-in's own bundle as it is on disk: the stored path's enabled form and its disabled
// form (the enabled form followed by ".disabled"; the stored path itself when it is disabled),
// those of the two that something is at, in that order. A bundle renamed outside the program
// to its other form is still found; another bundle that only shares the base name (another
// version, another format) never is, so a toggle renames only this plug-in's own bundle.
std::vector<ToggleCandidate> toggle_candidates(const std::string& stored_path);

// UPDATE plugins SET path, enabled for the id (move_plugin_row: any other listed row at the new
// path is marked deleted); the number of rows changed or the database's error. Takes the
// database lock itself.
std::expected<int, std::string> set_plugin_state(const std::string& id, const std::string& path, bool enabled);

// Renames the stored plug-in's bundle to the wanted state, writes the row's path and flag and
// keeps the scan cache in step; answers the new path and the plug-in's record. Neither form of
// the bundle there: "No files found matching plugin name '{base}' in folder {folder}", and
// nothing is renamed.
std::expected<std::pair<std::string, Plugin>, std::string> toggle_plugin(const std::string& id, bool enabled);

// The page command: [new path, Plugin].
CommandResult toggle_plugin_command(const std::string& id, bool enabled);

}  // namespace vosterly
