#pragma once
// Enabling and disabling a plug-in by renaming its bundle: a disabled bundle's name is the
// enabled one followed by ".disabled". The bundle is looked for in its folder by name, in
// either form, so one renamed outside the program is still found; of several bundles that
// share the base name (other versions, other formats, unrelated files) only this plug-in's
// own is ever renamed.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app_shell/command.hpp"
#include "records/records.hpp"

namespace vosterly {

inline constexpr std::string_view kDisabledSuffix = ".disabled";

// The name with every trailing ".disabled" removed: Foo.vst3.disabled.disabled gives Foo.vst3.
std::string strip_disabled_suffix(std::string_view name);

// strip_disabled_suffix of the name, then the part before its first ".": "Pro-Q 3.vst3.disabled"
// gives "Pro-Q 3", "Foo 1.2.vst" gives "Foo 1".
std::string plugin_base_name(std::string_view file_name);

// One entry of a plug-in's folder that may be its bundle.
struct ToggleCandidate {
    std::string path;  // the folder joined with the entry's name (the name's bytes)
    std::string name;  // the name as text, invalid UTF-8 replaced
    bool disabled() const { return name.ends_with(kDisabledSuffix); }
};

// The plug-in's own candidates among the entries of `folder` whose name without ".disabled"
// is the base name or begins with it and a ".", in listing order: those whose name without
// ".disabled" equals `file_name` without it, when there are any; otherwise those with the same
// extension (the same kind of bundle, say another version put in its place). Entries of
// another kind ("Foo.txt" beside "Foo.vst3") are never candidates.
std::vector<ToggleCandidate> toggle_candidates(const std::string& folder, std::string_view file_name,
                                               const std::string& base);

// UPDATE plugins SET path, enabled for the id, under the database lock; the number of rows
// changed or the database's error.
std::expected<int, std::string> set_plugin_state(const std::string& id, const std::string& path, bool enabled);

// Renames the stored plug-in's bundle to the wanted state, writes the row's path and flag and
// keeps the scan cache in step; answers the new path and the plug-in's record.
std::expected<std::pair<std::string, Plugin>, std::string> toggle_plugin(const std::string& id, bool enabled);

// The page command: [new path, Plugin].
CommandResult toggle_plugin_command(const std::string& id, bool enabled);

}  // namespace vosterly
