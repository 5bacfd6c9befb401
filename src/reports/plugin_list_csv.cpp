#include "reports/plugin_list_csv.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <filesystem>
#include <unordered_map>

#include "database/library_files.hpp"
#include "database/plugin_rows.hpp"
#include "database/sqlite_statement.hpp"
#include "database/tags.hpp"
#include "platform/descriptor.hpp"
#include "platform/diagnostics.hpp"
#include "platform/home_folder.hpp"
#include "platform/opened_path.hpp"
#include "platform/process.hpp"
#include "platform/real_path.hpp"
#include "plugin_scanner/entry_name_rules.hpp"
#include "reports/csv_reader.hpp"
#include "reports/file_lines.hpp"
#include "reports/license_records.hpp"
#include "text/json.hpp"
#include "text/unicode_text.hpp"
#include "text/utf8.hpp"

namespace vosterly {
namespace {

constexpr std::array<std::string_view, 7> kColumns = {"name",           "type",        "publisher", "version",
                                                     "authentication", "license key", "tags"};
constexpr std::size_t kKeyCell = 5;
constexpr std::size_t kEchoedLines = 6;  // lines 2 to 6 are echoed
constexpr std::size_t kKeptCells = 64;

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trim_blanks(std::string_view text) {
    while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
    return text;
}

std::string quoted_cell(std::string_view text) {
    std::string cell = "\"";
    for (char c : text) {
        if (c == '"') cell.push_back('"');
        cell.push_back(c);
    }
    cell.push_back('"');
    return cell;
}

// A data line as the diagnostic lines show it: when it carries a licence key, its cells are
// written again with the key replaced, so no key reaches a log. Cells past the ones kept are
// only counted; the echo says how many there were.
std::string echo_of(const std::string& line, const std::vector<std::string>& cells, std::size_t cell_count) {
    if (cells.size() <= kKeyCell || cells[kKeyCell].empty()) return line;
    std::string echo;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (i > 0) echo.push_back(',');
        echo += quoted_cell(i == kKeyCell ? std::string_view("********") : std::string_view(cells[i]));
    }
    if (cell_count > cells.size()) echo += fmt::format(",... and {} more", cell_count - cells.size());
    return echo;
}

std::expected<void, std::string> create_folders(const std::string& folder) {
    if (folder.empty()) return {};
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return std::unexpected(os_error_text(error.value()));
    return {};
}

// Whether a folder's name marks a plug-in bundle, a disabled one included.
bool names_a_bundle(std::string_view name) {
    for (PluginFormat format : kAllFormats) {
        if (entry_matches_extension(true, name, std::nullopt, format_extension(format))) return true;
    }
    return false;
}

// The first plug-in bundle among the folders of `path` (the file's own name not counted), as
// the text reads and as it really leads: a file written there would become part of the
// plug-in, and a scan would read the bundle with it.
std::optional<std::string> bundle_on_the_way(const std::string& path) {
    for (const std::string& way : {path, real_target_path(path)}) {
        // Each folder of the way is the text between two slashes; the last part is the file.
        for (std::size_t begin = 0, end; (end = way.find('/', begin)) != std::string::npos; begin = end + 1) {
            if (names_a_bundle(std::string_view(way).substr(begin, end - begin))) return way.substr(0, end);
        }
    }
    return std::nullopt;
}

// The folder and the file name joined: a separator added where needed, an absolute file name
// standing alone.
std::string export_file_path(const std::string& folder, const std::string& filename) {
    if (filename.starts_with('/') || folder.empty()) return filename;
    if (folder.ends_with('/')) return folder + filename;
    return folder + "/" + filename;
}

std::string parent_of(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return {};
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Writes `content` as the whole file `path`, in the folder `folder` (made already). Every check
// by name before this one speaks of what the names led to then; a name exchanged since (the
// file's for a link to the database or to a bundle's Info.plist, the folder's for a link to the
// support folder) would take the write elsewhere if the file were opened by its name again.
// So the folder is opened once, the file is opened in it without following a link in its
// place, both are checked by what was opened, and the write goes through that descriptor.
std::expected<void, std::string> write_whole_file(const std::string& folder, const std::string& path,
                                                  const std::string& content) {
    if (path.find('\0') != std::string::npos) return std::unexpected(std::string(kNulInPathCause));
    // Only a regular file is written: opening a named pipe for writing waits for a reader, for
    // good, and a device takes what it is given as something else than a file. Looked at by
    // name first so that such an entry is not even opened (and is named for what it is, a link
    // to it too); the descriptor is looked at again below.
    struct stat entry;
    if (::stat(path.c_str(), &entry) == 0 && !S_ISDIR(entry.st_mode)) {
        if (auto refused = not_a_regular_file(entry.st_mode)) return std::unexpected(*refused);
    }
    const std::string name = path.substr(path.find_last_of('/') + 1);
    // "folder/" names the folder itself, which is no file to write.
    if (name.empty()) return std::unexpected(os_error_text(EISDIR));
    // A link to a folder is followed here: the folder it leads to is what is checked.
    Descriptor opened_folder(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!opened_folder.is_open()) return std::unexpected(os_error_text(errno));
    if (auto refused = opened_folder_library_refusal(opened_folder.get())) return std::unexpected(*refused);
    if (auto where = opened_path(opened_folder.get())) {
        if (auto bundle = bundle_on_the_way(*where + "/" + name)) return std::unexpected("it lies inside the plug-in bundle " + *bundle);
    }
    int fd;
    do {
        fd = ::openat(opened_folder.get(), name.c_str(),
                      O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0666);
    } while (fd < 0 && errno == EINTR);
    // The name has no folder part, so ELOOP can only be O_NOFOLLOW meeting a link in its place.
    if (fd < 0 && errno == ELOOP) return std::unexpected(std::string("a symbolic link, not a file"));
    if (fd < 0) return std::unexpected(os_error_text(errno));
    Descriptor file(fd);
    if (::fstat(file.get(), &entry) != 0) return std::unexpected(os_error_text(errno));
    if (auto refused = not_a_regular_file(entry.st_mode)) return std::unexpected(*refused);
    if (auto refused = opened_file_library_refusal(file.get())) return std::unexpected(*refused);
    // Emptied only now that it is known to be a file and none of the library's.
    if (::ftruncate(file.get(), 0) != 0) return std::unexpected(os_error_text(errno));
    std::size_t written = 0;
    while (written < content.size()) {
        const ssize_t n = ::write(file.get(), content.data() + written, content.size() - written);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n < 0) return std::unexpected(os_error_text(errno));
        written += static_cast<std::size_t>(n);
    }
    if (::close(file.release()) != 0) return std::unexpected(os_error_text(errno));
    return {};
}

// What one matched line writes, every step with its own failure text.
std::expected<void, std::string> apply_line(DbGuard& db, const std::string& plugin_id, const std::string& name,
                                            const std::string& authentication, const std::string& key,
                                            const std::string& tags_cell,
                                            std::unordered_map<std::string, std::string>& tag_ids) {
    if (auto removed = execute(db.handle(), "DELETE FROM plugin_tags WHERE plugin_id = ?1", {plugin_id}); !removed) {
        return std::unexpected("Failed to remove existing tags: " + removed.error());
    }
    if (tags_cell.empty()) {
        log_stdout(fmt::format("[DEBUG] No tags to import for {}", name));
    } else {
        log_stdout(fmt::format("[DEBUG] Importing tags for {}: '{}'", name, tags_cell));
        std::string_view rest = tags_cell;
        for (;;) {
            const std::size_t comma = rest.find(',');
            const std::string tag(trim_blanks(rest.substr(0, comma)));
            if (!tag.empty()) {
                log_stdout(fmt::format("[DEBUG] Processing tag: '{}'", tag));
                std::string tag_id;
                if (auto known = tag_ids.find(tag); known != tag_ids.end()) {
                    tag_id = known->second;
                    log_stdout(fmt::format("[DEBUG] Tag '{}' exists with ID: {}", tag, tag_id));
                } else {
                    log_stdout(fmt::format("[DEBUG] Creating new tag: '{}'", tag));
                    auto created = insert_tag(db, tag, kImportedTagColor);
                    if (!created) return std::unexpected(fmt::format("Failed to create tag '{}': {}", tag, created.error()));
                    tag_id = created->id;
                    log_stdout(fmt::format("[DEBUG] Created tag '{}' with ID: {}", tag, tag_id));
                    tag_ids.emplace(tag, tag_id);
                }
                if (auto linked = add_plugin_tag(db, plugin_id, tag_id); !linked) {
                    return std::unexpected("Failed to add tag: " + linked.error());
                }
                log_stdout(fmt::format("[DEBUG] Added tag '{}' to plugin", tag));
            }
            if (comma == std::string_view::npos) break;
            rest.remove_prefix(comma + 1);
        }
    }
    // An "iLok" line keeps the licence record the plug-in has: the list carries no iLok data.
    if (authentication != "iLok") {
        if (auto cleared = clear_license_info(db, plugin_id); !cleared) {
            return std::unexpected("Failed to clear existing license info: " + cleared.error());
        }
    }
    if (auto cleared = clear_manual_license(db, plugin_id); !cleared) {
        return std::unexpected("Failed to clear existing manual license: " + cleared.error());
    }
    if (authentication == "License Key" && !key.empty()) {
        if (auto set = set_auth_method(db, plugin_id, "serial", key); !set) {
            return std::unexpected("Failed to update license key: " + set.error());
        }
    } else if (authentication == "iLok" || authentication == "Free") {
        if (auto set = set_auth_method(db, plugin_id, authentication == "iLok" ? "ilok" : "none", std::nullopt); !set) {
            return std::unexpected("Failed to update auth method: " + set.error());
        }
    }
    return {};
}

std::expected<void, std::string> import_lines(DbGuard& db, FileLines& file, ListImportResult& result) {
    auto plugins = load_all_plugins(db);
    if (!plugins) return std::unexpected("Failed to get existing plugins: " + plugins.error());
    auto tags = get_all_tags(db);
    if (!tags) return std::unexpected("Failed to get tags: " + tags.error());
    std::unordered_map<std::string, std::string> tag_ids;
    for (const Tag& tag : *tags) tag_ids.emplace(tag.name, tag.id);

    // The header's cells are not used (they are taken by position), but a first line that is
    // not UTF-8 says the file is in another encoding, whose lines would match no plug-in: the
    // import would change nothing and answer as if it had read a list.
    auto header = file.next_raw_line();
    if (header && *header && !is_valid_utf8(**header)) {
        return std::unexpected(std::string("Failed to read header: stream did not contain valid UTF-8"));
    }
    for (std::size_t number = 2;; ++number) {
        auto read = file.next_line();
        if (!read) return std::unexpected("Failed to read line: " + read.error());
        if (!*read) return {};
        const std::string& line = **read;
        if (line.find('\0') != std::string::npos) {
            return std::unexpected(fmt::format("Failed to read line: line {} holds a NUL byte", number));
        }

        // Cells beyond the seventh are not used, and beyond a few more not even echoed.
        std::vector<std::string> cells;
        CsvLine csv(line, kKeptCells);
        while (auto cell = csv.next_csv_field()) cells.push_back(std::move(*cell));
        const std::size_t count = csv.cell_count();
        if (number <= kEchoedLines) {
            log_stdout(fmt::format("[DEBUG] CSV line {}: {}", number, echo_of(line, cells, count)));
        }
        if (count < kColumns.size()) {
            log_stdout(fmt::format("[DEBUG] Skipping invalid row with {} fields: {}", count, echo_of(line, cells, count)));
            continue;
        }
        const std::string& name = cells[0];
        const std::string& type = cells[1];
        const std::string& publisher = cells[2];
        const std::string& version = cells[3];
        const std::string& authentication = cells[4];
        const std::string& key = cells[5];
        const std::string& tags_cell = cells[6];
        log_stdout(fmt::format("[DEBUG] Processing CSV row: {} - {} - {} | Auth: {} | Tags: '{}'", name, publisher, type,
                               authentication, tags_cell));

        const PluginRow* plugin = nullptr;
        for (const PluginRow& row : *plugins) {
            if (row.name == name && row.format == type && row.manufacturer == publisher && row.version == version) {
                plugin = &row;
                break;
            }
        }
        if (plugin == nullptr) {
            result.failed_plugins.push_back(fmt::format("{} - {} ({})", name, publisher, type));
            result.failed_count += 1;
            continue;
        }
        if (auto applied = apply_line(db, plugin->id, name, authentication, key, tags_cell, tag_ids); !applied) {
            return applied;
        }
        result.imported_plugins.push_back(fmt::format("{} - {}", name, publisher));
        result.imported_count += 1;
    }
}

}  // namespace

std::string list_import_result_to_json(const ListImportResult& result) {
    Json object = Json::object();
    object["imported_count"] = result.imported_count;
    object["failed_count"] = result.failed_count;
    object["imported_plugins"] = result.imported_plugins;
    object["failed_plugins"] = result.failed_plugins;
    return to_compact_json(object);
}

std::expected<void, std::string> set_auth_method(DbGuard& db, const std::string& plugin_id, const std::string& method,
                                                 const std::optional<std::string>& key) {
    std::optional<std::string> stored;
    if (method == "none") {
        stored = R"({"type":"none"})";
    } else if (method == "serial") {
        Json value = Json::object();
        value["serial_number"] = key.value_or("");
        value["type"] = "serial";
        stored = to_compact_json(value);
    } else if (method != "ilok") {
        return {};
    }
    auto changed = stored ? execute(db.handle(), "UPDATE plugins SET manual_license = ?1 WHERE id = ?2",
                                    {std::string_view(*stored), plugin_id})
                          : execute(db.handle(), "UPDATE plugins SET manual_license = NULL WHERE id = ?1", {plugin_id});
    if (!changed) return std::unexpected(changed.error());
    return {};
}

std::expected<void, std::string> set_auth_method(const std::string& plugin_id, const std::string& method,
                                                 const std::optional<std::string>& key) {
    auto db = lock_database();
    if (!db) return std::unexpected(db.error());
    return set_auth_method(*db, plugin_id, method, key);
}

CommandResult save_csv_to_path(const std::string& content, const std::string& path, const std::string& filename) {
    std::string folder = path;
    if (folder.starts_with('~')) {
        auto home = home_folder();
        if (!home) return std::unexpected("Failed to get home directory: " + home.error());
        folder = *home + folder.substr(1);
    }
    const std::string file_path = export_file_path(folder, filename);
    const std::string parent = parent_of(file_path);
    if (parent.find('\0') != std::string::npos) {
        return std::unexpected(std::string("Failed to create directory: ") + kNulInPathCause);
    }
    // Checked before the folder is made: a refused export changes nothing.
    if (auto refused = library_file_refusal(file_path)) {
        return std::unexpected(fmt::format("Failed to save CSV to {}: {}", file_path, *refused));
    }
    if (auto bundle = bundle_on_the_way(file_path)) {
        return std::unexpected(fmt::format("Failed to save CSV to {}: it lies inside the plug-in bundle {}", file_path, *bundle));
    }
    if (auto made = create_folders(parent); !made) return std::unexpected("Failed to create directory: " + made.error());
    if (auto written = write_whole_file(parent, file_path, content); !written) {
        return std::unexpected(fmt::format("Failed to save CSV to {}: {}", file_path, written.error()));
    }
    log_stdout("CSV exported to: " + file_path);
    return Json(nullptr);
}

CommandResult validate_import_csv(const std::string& file_path) {
    auto file = FileLines::open(file_path);
    if (!file) return std::unexpected("Failed to open file: " + file.error());
    auto header = file->next_line();
    if (!header) return std::unexpected("Failed to read header: " + header.error());
    if (!*header) return Json(false);

    std::vector<std::string> pieces;
    std::string_view rest = **header;
    for (;;) {
        const std::size_t comma = rest.find(',');
        std::string_view piece = trim_blanks(rest.substr(0, comma));
        while (piece.starts_with('"')) piece.remove_prefix(1);
        while (piece.ends_with('"')) piece.remove_suffix(1);
        pieces.push_back(unicode_lower(piece));
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    for (std::string_view column : kColumns) {
        if (std::find(pieces.begin(), pieces.end(), column) == pieces.end()) return Json(false);
    }
    return Json(true);
}

std::expected<ListImportResult, std::string> import_plugin_list(const std::string& file_path) {
    auto file = FileLines::open(file_path);
    if (!file) return std::unexpected("Failed to open file: " + file.error());
    log_stdout("[DEBUG] Reading CSV file: " + file_path);
    // Read whole before the database is locked: no scan waits while a disk is waited on.
    if (auto read = file->read_to_end(); !read) return std::unexpected("Failed to read line: " + read.error());

    auto db = lock_database();
    if (!db) return std::unexpected("Failed to get existing plugins: " + db.error());
    ListImportResult result;
    std::optional<std::string> failure;
    auto committed = in_transaction(*db, [&]() -> std::expected<void, std::string> {
        // A failing line ends the import, but what the lines before it (and it, up to the
        // failing step) wrote is kept: the failure is reported after the commit.
        if (auto imported = import_lines(*db, *file, result); !imported) failure = imported.error();
        return {};
    });
    if (failure) return std::unexpected(*failure);
    if (!committed) return std::unexpected("Failed to save imported data: " + committed.error());
    return result;
}

CommandResult import_plugin_data(const std::string& file_path) {
    auto result = import_plugin_list(file_path);
    if (!result) return std::unexpected(result.error());
    return RawJson{list_import_result_to_json(*result)};
}

}  // namespace vosterly
