#include "plugin_scanner/stored_ids.hpp"

#include <sys/stat.h>

#include <fmt/format.h>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "plugin_scanner/plugin_id.hpp"

namespace vosterly {
namespace {

constexpr std::string_view kDisabled = ".disabled";

bool nothing_at(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) != 0;
}

// The rows a bundle may take, kept apart by how strongly they are its own.
class RowIndex {
public:
    explicit RowIndex(const std::vector<PluginPlace>& places) : places_(places) {
        listed_at.reserve(places.size());
        for (const PluginPlace& place : places) (place.listed ? listed_at : marked_at).try_emplace(place.path, &place);
    }

    // The first row at each path, listed and marked ones apart.
    std::unordered_map<std::string_view, const PluginPlace*> listed_at, marked_at;

    // The rows whose path has this enabled form, in the table's order. Worked out on first
    // use: most scans find every bundle at its row's path.
    const std::vector<const PluginPlace*>* family(std::string_view form) {
        if (!by_form_) {
            by_form_.emplace();
            for (const PluginPlace& place : places_) (*by_form_)[enabled_form(place.path)].push_back(&place);
        }
        auto found = by_form_->find(form);
        return found == by_form_->end() ? nullptr : &found->second;
    }

private:
    const std::vector<PluginPlace>& places_;
    std::optional<std::unordered_map<std::string_view, std::vector<const PluginPlace*>>> by_form_;
};

}  // namespace

std::string_view enabled_form(std::string_view path) {
    while (path.ends_with(kDisabled)) path.remove_suffix(kDisabled.size());
    return path;
}

void keep_stored_ids(const std::vector<Plugin*>& found, const std::vector<std::string>& seen,
                     const std::vector<PluginPlace>& places) {
    if (found.empty() || places.empty()) return;
    RowIndex rows(places);
    std::unordered_set<std::string_view> claimed;  // ids of rows that belong to a bundle found
    for (const std::string& path : seen) {
        for (const auto* at : {&rows.listed_at, &rows.marked_at})
            if (auto row = at->find(path); row != at->end()) claimed.insert(row->second->id);
    }

    // Each round gives the bundles still without a row the rows of one kind, so a bundle's
    // own row never goes to another bundle that would only have taken it as a later choice.
    std::vector<Plugin*> open = found;
    std::unordered_map<std::string_view, std::string_view> given;  // path -> id, for repeated paths
    auto round = [&](const auto& choose) {
        std::vector<Plugin*> still;
        for (Plugin* plugin : open) {
            if (auto same = given.find(plugin->path); same != given.end()) {
                plugin->id = std::string(same->second);
            } else if (const PluginPlace* row = choose(*plugin)) {
                plugin->id = row->id;
                claimed.insert(row->id);
                given.emplace(plugin->path, row->id);
            } else {
                still.push_back(plugin);
            }
        }
        open = std::move(still);
    };
    auto at_path = [&](const auto& at) {
        return [&](const Plugin& plugin) -> const PluginPlace* {
            auto row = at.find(plugin.path);
            return row != at.end() && !claimed.contains(row->second->id) ? row->second : nullptr;
        };
    };
    auto other_form = [&](bool listed) {
        return [&, listed](const Plugin& plugin) -> const PluginPlace* {
            const auto* family = rows.family(enabled_form(plugin.path));
            if (family == nullptr) return nullptr;
            for (const PluginPlace* row : *family) {
                if (row->listed != listed || row->path == plugin.path || claimed.contains(row->id)) continue;
                if (nothing_at(row->path)) return row;  // otherwise its own bundle may still be there
            }
            return nullptr;
        };
    };
    round(at_path(rows.listed_at));
    if (open.empty()) return;
    round(other_form(true));
    round(at_path(rows.marked_at));
    round(other_form(false));
    if (open.empty()) return;

    std::unordered_set<std::string_view> ids;
    ids.reserve(places.size() + open.size());
    for (const PluginPlace& place : places) ids.insert(place.id);
    std::unordered_map<std::string_view, std::string> made;  // path -> id made for it
    for (Plugin* plugin : open) {
        if (auto same = made.find(plugin->path); same != made.end()) {
            plugin->id = same->second;
            continue;
        }
        std::string id = make_plugin_id(plugin->path);
        for (int n = 1; ids.contains(id); ++n) id = make_plugin_id(fmt::format("{}\n{}", plugin->path, n));
        plugin->id = id;
        auto stored = made.emplace(plugin->path, std::move(id)).first;
        ids.insert(stored->second);
    }
}

void keep_stored_ids(std::vector<Plugin>& found, const std::vector<PluginPlace>& places) {
    std::vector<Plugin*> all;
    all.reserve(found.size());
    for (Plugin& plugin : found) all.push_back(&plugin);
    keep_stored_ids(all, {}, places);
}

}  // namespace vosterly
