// rescan_plugins: re-reads given bundle paths and stores what they hold now.
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "database/plugin_json.hpp"
#include "database/plugin_rows.hpp"
#include "database/settings.hpp"
#include "platform/home_folder.hpp"
#include "platform/real_path.hpp"
#include "plugin_scanner/bundle_reader.hpp"
#include "plugin_scanner/entry_name_rules.hpp"
#include "plugin_scanner/folder_walk.hpp"
#include "plugin_scanner/plugin_folders.hpp"
#include "plugin_scanner/plugin_id.hpp"
#include "plugin_scanner/scan_commands.hpp"
#include "plugin_scanner/scan_coordination.hpp"
#include "plugin_scanner/stored_ids.hpp"
#include "text/path_text.hpp"
#include "text/utf8.hpp"

namespace vosterly {
namespace {

// The format whose name rules the path's own last component fits, trying the extensions in
// the walk's order; nothing for a path that is not a plug-in.
std::optional<PluginFormat> format_of(const std::string& path, const struct stat& st) {
    const bool is_directory = S_ISDIR(st.st_mode);
    if (!is_directory && !S_ISREG(st.st_mode)) return std::nullopt;
    const auto raw_name = file_name(path);
    const std::string name = raw_name && is_valid_utf8(*raw_name) ? std::string(*raw_name) : std::string();
    std::optional<std::string> extension;
    if (!is_directory) {
        if (auto raw = file_extension(path)) extension = is_valid_utf8(*raw) ? std::string(*raw) : std::string();
    }
    std::optional<std::string_view> extension_view;
    if (extension) extension_view = *extension;
    for (PluginFormat format : kAllFormats)
        if (entry_matches_extension(is_directory, name, extension_view, format_extension(format))) return format;
    return std::nullopt;
}

// The plug-in at `path`, when the path holds one.
std::optional<Plugin> read_plugin_at(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    const auto format = format_of(path, st);
    if (!format) return std::nullopt;
    return parse_plugin_bundle(path, *format);
}

// The stored rows' places, kept as the command changes them: for a path that holds no plug-in,
// which rows are at it, and whether a row is at its bundle's other form already.
class Places {
public:
    Places() : places_(load_plugin_places().value_or(std::vector<PluginPlace>{})) {}

    const std::vector<PluginPlace>& all() const { return places_; }

    bool anyone_at(std::string_view path) const {
        return std::any_of(places_.begin(), places_.end(), [&](const PluginPlace& p) { return p.path == path; });
    }
    // The ids of the rows at `path`, listed ones first.
    std::vector<std::string> ids_at(std::string_view path) const {
        std::vector<std::string> ids;
        for (bool listed : {true, false})
            for (const PluginPlace& place : places_)
                if (place.path == path && place.listed == listed) ids.push_back(place.id);
        return ids;
    }
    void stored(const Plugin& plugin) {
        forget(plugin.id);
        places_.push_back({plugin.id, plugin.path, true});
    }
    void forget(std::string_view id) {
        std::erase_if(places_, [&](const PluginPlace& place) { return place.id == id; });
    }

private:
    std::vector<PluginPlace> places_;
};

// The bundle of a row at `path`, which holds none, in its other form (with or without
// ".disabled"), when it is there and no row is at it: renamed outside the program, or by a
// command that was ended before it wrote the row.
std::optional<Plugin> moved_to_other_form(const std::string& path, const Places& places) {
    const std::string enabled(enabled_form(path));
    for (const std::string& other : {enabled, enabled + ".disabled"}) {
        if (other == path || places.anyone_at(path_to_text(other))) continue;
        if (auto plugin = read_plugin_at(other)) return plugin;
    }
    return std::nullopt;
}

// Which spelling a given path's bundle is known by. Texts that lead to one place ("a//b",
// "a/./b", "a/x/../b", "a/b/", a link to the folder) must find one row, or a bundle would get a
// second row, without the first one's data, that every later scan keeps. Two spellings are the
// same place when their folders resolve alike and their last names are equal; the bundle's own
// name is not resolved, as a link to a bundle is an entry of its own.
class Spellings {
public:
    explicit Spellings(const Places& places) : places_(places) {}

    // The stored row's path for the place (a listed row before one marked deleted), else the
    // spelling a scan of a configured folder gives it, else the path with its folder resolved.
    // A path a row holds already, or one that is not UTF-8 text, is kept as given.
    std::string known(const std::string& path) {
        if (!is_valid_utf8(path) || places_.anyone_at(path)) return path;
        const std::string key = place_of(path);
        if (!rows_) index_rows();
        if (auto row = rows_->find(key); row != rows_->end()) return row->second;
        const auto name = file_name(path);
        if (!name || key == path) return key;
        const std::string folder = resolved_folder(path);
        for (const std::string& scanned : scanned_folders())
            if (resolved(scanned) == folder) return scanned.ends_with('/') ? scanned + std::string(*name)
                                                                          : scanned + "/" + std::string(*name);
        return key;
    }

private:
    const std::string& resolved(const std::string& folder) {
        auto [at, fresh] = resolved_.try_emplace(folder);
        if (fresh) at->second = real_path(folder);
        return at->second;
    }
    std::string resolved_folder(const std::string& path) {
        const std::string stripped = strip_trailing_separators(path);
        const auto parent = parent_path(stripped);
        if (parent && !parent->empty()) return resolved(std::string(*parent));
        return resolved(path.starts_with('/') ? "/" : ".");
    }
    // "a/b/" and "a/b/." name b itself.
    static std::string strip_trailing_separators(std::string path) {
        while (path.size() > 1 && (path.ends_with('/') || path.ends_with("/."))) path.pop_back();
        return path;
    }
    std::string place_of(const std::string& path) {
        const auto name = file_name(path);
        if (!name) return real_path(path);
        const std::string folder = resolved_folder(path);
        return folder == "/" ? "/" + std::string(*name) : folder + "/" + std::string(*name);
    }
    void index_rows() {
        rows_.emplace();
        for (bool listed : {true, false})
            for (const PluginPlace& place : places_.all())
                if (place.listed == listed && is_valid_utf8(place.path)) rows_->try_emplace(place_of(place.path), place.path);
    }
    const std::vector<std::string>& scanned_folders() {
        if (!scanned_) {
            scanned_.emplace();
            for (const ScanPath& folder : get_scan_paths_silently().value_or(std::vector<ScanPath>{}))
                scanned_->push_back(expand_home(folder.folder));
        }
        return *scanned_;
    }

    const Places& places_;
    std::unordered_map<std::string, std::string> resolved_;
    std::optional<std::unordered_map<std::string, std::string>> rows_;
    std::optional<std::vector<std::string>> scanned_;
};

}  // namespace

CommandResult rescan_plugins(const std::vector<std::string>& paths) {
    // Read and stored with the library held still: a bundle toggled or moved between its
    // reading and its row's writing would be stored where it no longer is.
    const HeldLibrary still = hold_library_still();
    // Every path is read first, so that the bundles read take their rows together: a bundle
    // given with the old path of its row (renamed since) takes the row, and the old path
    // removes nothing.
    Places places;
    std::vector<std::string> spelled;
    spelled.reserve(paths.size());
    {
        Spellings spellings(places);
        for (const std::string& path : paths) spelled.push_back(spellings.known(path));
    }
    std::vector<std::optional<Plugin>> read;
    read.reserve(paths.size());
    std::vector<Plugin*> found;
    for (const std::string& path : spelled) {
        read.push_back(read_plugin_at(path));
        if (read.back()) found.push_back(&*read.back());
    }
    keep_stored_ids(found, {}, places.all());
    std::unordered_set<std::string> taken;
    for (const Plugin* plugin : found) taken.insert(plugin->id);

    std::vector<Plugin> answered;
    // A plug-in whose row could not be written must not be answered as if it were stored.
    auto store = [&](const Plugin& plugin) -> std::expected<void, std::string> {
        if (auto written = upsert_plugin(plugin_to_row(plugin)); !written)
            return std::unexpected("Failed to save plugin to database: " + written.error());
        places.stored(plugin);
        return {};
    };
    for (std::size_t i = 0; i < spelled.size(); ++i) {
        if (read[i]) {
            if (auto stored = store(*read[i]); !stored) return std::unexpected(stored.error());
            answered.push_back(*read[i]);
            continue;
        }
        // Gone, or not a plug-in: the rows at this path go, but for one that a bundle read
        // here took, and one whose bundle is now at its other form, which follows it there.
        for (const std::string& id : places.ids_at(path_to_text(spelled[i]))) {
            if (taken.contains(id)) continue;
            if (auto moved = moved_to_other_form(spelled[i], places)) {
                moved->id = id;
                if (auto stored = store(*moved); !stored) return std::unexpected(stored.error());
                continue;
            }
            if (auto deleted = delete_plugin_row(id); !deleted)
                return std::unexpected("Failed to delete plugin from database: " + deleted.error());
            places.forget(id);
        }
    }
    std::string json;
    plugin_list_to_json(answered, json);
    return RawJson{std::move(json)};
}

}  // namespace vosterly
