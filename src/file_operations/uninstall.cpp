#include "file_operations/uninstall.hpp"

#include <set>

#include "database/settings.hpp"
#include "file_operations/admin_commands.hpp"
#include "file_operations/bin.hpp"
#include "file_operations/path_checks.hpp"
#include "file_operations/shell_command.hpp"
#include "file_operations/system_location.hpp"
#include "platform/diagnostics.hpp"
#include "platform/process.hpp"
#include "plugin_scanner/scan_cache.hpp"
#include "plugin_scanner/scan_coordination.hpp"
#include "text/path_text.hpp"

namespace vosterly {
namespace {

// move_to_bin's own failures already name the path; the others ("Path does not exist", the
// bin folder's) get the path put in front, so the text says it once.
std::string move_failure(const std::string& path, const std::string& error) {
    const std::string prefix = "Failed to move " + path + " to bin: ";
    return error.starts_with(prefix) ? error : prefix + error;
}

void mark_deleted(const std::string& id) {
    if (auto marked = mark_plugin_deleted(id); !marked) {
        log_stderr("Warning: Failed to mark plugin " + id + " as deleted: " + marked.error());
    }
}

}  // namespace

CommandResult delete_plugin(const std::string& plugin_id) {
    auto list = get_or_scan_plugins();
    if (!list) return std::unexpected(list.error());
    const Plugin* plugin = first_plugin_with_id(*list, plugin_id);
    if (!plugin) return std::unexpected("Plugin not found: " + plugin_id);
    // `rm -rf` of a path where nothing is succeeds: a bundle that is not there, or that the
    // path cannot name (a name on the way that is not UTF-8), would be reported deleted, and
    // its row marked, while nothing happened.
    if (auto missing = plugin_missing(plugin->path)) return std::unexpected(*missing);

    // Until the row is marked: a scan storing meanwhile would store the bundle again.
    BundleChange change;
    if (is_system_location(plugin->path)) {
        if (auto ran = run_admin_command("rm -rf -- " + shell_quote(plugin->path)); !ran) {
            return std::unexpected(ran.error());
        }
    } else {
        auto ran = run_process("rm", {"-rf", "--", plugin->path});
        if (!ran) return std::unexpected("Failed to delete plugin: " + ran.error());
        if (!ran->succeeded()) return std::unexpected("Failed to delete plugin: " + path_to_text(ran->err));
    }
    change.touched(plugin->path);
    mark_deleted(plugin_id);
    clear_scan_cache();
    return Json(nullptr);
}

CommandResult delete_plugins_bulk(const std::vector<std::string>& plugin_ids) {
    auto list = get_or_scan_plugins();
    if (!list) return std::unexpected(list.error());

    struct Found {
        std::string id;
        std::string path;
        bool removed = false;
    };
    std::vector<Found> found;
    std::set<std::string> taken_paths;
    for (const std::string& id : plugin_ids) {
        const Plugin* plugin = first_plugin_with_id(*list, id);
        // An id given twice is one plug-in: its second move would find nothing to move.
        if (!plugin || taken_paths.contains(plugin->path)) continue;
        // Refused while nothing has moved: one that is not there would stop the selection
        // half-way, after the bundles before it went to the bin.
        if (auto missing = plugin_missing(plugin->path)) return std::unexpected(*missing);
        taken_paths.insert(plugin->path);
        found.push_back({id, plugin->path});
    }

    // Whatever happens, the rows of what left its folder are marked and the cache emptied
    // before the answer goes out, and no scan stores them again meanwhile.
    BundleChange change;
    auto finish = [&](std::optional<std::string> failure) -> CommandResult {
        Json answer = Json::array();
        for (const Found& item : found) {
            if (!item.removed) continue;
            change.touched(item.path);
            mark_deleted(item.id);
            answer.push_back(item.id);
        }
        clear_scan_cache();
        if (failure) return std::unexpected(*failure);
        return answer;
    };

    for (Found& item : found) {
        if (is_system_location(item.path)) continue;
        auto moved = move_to_bin(item.path);
        if (!moved) return finish(move_failure(item.path, moved.error()));
        item.removed = true;
    }

    std::vector<Found*> system;
    for (Found& item : found) {
        if (is_system_location(item.path)) system.push_back(&item);
    }
    if (!system.empty()) {
        auto bin = get_bin_path();
        if (!bin) return finish(bin.error());
        // One set of names for the whole batch: none of its destinations exists yet when the
        // next one is chosen, and two plug-ins of one file name must not share one.
        BinNames names(*bin);
        std::vector<std::string> destinations, commands;
        for (const Found* item : system) {
            destinations.push_back(names.destination_for(item->path));
            commands.push_back(bin_move_command(item->path, destinations.back()));
        }
        auto ran = run_admin_batch(commands);
        for (std::size_t i = 0; i < system.size(); ++i) {
            if (ran || moved_on_disk(system[i]->path, destinations[i])) system[i]->removed = true;
        }
        if (!ran) return finish(ran.error());
    }
    return finish(std::nullopt);
}

}  // namespace vosterly
