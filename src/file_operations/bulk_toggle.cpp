#include "file_operations/bulk_toggle.hpp"

#include <fmt/format.h>
#include <set>

#include "file_operations/admin_commands.hpp"
#include "file_operations/path_checks.hpp"
#include "file_operations/shell_command.hpp"
#include "file_operations/system_location.hpp"
#include "file_operations/toggle.hpp"
#include "platform/diagnostics.hpp"
#include "platform/process.hpp"
#include "platform/something_at.hpp"
#include "plugin_scanner/scan_cache.hpp"
#include "plugin_scanner/scan_coordination.hpp"
#include "text/path_text.hpp"

namespace vosterly {
namespace {

struct PlannedMove {
    std::string id;
    std::string source;
    std::string target;
    std::string command;
    bool system = false;  // is_system_location(source): runs in the administrator batch
    bool done = false;    // seen made
};

// The disabled twin to enable: the disabled form of the plug-in's own path (toggle_candidates),
// when it is there and can be read. Another bundle that only shares the base name is never it.
std::optional<std::string> disabled_twin(const std::string& path, std::string_view file_name) {
    const std::string base = plugin_base_name(path_to_text(file_name));
    log_stderr("[DEBUG] Looking for disabled files with base name: " + base);
    for (const ToggleCandidate& candidate : toggle_candidates(path)) {
        if (!candidate.disabled() || !something_at(candidate.path, Links::followed).value_or(false)) continue;
        return candidate.path;
    }
    return std::nullopt;
}

// Writes the rows of the moves that were made, in the selection's order (not the order they
// ran in, user moves first), and keeps the cache in step; answers the ids whose rows were
// written.
Json record_moves(const std::vector<PlannedMove>& planned, bool enabled, BundleChange& change) {
    Json updated = Json::array();
    std::vector<CachedPlace> places;
    for (const PlannedMove& move : planned) {
        if (!move.done) continue;
        change.touched(move.source);
        change.touched(move.target);
        places.push_back({move.id, move.target, enabled, std::nullopt});
    }
    update_cached_plugins(places);
    for (const PlannedMove& move : planned) {
        if (!move.done) continue;
        auto written = set_plugin_state(move.id, move.target, enabled);
        if (!written) {
            log_stderr("Warning: Failed to update database for " + move.id + ": " + written.error());
            continue;
        }
        updated.push_back(move.id);
    }
    return updated;
}

}  // namespace

CommandResult toggle_plugins_bulk(const std::vector<std::string>& plugin_ids, bool enabled) {
    auto list = get_or_scan_plugins();
    if (!list) return std::unexpected(list.error());
    // From the first look at a bundle to the last row written, with the cache in step: a scan
    // storing meanwhile would otherwise store the bundles where they were.
    BundleChange change;

    std::vector<PlannedMove> planned;
    std::set<std::string> planned_sources, planned_targets;
    for (const std::string& id : plugin_ids) {
        const Plugin* plugin = first_plugin_with_id(*list, id);
        if (!plugin) {
            log_stderr("[WARNING] Plugin with ID " + id + " not found in cache");
            continue;
        }
        log_stderr(fmt::format("[DEBUG] Processing plugin: {} (current enabled: {}, desired enabled: {})", plugin->name,
                               plugin->enabled, enabled));
        log_stderr("[DEBUG] Plugin stored path: " + plugin->path);
        if (!enabled && !plugin->enabled) {
            log_stderr("[DEBUG] Plugin " + plugin->name + " already in desired state, skipping");
            continue;
        }
        const auto folder = parent_path(plugin->path);
        if (!folder) return std::unexpected("Cannot extract folder path for plugin " + plugin->name);
        const auto name = file_name(plugin->path);
        if (!name) return std::unexpected("Cannot extract plugin filename for plugin " + plugin->name);
        log_stderr("[DEBUG] Plugin filename: " + path_to_text(*name));

        std::string source, target;
        if (enabled) {
            auto twin = disabled_twin(plugin->path, *name);
            if (!twin) {
                // Nothing to enable at its path: gone, already enabled, or under a name on disk
                // that is not UTF-8 and so not at the text it is listed by. The rest go on.
                log_stderr("[WARNING] No disabled file found for plugin " + plugin->name + " in folder " +
                           std::string(*folder));
                continue;
            }
            log_stderr("[DEBUG] Found disabled file: " + *twin);
            source = path_to_text(*twin);
            if (!something_at(source, Links::followed).value_or(false)) {
                log_stderr("[WARNING] Plugin file does not exist: " + source + ", skipping");
                continue;
            }
            target = strip_disabled_suffix(source);
        } else {
            source = plugin->path;
            if (!something_at(source, Links::followed).value_or(false)) {
                // Disabled outside the program meanwhile, gone, or not at its listed text (a name
                // on disk that is not UTF-8): skipped, and the rest go on.
                log_stderr("[WARNING] Plugin file does not exist: " + source + ", skipping");
                continue;
            }
            if (source.ends_with(kDisabledSuffix)) {
                log_stderr("[DEBUG] Plugin " + plugin->name + " is already disabled");
                continue;
            }
            target = source + std::string(kDisabledSuffix);
        }
        // An id given twice is one move, not a second one that would find its source gone.
        if (planned_sources.contains(source)) {
            log_stderr("[DEBUG] Plugin " + plugin->name + " is already being moved in this call, skipping");
            continue;
        }
        // Checked before anything runs: a move onto an existing name would replace it or nest
        // inside it, so the whole call is refused while nothing has moved yet.
        // A name that cannot be made (too long) gets the system's answer.
        const std::string refused =
            "Cannot " + std::string(enabled ? "enable" : "disable") + " plugin " + plugin->name + ": ";
        auto taken = something_at(target, Links::not_followed);
        if (!taken) return std::unexpected(refused + os_error_text(taken.error()));
        if (*taken || planned_targets.contains(target)) {
            return std::unexpected(refused + target + " already exists");
        }
        PlannedMove move{id, source, target, move_command(source, target), is_system_location(source)};
        log_stderr("[DEBUG] Created command: " + move.command);
        planned_sources.insert(source);
        planned_targets.insert(target);
        planned.push_back(std::move(move));
    }

    for (PlannedMove& move : planned) {
        if (move.system) continue;
        log_stderr("[DEBUG] Executing normal command: " + move.command);
        auto ran = run_process("sh", {"-c", move.command});
        if (!ran) {
            record_moves(planned, enabled, change);
            return std::unexpected("Failed to execute command: " + ran.error());
        }
        if (!ran->succeeded()) {
            record_moves(planned, enabled, change);
            return std::unexpected("Command failed: " + move.command + " - " + path_to_text(ran->err));
        }
        move.done = true;
    }
    std::vector<std::string> commands;
    for (const PlannedMove& move : planned) {
        if (move.system) commands.push_back(move.command);
    }
    if (!commands.empty()) {
        log_stderr(fmt::format("[DEBUG] Executing {} admin commands in batch", commands.size()));
        auto ran = run_admin_batch(commands);
        for (PlannedMove& move : planned) {
            // What a failed batch did before it stopped is read from the disk, so no row is
            // left naming a bundle that has moved.
            if (move.system) move.done = ran.has_value() || moved_on_disk(move.source, move.target);
        }
        if (!ran) {
            record_moves(planned, enabled, change);
            return std::unexpected(ran.error().text);
        }
    }

    Json updated = record_moves(planned, enabled, change);
    log_stderr(fmt::format("[DEBUG] Bulk toggle completed successfully. Updated {} plugins", updated.size()));
    return updated;
}

}  // namespace vosterly
