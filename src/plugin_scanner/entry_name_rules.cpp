/*
 * Decides from names alone which format extensions a walk entry stands for: names_of gives the
 * UTF-8 name and, for regular files, the extension; match_bits tests each format through
 * entry_matches_extension into one bit per index; first_match then picks from those bits the first
 * extension that extensions_of lists for the location.
 */
#include "plugin_scanner/entry_name_rules.hpp"

#include <array>
#include <fmt/format.h>

#include "text/path_text.hpp"
#include "text/utf8.hpp"

namespace vosterly {
namespace {

// The disabled forms of an extension E, ".E.disabled" and "E.disabled", made once: the walk
// tests them for every entry of every pass.
struct DisabledForms {
    std::string dotted;
    std::string suffix;
};

// A format in kAllFormats gets forms built once, on the first call; any other extension gets them
// rebuilt into a per-thread slot, which the next such call on that thread overwrites.
const DisabledForms& disabled_forms(std::string_view extension) {
    static const std::array<DisabledForms, 4> forms = [] {
        std::array<DisabledForms, 4> made;
        for (std::size_t i = 0; i < kAllFormats.size(); ++i) {
            const std::string_view e = format_extension(kAllFormats[i]);
            made[i] = {fmt::format(".{}.disabled", e), fmt::format("{}.disabled", e)};
        }
        return made;
    }();
    for (std::size_t i = 0; i < kAllFormats.size(); ++i)
        if (format_extension(kAllFormats[i]) == extension) return forms[i];
    thread_local DisabledForms other;
    other = {fmt::format(".{}.disabled", extension), fmt::format("{}.disabled", extension)};
    return other;
}

}  // namespace

bool entry_matches_extension(bool is_directory, std::string_view name,
                             std::optional<std::string_view> file_extension, std::string_view extension) {
    const DisabledForms& forms = disabled_forms(extension);
    // The dotted form counts anywhere in the name, so "X.vst3.disabled.bak" matches, while the
    // bare suffix counts only at the end.
    if (name.find(forms.dotted) != std::string_view::npos || name.ends_with(forms.suffix)) return true;
    if (is_directory) {
        // A folder name must be longer than the extension and have a dot before it: "X.vst3"
        // matches, but "vst3" and "Xvst3" do not.
        return name.size() > extension.size() && name.ends_with(extension) &&
               name[name.size() - extension.size() - 1] == '.';
    }
    return file_extension && *file_extension == extension;
}

std::vector<std::size_t> extensions_of(const ScanLocation& location) {
    if (location.is_system) {
        for (std::size_t i = 0; i < kFormatCount; ++i)
            if (kAllFormats[i] == location.format) return {i};
    }
    // A non-system location, or a system one whose format is not listed, tries every index.
    return {0, 1, 2, 3};
}

std::string extension_list_text(const std::vector<std::size_t>& extensions) {
    std::string text = "[";
    for (std::size_t i = 0; i < extensions.size(); ++i) {
        if (i > 0) text += ", ";
        text += fmt::format("\"{}\"", format_extension(kAllFormats[extensions[i]]));
    }
    return text + "]";
}

std::size_t first_match(const std::vector<std::size_t>& extensions, unsigned matches) {
    for (std::size_t e : extensions)
        if (matches & (1u << e)) return e;
    return kNoExtension;
}

EntryNames names_of(std::string_view path, EntryKind kind) {
    EntryNames names;
    if (auto name = file_name(path); name && is_valid_utf8(*name)) names.name = *name;
    if (kind == EntryKind::Regular) {
        // An extension that is not valid UTF-8 becomes empty rather than absent.
        if (auto extension = file_extension(path)) names.extension = is_valid_utf8(*extension) ? *extension : "";
    }
    return names;
}

unsigned match_bits(EntryKind kind, const EntryNames& names) {
    unsigned bits = 0;
    for (std::size_t e = 0; e < kFormatCount; ++e) {
        if (entry_matches_extension(kind == EntryKind::Directory, names.name, names.extension,
                                    format_extension(kAllFormats[e])))
            bits |= 1u << e;
    }
    return bits;
}

}  // namespace vosterly
