#include "file_operations/uninstall.hpp"

#include <set>

#include "database/settings.hpp"
#include "file_operations/admin_commands.hpp"
#include "file_operations/bin.hpp"
#include "file_operations/bin_removal.hpp"
#include "file_operations/path_checks.hpp"
#include "file_operations/shell_command.hpp"
#include "file_operations/system_location.hpp"
#include "platform/diagnostics.hpp"
#include "platform/process.hpp"
#include "platform/something_at.hpp"
#include "plugin_scanner/scan_cache.hpp"
#include "plugin_scanner/scan_coordination.hpp"
#include "text/path_text.hpp"

namespace vosterly {

CommandResult delete_plugin(const std::string& plugin_id) {
    auto list = get_or_scan_plugins();
    if (!list) return std::unexpected(list.error());
    const Plugin* plugin = first_plugin_with_id(*list, plugin_id);
    if (!plugin) return std::unexpected("Plugin not found: " + plugin_id);
    // `rm -rf` of a path where nothing is succeeds. For a bundle already gone that is the
    // truth, and its row is marked; for one the path cannot name (a name on the way that is
    // not UTF-8) the bundle would stay while it was reported deleted.
    if (part_named_not_utf8(plugin->path)) return std::unexpected(*plugin_missing(plugin->path));

    // Until the row is marked: a scan storing meanwhile would store the bundle again.
    BundleChange change;
    // The row is marked before the bundle goes, as for a selection: a row that cannot be
    // marked (the database held by another program past its wait) would otherwise stay listed
    // for a bundle that is gone. Such a mark stops the removal with the bundle in place; a
    // removal that fails gives the row its listing back.
    auto marked = mark_row_for_removal(plugin_id);
    if (!marked) return std::unexpected(mark_failure(plugin_id, marked.error()));
    auto removed = [&]() -> std::expected<void, std::string> {
        // Gone already: nothing to remove, and no administrator prompt for nothing.
        if (!something_at(plugin->path, Links::not_followed).value_or(true)) return {};
        if (is_system_location(plugin->path)) {
            if (auto ran = run_admin_command("rm -rf -- " + shell_quote(plugin->path)); !ran) {
                return std::unexpected(ran.error().text);
            }
            return {};
        }
        auto ran = run_process("rm", {"-rf", "--", plugin->path});
        if (!ran) return std::unexpected("Failed to delete plugin: " + ran.error());
        if (!ran->succeeded()) return std::unexpected("Failed to delete plugin: " + path_to_text(ran->err));
        return {};
    }();
    change.touched(plugin->path);
    if (!removed) {
        // Part of a bundle that `rm` could not finish is still there: the row stays listed
        // for it, and the next scan reads what is left.
        give_row_back(plugin_id, *marked);
        return std::unexpected(removed.error());
    }
    clear_scan_cache();
    return Json(nullptr);
}

CommandResult delete_plugins_bulk(const std::vector<std::string>& plugin_ids) {
    auto list = get_or_scan_plugins();
    if (!list) return std::unexpected(list.error());

    std::vector<BinRemoval> found;
    std::set<std::string> taken_paths;
    for (const std::string& id : plugin_ids) {
        const Plugin* plugin = first_plugin_with_id(*list, id);
        // An id given twice is one plug-in: its second move would find nothing to move.
        if (!plugin || taken_paths.contains(plugin->path)) continue;
        // Refused while nothing has moved: one that is not there would stop the selection
        // half-way, after the bundles before it went to the bin.
        if (auto missing = plugin_missing(plugin->path)) {
            if (part_named_not_utf8(plugin->path)) return std::unexpected(*missing);
            return std::unexpected(bin_move_failure(plugin->path, "Path does not exist"));
        }
        taken_paths.insert(plugin->path);
        found.push_back({id, plugin->path});
    }

    // Until the rows are marked and the cache emptied: a scan storing meanwhile would store
    // the bundles again.
    BundleChange change;
    for (const BinRemoval& item : found) change.touched(item.path);
    const BinRemovalOutcome outcome = remove_to_bin(found, true);
    // Whatever happened, the cache no longer lists what left its folder.
    clear_scan_cache();
    // A row that could not be marked, or an administrator batch that failed, stops the
    // selection part-way: the answer names what went to the bin before it (the batch's own
    // text says nothing of the plain moves that ran first).
    if (outcome.failure) {
        const bool note = outcome.unmarked || outcome.batch_failed;
        return std::unexpected(note ? with_moved_note(*outcome.failure, outcome.moved) : *outcome.failure);
    }
    Json answer = Json::array();
    for (const BinRemoval& item : found) answer.push_back(item.id);
    return answer;
}

}  // namespace vosterly
