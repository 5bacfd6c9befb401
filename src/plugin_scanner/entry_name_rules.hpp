#pragma once
// Which entries of a walk are plug-ins, and of which format, by their names alone: a bundle
// folder or a single file named with a format's extension, disabled ones (a name followed by
// ".disabled") included, and which extensions a location looks for.
#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/directory_walk.hpp"  // EntryKind
#include "plugin_scanner/plugin_folders.hpp"  // kAllFormats
#include "records/records.hpp"

namespace vosterly {

// Whether an entry's own name marks a plug-in of extension `extension` (without the dot):
// "X.vst3", "X.vst3.disabled" and "Xvst3.disabled" for a folder; for a file, its extension
// or the same disabled forms.
bool entry_matches_extension(bool is_directory, std::string_view name,
                             std::optional<std::string_view> file_extension, std::string_view extension);

// The rules as the location scanner applies them, an extension being an index into
// kAllFormats and a set of extensions a bit per index.
inline constexpr std::size_t kFormatCount = kAllFormats.size();
inline constexpr std::size_t kNoExtension = std::numeric_limits<std::size_t>::max();

// The extensions a location looks for, in the order they are tried: its own format's for a
// system location, all four otherwise.
std::vector<std::size_t> extensions_of(const ScanLocation& location);

// The extensions as the diagnostics list them: ["component", "vst"].
std::string extension_list_text(const std::vector<std::size_t>& extensions);

// The first of `extensions` among the bits of `matches`, or kNoExtension.
std::size_t first_match(const std::vector<std::size_t>& extensions, unsigned matches);

// An entry's name and extension as the name rules see them: the text when it is valid UTF-8,
// empty otherwise. Only a regular file has an extension.
struct EntryNames {
    std::string_view name;
    std::optional<std::string_view> extension;
};
EntryNames names_of(std::string_view path, EntryKind kind);

// Which of the four extensions an entry's own name stands for, one bit each.
unsigned match_bits(EntryKind kind, const EntryNames& names);

}  // namespace vosterly
