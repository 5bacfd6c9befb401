#include "file_operations/leftovers.hpp"

#include <sys/stat.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>
#include <unicode/uchar.h>

#include <array>
#include <optional>

#include "database/home_folder.hpp"
#include "file_operations/path_checks.hpp"
#include "platform/directory_walk.hpp"
#include "platform/process.hpp"
#include "plugin_scanner/bundle_reader.hpp"
#include "plugin_scanner/path_text.hpp"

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

}  // namespace

std::string lower_case(std::string_view text) {
    icu::UnicodeString unicode =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    unicode.toLower(icu::Locale::getRoot());
    std::string out;
    unicode.toUTF8String(out);
    return out;
}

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
        if (!is_blank(*term)) terms.push_back(lower_case(*term));
    }

    Json found = Json::array();
    if (terms.empty()) return found;
    for (const LeftoverFolder& folder : kFolders) {
        const std::string folder_path = *home + folder.relative;
        for (const WalkEntry& entry : list_directory(folder_path)) {
            const std::string name = path_to_text(entry.path.substr(entry.path.rfind('/') + 1));
            const std::string lowered = lower_case(name);
            bool matches = false;
            for (const std::string& term : terms) matches = matches || leftover_name_matches(lowered, term);
            if (!matches) continue;
            Json leftover = Json::object();
            leftover["path"] = folder_path + "/" + name;
            leftover["leftover_type"] = folder.type;
            leftover["size"] = entry_size(entry.path);
            found.push_back(std::move(leftover));
        }
    }
    return found;
}

CommandResult delete_leftovers(const std::vector<std::string>& paths) {
    for (const std::string& path : paths) {
        // `rm -rf` of such a path succeeds without touching the entry, which would stay behind
        // reported removed.
        if (stands_for_name_not_utf8(path)) {
            return std::unexpected("Failed to delete " + path + ": its name on disk is not valid UTF-8");
        }
        auto ran = run_process("rm", {"-rf", "--", path});
        if (!ran) return std::unexpected("Failed to delete " + path + ": " + ran.error());
        if (!ran->succeeded()) return std::unexpected("Failed to delete " + path + ": " + path_to_text(ran->err));
    }
    return Json(nullptr);
}

}  // namespace vosterly
