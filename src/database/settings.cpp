/*
 * Reads and writes the settings rows through read_setting and save_setting, each taking the
 * database lock for its one statement. The bin folder and the scan folders are built from those
 * rows. List and map settings are stored as compact JSON texts and parsed again on every read. A
 * wrongly shaped text turns into a default or an error, depending on the setting. The bin folder
 * text goes through home expansion, a NUL check, the refusal rule and creation on disk, in that
 * order.
 */
#include "database/settings.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <filesystem>
#include <unordered_map>

#include "database/bin_folder_rule.hpp"
#include "database/connection.hpp"
#include "database/sqlite_statement.hpp"
#include "database/timestamp.hpp"
#include "platform/diagnostics.hpp"
#include "platform/home_folder.hpp"
#include "platform/process.hpp"

namespace vosterly {
namespace {

// Each of these four folders is scanned as written and again under the home folder, which gives
// the eight defaults.
constexpr const char* kStandardFolders[] = {
    "/Library/Audio/Plug-Ins/Components",
    "/Library/Audio/Plug-Ins/VST",
    "/Library/Audio/Plug-Ins/VST3",
    "/Library/Application Support/Avid/Audio/Plug-Ins",
};

// Parses a stored setting as JSON; the whole text must be one value.
std::expected<Json, std::string> parse_setting_json(const std::string& text) {
    // Json::parse throws on text that is not one JSON value; the exception becomes its message so
    // callers stay on std::expected.
    try {
        return Json::parse(text);
    } catch (const Json::exception& error) {
        return std::unexpected(std::string(error.what()));
    }
}

std::expected<std::vector<std::string>, std::string> as_text_list(const Json& value) {
    // The first element that is not a text fails the whole list, with its index and JSON type:
    // ["a", 3] fails at index 1.
    if (!value.is_array()) return std::unexpected(fmt::format("expected an array of texts, found {}", value.type_name()));
    std::vector<std::string> texts;
    texts.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (!value[i].is_string()) {
            return std::unexpected(fmt::format("expected a text at index {}, found {}", i, value[i].type_name()));
        }
        texts.push_back(value[i].get<std::string>());
    }
    return texts;
}

std::expected<std::vector<std::string>, std::string> read_text_list(const std::string& text) {
    auto value = parse_setting_json(text);
    if (!value) return std::unexpected(value.error());
    return as_text_list(*value);
}

using FolderTypes = std::unordered_map<std::string, std::string>;

// pluginPathTypes as a lookup table; not set, or anything but an object of texts, is no types
// at all.
std::expected<FolderTypes, std::string> read_folder_types() {
    FolderTypes types;
    auto stored = read_setting("pluginPathTypes");
    if (!stored) return std::unexpected(stored.error());
    // Unset means no types, but a read failure is passed on, following read_setting's split
    // between the two.
    if (!*stored) return types;
    auto value = parse_setting_json(**stored);
    if (!value || !value->is_object()) return types;
    for (const auto& [folder, type] : value->items()) {
        // One value that is not a text discards the whole table, entries already read included:
        // {"/a":"x","/b":1} gives no types at all.
        if (!type.is_string()) return FolderTypes();
        types[folder] = type.get<std::string>();
    }
    return types;
}

void append_escaped_debug(std::string& out, const std::string& text) {
    // Works on unsigned bytes, so bytes of 0x80 and above, as in UTF-8 texts, are copied unchanged
    // instead of counting as negative control bytes.
    for (unsigned char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\0': out += "\\0"; break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    out += fmt::format("\\u{{{:x}}}", c);
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
}

}  // namespace

std::expected<std::optional<std::string>, std::string> read_setting(const std::string& key) {
    auto guard = lock_database();
    // Failures carry the prefix "Failed to query setting: ", except preparation, which says
    // "Failed to prepare statement: ".
    if (!guard) return std::unexpected("Failed to query setting: " + guard.error());
    auto statement = Statement::prepare(guard->handle(), "SELECT value FROM settings WHERE key = ?1");
    if (!statement) return std::unexpected("Failed to prepare statement: " + statement.error());
    // Binding, stepping and reading share one lambda so their errors get the prefix in one place.
    // Only the first row is read, and key is the primary key.
    auto query = [&]() -> std::expected<std::optional<std::string>, std::string> {
        if (auto bound = statement->bind({key}); !bound) return std::unexpected(bound.error());
        auto step = statement->step();
        if (!step) return std::unexpected(step.error());
        // No row means the key is not set, which is an answer, not an error.
        if (!*step) return std::optional<std::string>();
        auto text = statement->text(0);
        if (!text) return std::unexpected(text.error());
        return std::optional<std::string>(std::move(*text));
    };
    auto value = query();
    if (!value) return std::unexpected("Failed to query setting: " + value.error());
    return value;
}

std::expected<std::string, std::string> get_setting(const std::string& key) {
    auto value = read_setting(key);
    if (!value) return std::unexpected(value.error());
    if (!*value) return std::unexpected(std::string("Failed to query setting: Query returned no rows"));
    return std::move(**value);
}

std::expected<std::string, std::string> save_setting(const std::string& key, const std::string& value) {
    auto guard = lock_database();
    if (!guard) return std::unexpected("Failed to save setting: " + guard.error());
    const std::string now = db_timestamp_now();
    // Because key is the primary key, INSERT OR REPLACE replaces the key's whole row, so
    // updated_at becomes now on every save.
    auto saved = execute(guard->handle(),
                         "INSERT OR REPLACE INTO settings (key, value, updated_at) VALUES (?1, ?2, ?3)",
                         {key, value, now});
    if (!saved) return std::unexpected("Failed to save setting: " + saved.error());
    return std::string(kSettingSavedText);
}

std::expected<std::string, std::string> bin_path_text() {
    auto stored = read_setting("binPath");
    if (!stored) return std::unexpected(stored.error());
    // A missing binPath takes the default text, which then goes through the same home expansion.
    std::string folder = stored->value_or(kDefaultBinPath);
    // Only a leading "~/" is expanded, and substr(1) keeps the slash: "~/Documents/x" with home
    // "/Users/u" becomes "/Users/u/Documents/x". A text such as "~" or "~u/x" stays as it is.
    if (folder.starts_with("~/")) {
        auto home = home_folder();
        // A missing home folder fails the call instead of leaving a path relative to the working
        // directory.
        if (!home) return std::unexpected("Failed to get home directory: " + home.error());
        folder = *home + folder.substr(1);
    }
    return folder;
}

std::expected<std::string, std::string> get_bin_path() {
    auto text = bin_path_text();
    if (!text) return std::unexpected(text.error());
    std::string folder = std::move(*text);
    // A NUL byte would cut the text short for every call that takes it: the bin would be the
    // folder named by the part before it, and emptying the bin would empty that folder.
    if (folder.find('\0') != std::string::npos) {
        return std::unexpected("Failed to create bin directory: " + os_error_text(EINVAL));
    }
    // A value stored before such folders were refused, or by hand: nothing is moved into it.
    if (auto refused = bin_folder_refusal(folder)) return std::unexpected(*refused);
    // With an error_code, create_directories reports failure instead of throwing, and an existing
    // folder is no error, so repeated calls succeed once the folder is there.
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return std::unexpected("Failed to create bin directory: " + os_error_text(error.value()));
    return folder;
}

std::vector<std::string> default_scan_folders() {
    // Without a home folder the prefix is empty, and the second four entries repeat the first four
    // unchanged.
    const std::string home = home_folder().value_or("");
    std::vector<std::string> folders(std::begin(kStandardFolders), std::end(kStandardFolders));
    for (const char* folder : kStandardFolders) folders.push_back(home + folder);
    return folders;
}

namespace {

// The customFolders setting, its loading told on standard error when `tell` is set.
std::expected<std::vector<std::string>, std::string> custom_folders(bool tell) {
    auto stored = read_setting("customFolders");
    if (!stored) return std::unexpected(stored.error());
    // Unset custom folders are the empty list, but a stored text that is not a list of texts is an
    // error, unlike with pluginPaths.
    if (!*stored) {
        if (tell) log_stderr("[DEBUG] No custom folders found in database, using empty list");
        return std::vector<std::string>();
    }
    auto folders = read_text_list(**stored);
    if (!folders) return std::unexpected("Failed to deserialize custom folders: " + folders.error());
    if (tell) {
        log_stderr(fmt::format("[DEBUG] Loaded {} custom folders from database: {}", folders->size(),
                               diagnostic_list(*folders)));
    }
    return folders;
}

std::expected<std::vector<ScanPath>, std::string> scan_paths(bool tell) {
    std::vector<ScanPath> paths;
    std::vector<std::string> configured;
    bool read_types = true;
    auto stored = read_setting("pluginPaths");
    if (!stored) return std::unexpected(stored.error());
    if (!*stored) {
        configured = default_scan_folders();
    } else if (auto list = read_text_list(**stored)) {
        configured = std::move(*list);
    } else {
        read_types = false;  // malformed folders: none configured, and their types do not matter
    }
    if (read_types) {
        const auto types = read_folder_types();
        // A read failure of pluginPathTypes fails the whole list, while a malformed value only
        // gives no types.
        if (!types) return std::unexpected(types.error());
        for (std::string& folder : configured) {
            std::optional<std::string> type;
            // Types are matched by exact folder text, so the same folder with a trailing slash is
            // a different key.
            if (auto found = types->find(folder); found != types->end()) type = found->second;
            paths.push_back({std::move(folder), std::move(type)});
        }
    }
    // Custom folders are read even when pluginPaths is malformed. They always follow the
    // configured folders and have no type, and duplicates of configured folders are kept.
    auto custom = custom_folders(tell);
    if (!custom) return std::unexpected(custom.error());
    for (std::string& folder : *custom) paths.push_back({std::move(folder), std::nullopt});
    return paths;
}

}  // namespace

std::expected<std::vector<ScanPath>, std::string> get_scan_paths() { return scan_paths(true); }

std::expected<std::vector<ScanPath>, std::string> get_scan_paths_silently() { return scan_paths(false); }

std::optional<std::string> plugin_paths_setting_error() {
    auto stored = read_setting("pluginPaths");
    // A read failure returns read_setting's own text, already prefixed "Failed to query setting:
    // ", instead of this function's prefix.
    if (!stored) return stored.error();
    if (!*stored) return std::nullopt;
    auto list = read_text_list(**stored);
    if (list) return std::nullopt;
    return "Failed to read plugin paths setting: " + list.error();
}

std::expected<std::vector<std::string>, std::string> load_custom_folders() { return custom_folders(true); }

// An empty list prints as []; each text is escaped between quotes, so a newline inside one shows
// as \n.
std::string diagnostic_list(const std::vector<std::string>& texts) {
    std::string out = "[";
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i > 0) out += ", ";
        out += '"';
        append_escaped_debug(out, texts[i]);
        out += '"';
    }
    out += ']';
    return out;
}

CommandResult save_bin_path_setting(const std::string& bin_path) {
    // The folder stored already is saved again as it is: the page saves every setting together,
    // and a refusal here would keep the scan folders from being saved beside a bin stored before
    // such folders were refused (emptying refuses that one).
    auto stored = read_setting("binPath");
    if (!stored) return std::unexpected("Failed to save setting: " + stored.error());
    // An unset binPath is unequal to any text, so the first save of any folder, the default text
    // included, goes through the refusal check.
    if (*stored != bin_path) {
        if (auto refused = bin_folder_refusal(bin_path)) return std::unexpected("Failed to save setting: " + *refused);
    }
    auto saved = save_setting("binPath", bin_path);
    if (!saved) return std::unexpected(saved.error());
    // Answers save_setting's success text as JSON, while the plugin path and path type commands
    // answer null.
    return Json(*saved);
}

CommandResult save_custom_folders_setting(const std::vector<std::string>& custom_folders) {
    log_stderr(fmt::format("[DEBUG] Saving {} custom folders to database: {}", custom_folders.size(),
                           diagnostic_list(custom_folders)));
    auto saved = save_setting("customFolders", to_compact_json(Json(custom_folders)));
    if (!saved) return std::unexpected(saved.error());
    return Json(*saved);
}

CommandResult save_plugin_paths_setting(const std::vector<std::string>& plugin_paths) {
    auto saved = save_setting("pluginPaths", to_compact_json(Json(plugin_paths)));
    if (!saved) return std::unexpected("Failed to save plugin paths: " + saved.error());
    log_stderr(fmt::format("[DEBUG] Saved {} plugin paths to database", plugin_paths.size()));
    return Json(nullptr);
}

CommandResult save_plugin_path_types_setting(const StringMap& plugin_path_types) {
    Json object = Json::object();
    // Stored as a JSON object from folder to type text, the shape read_folder_types accepts.
    for (const auto& [folder, type] : plugin_path_types) object[folder] = type;
    auto saved = save_setting("pluginPathTypes", to_compact_json(object));
    if (!saved) return std::unexpected("Failed to save plugin path types: " + saved.error());
    log_stderr(fmt::format("[DEBUG] Saved {} plugin path types to database", plugin_path_types.size()));
    return Json(nullptr);
}

}  // namespace vosterly
