#include "file_operations/leftovers.hpp"

#include <sys/stat.h>
#include <unicode/unistr.h>
#include <unicode/uchar.h>

#include <array>
#include <cerrno>
#include <optional>

#include "database/connection.hpp"
#include "database/settings.hpp"
#include "file_operations/bin.hpp"
#include "file_operations/path_checks.hpp"
#include "platform/directory_walk.hpp"
#include "platform/home_folder.hpp"
#include "platform/process.hpp"
#include "platform/something_at.hpp"
#include "plugin_scanner/bundle_reader.hpp"
#include "text/path_text.hpp"
#include "text/unicode_text.hpp"

namespace vosterly {
namespace {

struct LeftoverFolder {
    const char* relative;
    const char* type;
};

constexpr std::array<LeftoverFolder, 4> kFolders = {{
    {"/Library/Application Support", "app_support"},
    {"/Library/Preferences", "preferences"},
    {"/Library/Caches", "caches"},
    {"/Library/Logs", "logs"},
}};

bool has_part_equal_to(std::string_view name, std::string_view term) {
    std::size_t start = 0;
    while (true) {
        const std::size_t end = name.find_first_of(" -._", start);
        if (name.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start) == term) return true;
        if (end == std::string_view::npos) return false;
        start = end + 1;
    }
}

// Blank in the Unicode sense: nothing but white space.
bool is_blank(const std::string& text) {
    const icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text));
    for (int32_t i = 0; i < unicode.length();) {
        const UChar32 c = unicode.char32At(i);
        if (!u_isUWhiteSpace(c)) return false;
        i += U16_LENGTH(c);
    }
    return true;
}

Json entry_size(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return nullptr;
    if (S_ISDIR(st.st_mode)) {
        auto size = bundle_size(path);
        if (!size) return nullptr;
        return *size;
    }
    return static_cast<uint64_t>(st.st_size);
}

// The program's own places, which no leftover may be or hold: the library (its folder, with the
// database in it) and the bin. Moved into the bin, the open database would go with everything
// the user stored, for good at the next emptying.
struct OwnPlaces {
    std::string library_folder;  // resolved
    std::string bin;             // resolved; empty when it cannot be known
};

// `bin_text` is the bin folder as configured, when known; otherwise it is read without being made.
OwnPlaces own_places(std::optional<std::string> bin_text = std::nullopt) {
    OwnPlaces own;
    own.library_folder = resolved_path(std::string(parent_path(database_path()).value_or(".")));
    if (!bin_text) {
        if (auto stored = read_setting("binPath")) bin_text = expand_home(stored->value_or(kDefaultBinPath));
    }
    if (bin_text) own.bin = resolved_path(*bin_text);
    return own;
}

// Why the entry at `path` must stay, as one of the program's own places or a folder holding one.
std::optional<std::string> own_place_refusal(const std::string& path, const OwnPlaces& own, const std::string& bin_text) {
    const std::string entry = resolved_entry_path(path);
    if (is_within(own.library_folder, entry)) return "it holds Vosterly's library " + own.library_folder;
    if (!own.bin.empty() && is_within(own.bin, entry)) return "the bin folder " + bin_text + " lies inside it";
    return std::nullopt;
}

}  // namespace

bool leftover_name_matches(std::string_view name, std::string_view term) {
    if (name.find(term) == std::string_view::npos) return false;
    if (name == term) return true;
    const std::string twice = std::string(term) + "." + std::string(term);
    if (name.find(twice) != std::string_view::npos) return true;
    if (name.find("com." + std::string(term)) != std::string_view::npos) return true;
    return has_part_equal_to(name, term);
}

CommandResult find_plugin_leftovers(const std::string& plugin_name, const std::string& manufacturer) {
    auto home = home_folder();
    if (!home) return std::unexpected(std::string("Could not get HOME directory"));
    std::vector<std::string> terms;
    for (const std::string* term : {&plugin_name, &manufacturer}) {
        if (!is_blank(*term)) terms.push_back(unicode_lower(*term));
    }

    Json found = Json::array();
    if (terms.empty()) return found;
    const OwnPlaces own = own_places();
    for (const LeftoverFolder& folder : kFolders) {
        const std::string folder_path = *home + folder.relative;
        for (const WalkEntry& entry : list_directory(folder_path)) {
            const std::string name = path_to_text(entry.path.substr(entry.path.rfind('/') + 1));
            const std::string lowered = unicode_lower(name);
            bool matches = false;
            for (const std::string& term : terms) matches = matches || leftover_name_matches(lowered, term);
            if (!matches || own_place_refusal(entry.path, own, "")) continue;
            Json leftover = Json::object();
            leftover["path"] = folder_path + "/" + name;
            leftover["leftover_type"] = folder.type;
            leftover["size"] = entry_size(entry.path);
            found.push_back(std::move(leftover));
        }
    }
    return found;
}

namespace {

// Why `path` is not taken as a leftover, if it is not. The page names the entries
// find_plugin_leftovers listed, so a path is one only when it names an entry directly inside
// one of the four folders, in the form that listing writes: anything else (the home folder, a
// relative path, a way out through "..", a file deeper down) is nothing this command removes.
std::optional<std::string> leftover_refusal(const std::string& path, const std::string& home) {
    if (holds_nul(path)) return os_error_text(EINVAL);  // the system would act on the part before the NUL
    if (!has_dot_part(path)) {
        for (const LeftoverFolder& folder : kFolders) {
            const std::string prefix = home + folder.relative + "/";
            if (path.size() > prefix.size() && path.starts_with(prefix) &&
                path.find('/', prefix.size()) == std::string::npos) {
                // Moving such a path would move nothing while the entry stayed behind.
                if (stands_for_name_not_utf8(path)) return std::string("its name on disk is not valid UTF-8");
                return std::nullopt;
            }
        }
    }
    return "not an entry of the Application Support, Preferences, Caches or Logs folder of " + home + "/Library";
}

}  // namespace

CommandResult delete_leftovers(const std::vector<std::string>& paths) {
    if (paths.empty()) return Json(nullptr);
    auto home = home_folder();
    if (!home) return std::unexpected(std::string("Could not get HOME directory"));
    // A failure names, after the path it stopped at, every other picked path that was not
    // removed either: the page tells the user which picked files are still there.
    auto stopped_at = [&](std::size_t at, const std::string& cause, bool before_any_moved) {
        std::string others;
        for (std::size_t i = before_any_moved ? 0 : at + 1; i < paths.size(); ++i) {
            if (i == at || !something_at(paths[i], Links::not_followed).value_or(true)) continue;
            others += (others.empty() ? "" : ", ") + paths[i];
        }
        std::string text = "Failed to delete " + paths[at] + ": " + cause;
        if (!others.empty()) text += " (not removed either: " + others + ")";
        return std::unexpected(std::move(text));
    };
    // Every path is looked at before the first one moves: a refused one stops the command
    // while everything is still in its place.
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (auto refusal = leftover_refusal(paths[i], *home)) return stopped_at(i, *refusal, true);
    }
    auto bin = get_bin_path();
    if (!bin) return stopped_at(0, bin.error(), true);
    const OwnPlaces own = own_places(*bin);
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (auto refusal = own_place_refusal(paths[i], own, *bin)) return stopped_at(i, *refusal, true);
    }
    // Into the bin rather than removed, so that an entry picked by mistake can be put back by
    // hand; emptying the bin removes them for good.
    for (std::size_t i = 0; i < paths.size(); ++i) {
        // Gone already: nothing left to remove.
        if (!something_at(paths[i], Links::not_followed).value_or(true)) continue;
        auto moved = move_entry_to_bin(paths[i]);
        if (!moved) return stopped_at(i, moved.error(), false);
    }
    return Json(nullptr);
}

}  // namespace vosterly
