/*
 * Toggles a plug-in by renaming its bundle between its plain name and its ".disabled" name.
 * toggle_plugin reads the row and finds which forms exist through toggle_candidates. It picks the
 * form in the opposite state and refuses when the target name is taken. It renames directly, or
 * through the administrator batch under "/Library/", then updates the scan cache and writes the
 * row. A BundleChange held for the whole call records the touched paths, and toggle_plugin_command
 * turns the result into JSON.
 */
#include "file_operations/toggle.hpp"

#include <cerrno>
#include <fmt/format.h>

#include "database/connection.hpp"
#include "database/plugin_json.hpp"
#include "database/plugin_rows.hpp"
#include "database/row_place.hpp"
#include "file_operations/admin_commands.hpp"
#include "file_operations/path_checks.hpp"
#include "file_operations/shell_command.hpp"
#include "file_operations/system_location.hpp"
#include "platform/diagnostics.hpp"
#include "platform/no_replace_rename.hpp"
#include "platform/process.hpp"
#include "platform/something_at.hpp"
#include "plugin_scanner/scan_cache.hpp"
#include "plugin_scanner/scan_coordination.hpp"
#include "text/json_writer.hpp"
#include "text/path_text.hpp"
#include "text/utf8.hpp"

namespace vosterly {
namespace {

// Used only for the debug log, as [(path, name), ...] with each field passed through debug_quoted.
std::string debug_candidates(const std::vector<ToggleCandidate>& candidates) {
    std::string out = "[";
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        if (i > 0) out += ", ";
        out += "(" + debug_quoted(candidates[i].path) + ", " + debug_quoted(candidates[i].name) + ")";
    }
    return out + "]";
}

}  // namespace

std::string strip_disabled_suffix(std::string_view name) {
    while (name.ends_with(kDisabledSuffix)) name.remove_suffix(kDisabledSuffix.size());
    return std::string(name);
}

std::string plugin_base_name(std::string_view file_name) {
    const std::string stripped = strip_disabled_suffix(file_name);
    // find gives npos when there is no dot, and substr(0, npos) keeps the whole name, so a name
    // without an extension is its own base.
    return stripped.substr(0, stripped.find('.'));
}

std::vector<ToggleCandidate> toggle_candidates(const std::string& stored_path) {
    const std::string enabled_form = strip_disabled_suffix(stored_path);
    const std::string disabled_form =
        stored_path.ends_with(kDisabledSuffix) ? stored_path : stored_path + std::string(kDisabledSuffix);
    std::vector<ToggleCandidate> candidates;
    // The enabled form comes first, so when both exist front() is the enabled one. A form whose
    // existence check fails is kept, through value_or(true).
    for (const std::string& form : {enabled_form, disabled_form}) {
        // A dangling link is there too: it is its bundle, which is then found unreadable.
        if (!something_at(form, Links::not_followed).value_or(true)) continue;
        candidates.push_back({form, path_to_text(file_name(form).value_or(""))});
    }
    return candidates;
}

std::expected<int, std::string> set_plugin_state(const std::string& id, const std::string& path, bool enabled) {
    return move_plugin_row(RowPlace{id, path, enabled, std::nullopt});
}

std::expected<std::pair<std::string, Plugin>, std::string> toggle_plugin(const std::string& id, bool enabled) {
    log_stderr(fmt::format("[DEBUG] toggle_plugin called with id={}, enabled={}", id, enabled));
    // From the reading of the row to the writing of it, with the cache in step: a scan storing
    // meanwhile would otherwise store the bundle where it was, and mark its row gone.
    BundleChange change;
    // The outer expected fails on a database error, and the inner optional is empty when no row
    // has this id.
    auto row = get_plugin_row_by_id(id);
    if (!row) return std::unexpected("Database error: " + row.error());
    if (!*row) return std::unexpected("Plugin with ID " + id + " not found");
    const PluginRow& stored = **row;
    log_stderr(fmt::format("[DEBUG] Database plugin: path={}, enabled={}", stored.path, stored.enabled));

    const auto folder_view = parent_path(stored.path);
    if (!folder_view) return std::unexpected(std::string("Invalid path in database"));
    const auto name_view = file_name(stored.path);
    if (!name_view) return std::unexpected(std::string("Invalid filename in database"));
    if (!is_valid_utf8(*name_view)) return std::unexpected(std::string("Invalid filename encoding"));
    const std::string folder(*folder_view);
    // base serves only the log and the error texts. The bundle itself is found through
    // toggle_candidates.
    const std::string base = plugin_base_name(*name_view);
    log_stderr("[DEBUG] Searching in folder: " + folder + " for plugin name: " + base);

    const std::vector<ToggleCandidate> candidates = toggle_candidates(stored.path);
    log_stderr("[DEBUG] Found files: " + debug_candidates(candidates));
    // A bundle, or a folder on the way to it, whose name on disk is not UTF-8 is not at the
    // text the scan stored for it (its invalid bytes replaced), so nothing is found there either.
    if (candidates.empty()) {
        return std::unexpected("No files found matching plugin name '" + base + "' in folder " + folder);
    }
    const ToggleCandidate* chosen = nullptr;
    for (const ToggleCandidate& candidate : candidates) {
        // The bundle to rename is the candidate in the opposite state. With enabled=true and only
        // Foo.vst3 present, nothing is chosen and the call answers "already enabled".
        if (candidate.disabled() == enabled) {
            chosen = &candidate;
            break;
        }
    }
    if (!chosen) {
        // front() exists because candidates was checked to be non-empty above.
        return std::unexpected("Plugin '" + base + "' is already " + (enabled ? "enabled" : "disabled") + " at " +
                               path_to_text(candidates.front().path));
    }
    const std::string source = path_to_text(chosen->path);
    log_stderr("[DEBUG] Using source file: " + source);
    // Enabling removes every trailing ".disabled", and disabling adds one: Foo.vst3 becomes
    // Foo.vst3.disabled.
    const std::string target = enabled ? strip_disabled_suffix(source) : source + std::string(kDisabledSuffix);
    log_stderr("[DEBUG] Moving from " + source + " to " + target);

    // Links are followed here, so a dangling link kept as a candidate is refused as not found. A
    // failed check also counts as absent.
    if (!something_at(source, Links::followed).value_or(false)) {
        return std::unexpected("Source plugin not found at: " + source);
    }
    // Both forms side by side: renaming would replace the other bundle or nest inside it. A
    // name that cannot be made (too long) gets the system's answer.
    auto taken = something_at(target, Links::not_followed);
    if (!taken) return std::unexpected("Failed to rename plugin: " + os_error_text(taken.error()));
    if (*taken) return std::unexpected("Failed to rename plugin: " + target + " already exists");

    const bool needs_admin = is_system_location(source);
    log_stderr(fmt::format("[DEBUG] Needs admin: {}", needs_admin));
    if (needs_admin) {
        const std::string command = move_command(source, target);
        log_stderr("[DEBUG] Running admin command: " + command);
        auto ran = run_admin_command(command);
        // A batch that failed may still have renamed it.
        if (ran || moved_on_disk(source, target)) {
            // Both paths are marked touched whenever the bundle did move, including when the batch
            // reported failure afterwards.
            change.touched(source);
            change.touched(target);
        }
        // The error is returned only after the marking, so a rename that did happen is still
        // recorded.
        if (!ran) return std::unexpected(ran.error().text);
    } else {
        log_stderr("[DEBUG] Running local rename");
        if (auto renamed = rename_no_replace(source, target); !renamed) {
            return std::unexpected("Failed to rename plugin: " + os_error_text(renamed.error()));
        }
        change.touched(source);
        change.touched(target);
    }
    log_stderr("[DEBUG] File operation completed successfully");
    update_cached_plugin(id, target, enabled);

    if (auto updated = set_plugin_state(id, target, enabled); !updated) {
        return std::unexpected("Failed to update database state: " + updated.error());
    }
    log_stderr("[DEBUG] Database state updated immediately");

    // The answered record starts from the row read at the start, takes the new path and state, and
    // carries no tags.
    Plugin plugin = plugin_from_row(stored);
    plugin.path = target;
    plugin.enabled = enabled;
    plugin.tags.clear();
    return std::pair{target, std::move(plugin)};
}

CommandResult toggle_plugin_command(const std::string& id, bool enabled) {
    auto toggled = toggle_plugin(id, enabled);
    if (!toggled) return std::unexpected(toggled.error());
    // The answer is a two-element array, the new path then the plug-in object, as in
    // ["/x/Foo.vst3.disabled",{...}].
    std::string answer = "[";
    append_json_string(answer, toggled->first);
    answer += ',';
    plugin_to_json(toggled->second, answer);
    answer += ']';
    return RawJson{std::move(answer)};
}

}  // namespace vosterly
