#include "plugin_scanner/stored_ids.hpp"

#include <fmt/format.h>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "platform/something_at.hpp"
#include "plugin_scanner/plugin_id.hpp"

namespace vosterly {
namespace {

constexpr std::string_view kDisabled = ".disabled";

// The rows a bundle may take, kept apart by how strongly they are its own.
class RowIndex {
public:
    explicit RowIndex(const std::vector<PluginPlace>& places) : places_(places) {
        listed_at.reserve(places.size());
        for (const PluginPlace& place : places) (place.listed ? listed_at : marked_at).try_emplace(place.path, &place);
    }

    // The first row at each path, listed and marked ones apart.
    std::unordered_map<std::string_view, const PluginPlace*> listed_at, marked_at;

    // The rows whose path has this enabled form, in the table's order, of those `open` lets
    // through when first asked. Worked out then, for the rows left: most bundles take the row
    // at their path before any bundle looks for one of its other form.
    template <typename Open>
    const std::vector<const PluginPlace*>* family(std::string_view form, const Open& open) {
        if (!by_form_) {
            by_form_.emplace();
            for (const PluginPlace& place : places_)
                if (open(place)) (*by_form_)[enabled_form(place.path)].push_back(&place);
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
    // The rows that belong to a bundle found, each with that bundle's path: a path found twice
    // is one bundle, and takes its row twice.
    std::unordered_map<std::string_view, std::string_view> claimed_by;
    claimed_by.reserve(found.size() + seen.size());
    for (const std::string& path : seen) {
        for (const auto* at : {&rows.listed_at, &rows.marked_at})
            if (auto row = at->find(path); row != at->end()) claimed_by.emplace(row->second->id, path);
    }
    auto free_for = [&](const PluginPlace& row, std::string_view path) {
        auto owner = claimed_by.find(row.id);
        return owner == claimed_by.end() || owner->second == path;
    };

    // Each round gives the bundles still without a row the rows of one kind, so a bundle's
    // own row never goes to another bundle that would only have taken it as a later choice.
    auto round = [&](const std::vector<Plugin*>& open, const auto& choose) {
        std::vector<Plugin*> still;
        for (Plugin* plugin : open) {
            if (const PluginPlace* row = choose(*plugin)) {
                if (plugin->id != row->id) plugin->id = row->id;
                claimed_by.emplace(row->id, plugin->path);
            } else {
                still.push_back(plugin);
            }
        }
        return still;
    };
    auto at_path = [&](const auto& at) {
        return [&](const Plugin& plugin) -> const PluginPlace* {
            auto row = at.find(plugin.path);
            return row != at.end() && free_for(*row->second, plugin.path) ? row->second : nullptr;
        };
    };
    auto other_form = [&](bool listed) {
        return [&, listed](const Plugin& plugin) -> const PluginPlace* {
            const auto* family = rows.family(enabled_form(plugin.path), [&](const PluginPlace& row) {
                return !claimed_by.contains(row.id);
            });
            if (family == nullptr) return nullptr;
            for (const PluginPlace* row : *family) {
                if (row->listed != listed || row->path == plugin.path || !free_for(*row, plugin.path)) continue;
                // Only a row whose path is vacant: otherwise its own bundle may still be there.
                if (!something_at(row->path, Links::not_followed).value_or(false)) return row;
            }
            return nullptr;
        };
    };
    std::vector<Plugin*> open = round(found, at_path(rows.listed_at));
    if (open.empty()) return;
    open = round(open, at_path(rows.marked_at));
    open = round(open, other_form(true));
    open = round(open, other_form(false));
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
