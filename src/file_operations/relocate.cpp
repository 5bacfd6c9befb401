#include "file_operations/relocate.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fmt/format.h>
#include <optional>
#include <set>

#include "database/pending_moves.hpp"
#include "database/row_place.hpp"
#include "file_operations/admin_commands.hpp"
#include "file_operations/bin.hpp"
#include "file_operations/copy_move.hpp"
#include "file_operations/move_tool.hpp"
#include "file_operations/path_checks.hpp"
#include "file_operations/shell_command.hpp"
#include "file_operations/system_location.hpp"
#include "platform/home_folder.hpp"
#include "platform/no_replace_rename.hpp"
#include "platform/process.hpp"
#include "platform/reveal.hpp"
#include "platform/something_at.hpp"
#include "plugin_scanner/plugin_folders.hpp"
#include "plugin_scanner/scan_cache.hpp"
#include "plugin_scanner/scan_coordination.hpp"
#include "text/path_text.hpp"

namespace vosterly {
namespace {

// The folder joined with the file name: one "/" between them, none added after a "/".
std::string destination_in(const std::string& folder, std::string_view name) {
    return folder.ends_with("/") ? folder + std::string(name) : folder + "/" + std::string(name);
}

// Why moving `path` to `destination` in `folder` must not start, if it must not.
std::optional<std::string> move_refusal(const std::string& path, std::string_view name, const std::string& folder,
                                        const std::string& destination) {
    // The bundle's own name is kept unresolved: a bundle that is a link moves as the link.
    const std::string parent = resolved_path(std::string(parent_path(path).value_or(".")));
    const std::string source = parent == "/" ? "/" + std::string(name) : parent + "/" + std::string(name);
    const std::string into = resolved_path(folder);
    if (into == parent) return path + " is already in " + folder;
    if (is_within(into, source)) return folder + " lies inside " + path;
    if (something_at(destination, Links::not_followed).value_or(true)) return destination + " already exists";
    return std::nullopt;
}

// The text with every run of "/" written once and none at the end (the root stays "/"): the
// form in which the scans name the paths inside a folder, which a moved plug-in's row takes.
std::string without_extra_slashes(const std::string& path) {
    std::string out;
    out.reserve(path.size());
    for (char c : path) {
        if (c == '/' && out.ends_with('/')) continue;
        out.push_back(c);
    }
    while (out.size() > 1 && out.ends_with('/')) out.pop_back();
    return out;
}

// The folder a move or an archive goes into: "~/" stands for the home folder, as for the bin
// and the export folder, and the result must be absolute. A relative text would be taken in
// the program's working folder, where the user never looks for a plug-in. A "." or ".." part is
// refused, as for leftovers: "~/x/../Moved" would make "x" on the way.
std::expected<std::string, std::string> absolute_folder(const std::string& text, const char* kind) {
    auto expanded = home_expanded(text);
    if (!expanded) return std::unexpected(expanded.error());
    if (!expanded->starts_with("/")) {
        return std::unexpected(fmt::format("Invalid {} folder: {} is not an absolute path", kind, text));
    }
    if (has_dot_part(*expanded)) {
        return std::unexpected(fmt::format("Invalid {} folder: {} has a \".\" or \"..\" part", kind, text));
    }
    return expanded;
}

// The deepest of `folder` and the folders above it that something is at, when that is not a
// folder (links followed): nothing can be made inside it.
std::optional<std::string> blocking_non_folder(const std::string& folder) {
    std::string at = folder;
    while (true) {
        struct stat st;
        if (::stat(at.c_str(), &st) == 0) {
            if (S_ISDIR(st.st_mode)) return std::nullopt;
            return at;
        }
        const auto parent = parent_path(at);
        if (!parent || parent->empty() || *parent == at) return std::nullopt;
        at = std::string(*parent);
    }
}

// The cached record of the plug-in, put at `path`.
void cache_place(const std::string& id, const std::string& path) {
    update_cached_plugins({{id, path, !path.ends_with(".disabled"), is_in_standard_folder(path)}});
}

// Puts a moved bundle back where it was, in one rename on its volume, else as a copy and then
// the removal of the moved one (the copy removed again should it fail part-way), through the
// administrator prompt where either place is a system location.
std::expected<void, std::string> move_back(const std::string& destination, const std::string& source) {
    const std::string command = bin_move_command(destination, source);
    if (is_system_location(source) || is_system_location(destination)) {
        if (auto ran = run_admin_command(command); !ran) return std::unexpected(ran.error().text);
        return {};
    }
    auto ran = run_process("sh", {"-c", command});
    if (!ran) return std::unexpected(ran.error());
    if (!ran->succeeded()) return std::unexpected(path_to_text(ran->err));
    return {};
}

// The row and the cached record of a plug-in whose bundle is now at `destination`: the same
// id and everything stored on it, the new path. Told to the scans under way too. A row that
// cannot follow (the database locked by another program past its wait, a full disk) would
// leave the row naming where nothing is, and the next scan would mark it gone and list the
// bundle afresh without its note, tags and licence: so the bundle goes back where it was, and
// the command fails saying so.
std::expected<void, std::string> follow_move(BundleChange& change, const std::string& id, const std::string& source,
                                             const std::string& destination) {
    change.touched(source);
    change.touched(destination);
    const bool standard = is_in_standard_folder(destination);
    cache_place(id, destination);
    auto moved = move_plugin_row(RowPlace{id, destination, std::nullopt, standard});
    if (moved) return {};
    const std::string failure = "Failed to update database state: " + moved.error();
    if (auto back = move_back(destination, source); !back) {
        return std::unexpected(fmt::format("{}; moving the plugin back to {} failed too, so it is at {}: {}", failure,
                                           source, destination, back.error()));
    }
    cache_place(id, source);
    return std::unexpected(fmt::format("{}; the plugin was moved back to {}", failure, source));
}

bool permission_refused(int error) { return error == EACCES || error == EPERM; }

// Whether the entry at `path` (itself, not what a link points at) lies on the volume of the
// folder: then a rename moves it.
bool on_one_volume(const std::string& path, const std::string& folder) {
    struct stat entry, into;
    return ::lstat(path.c_str(), &entry) == 0 && ::stat(folder.c_str(), &into) == 0 && entry.st_dev == into.st_dev;
}

// The row and the cached record of a plug-in whose copy is now in place at `destination`,
// while the original is still at `source`: a row that cannot follow leaves the plug-in where
// it was (the copy is removed again), and the cache lists it there.
std::expected<void, std::string> row_follows_copy(BundleChange& change, const std::string& id,
                                                  const std::string& source, const std::string& destination) {
    change.touched(source);
    change.touched(destination);
    cache_place(id, destination);
    auto moved = move_plugin_row(RowPlace{id, destination, std::nullopt, is_in_standard_folder(destination)});
    if (moved) return {};
    cache_place(id, source);
    return std::unexpected(moved.error());
}

// The answer when such a row could not follow.
std::string copy_row_failure(const std::string& cause, const std::string& source) {
    return fmt::format("Failed to update database state: {}; the plugin was moved back to {}", cause, source);
}

}  // namespace

CommandResult move_plugin(const std::string& plugin_id, const std::string& destination_text) {
    auto list = get_or_scan_plugins();
    if (!list) return std::unexpected(list.error());
    const Plugin* plugin = first_plugin_with_id(*list, plugin_id);
    if (!plugin) return std::unexpected("Plugin not found: " + plugin_id);
    const auto name = file_name(plugin->path);
    if (!name) return std::unexpected(std::string("Invalid plugin path"));
    const std::string& path = plugin->path;
    // Copying what is not there fails only after the destination folder was made.
    if (auto missing = plugin_missing(path)) return std::unexpected(*missing);
    auto expanded = absolute_folder(destination_text, "destination");
    if (!expanded) return std::unexpected(expanded.error());
    const std::string& destination_folder = *expanded;
    // The system would make, and copy into, the folder named by the part before it.
    if (holds_nul(destination_folder)) {
        return std::unexpected("Failed to create destination directory: " + os_error_text(EINVAL));
    }
    if (auto file = blocking_non_folder(destination_folder)) {
        return std::unexpected("Failed to create destination directory: " + *file + " is not a folder");
    }
    const std::string destination = destination_in(without_extra_slashes(destination_folder), *name);
    // Refused as the copy it would otherwise be (into its own folder, into itself) or the copy
    // that must not be made (onto a name that is taken, where `cp -R` would nest it).
    if (auto refusal = move_refusal(path, *name, destination_folder, destination)) {
        return std::unexpected("Failed to copy plugin: " + *refusal);
    }

    // From the copy to the row written: a scan storing meanwhile would otherwise store the
    // bundle where it was. The row then follows the bundle, with its id and all it holds.
    BundleChange change;
    // The whole move as one administrator batch, written down first: its shell goes on should
    // the program be killed meanwhile, and the next start then settles what it finds. The copy
    // is refused, as every move here is, when something has appeared at the destination.
    auto as_admin = [&]() -> CommandResult {
        const PendingMove move = planned_batch_move(plugin_id, path, destination);
        if (auto recorded = record_pending_move(move); !recorded) {
            return std::unexpected("Failed to update database state: " + recorded.error());
        }
        change.touched(path);
        change.touched(destination);
        if (auto ran = run_admin_command(
                staged_move_command(destination_folder, path, move.staged, move.aside, destination));
            !ran) {
            // How far the batch got before it failed is read from the disk.
            if (settle_pending_move(destination) == MoveSettled::finished) cache_place(plugin_id, destination);
            return std::unexpected(ran.error().text);
        }
        if (auto followed = follow_move(change, plugin_id, path, destination); !followed) {
            return std::unexpected(followed.error());
        }
        forget_pending_move(destination);
        return Json(nullptr);
    };
    if (is_system_location(path) || is_system_location(destination_folder)) return as_admin();

    if (!something_at(destination_folder, Links::followed).value_or(false)) {
        std::error_code error;
        std::filesystem::create_directories(destination_folder, error);
        if (error && permission_refused(error.value())) return as_admin();
        if (error) return std::unexpected("Failed to create destination directory: " + os_error_text(error.value()));
    }

    // The copy is made under a staging name, the original put aside, the copy renamed into place
    // whole, the row follows, and only then does the original go: a kill at any moment leaves
    // one whole bundle, and the next opening of the library settles what it finds written down.
    using Kind = MoveToolFailure::Kind;
    using Step = CopyMoveFailure::Step;
    auto by_copy = move_by_copy(plugin_id, path, destination,
                                [&] { return row_follows_copy(change, plugin_id, path, destination); });
    if (by_copy) return Json(nullptr);
    const CopyMoveFailure& failure = by_copy.error();
    switch (failure.step) {
        case Step::recording:
            return std::unexpected("Failed to update database state: " + failure.tool.text);
        case Step::row:
            return std::unexpected(copy_row_failure(failure.tool.text, path));
        case Step::copying:
            if (failure.tool.kind == Kind::permission_refused) return as_admin();
            return std::unexpected("Failed to copy plugin: " + failure.tool.text);
        case Step::setting_aside:
            if (failure.tool.kind == Kind::permission_refused) return as_admin();
            return std::unexpected("Failed to remove original plugin: " + failure.tool.text);
        case Step::placing:
            return std::unexpected("Failed to copy plugin: " + failure.tool.text);
        case Step::removing:
            // The copy is in place and the row follows it: only the removal of the original, put
            // aside, needs the administrator.
            if (!failure.aside.empty()) {
                if (auto ran = run_admin_command("rm -rf -- " + shell_quote(failure.aside)); !ran) {
                    if (put_back_aside(failure.aside, path)) forget_pending_move(destination);
                    return std::unexpected(ran.error().text);
                }
                forget_pending_move(destination);
                return Json(nullptr);
            }
            return std::unexpected("Failed to remove original plugin: " + failure.tool.text);
    }
    return Json(nullptr);
}

CommandResult archive_plugins(const std::vector<std::string>& plugin_ids, const std::string& archive_text) {
    auto list = get_or_scan_plugins();
    if (!list) return std::unexpected(list.error());
    auto expanded = absolute_folder(archive_text, "archive");
    if (!expanded) return std::unexpected(expanded.error());
    const std::string& archive_folder = *expanded;

    // The system would make, and move into, the folder named by the part before it.
    if (holds_nul(archive_folder)) {
        return std::unexpected("Failed to create archive directory: " + os_error_text(EINVAL));
    }

    // Every move is planned and checked before the first runs, so a refusal leaves the
    // selection whole, and two plug-ins of one file name never land one inside the other.
    // An archive folder inside a bundle is refused before it is made: made, it would already
    // have changed that bundle.
    struct Move {
        std::string id, source, destination;
    };
    std::vector<Move> moves;
    std::set<std::string> sources;
    for (const std::string& id : plugin_ids) {
        const Plugin* plugin = first_plugin_with_id(*list, id);
        if (!plugin || sources.contains(plugin->path)) continue;
        const auto name = file_name(plugin->path);
        if (!name) return std::unexpected(std::string("Invalid plugin path"));
        if (auto missing = plugin_missing(plugin->path)) return std::unexpected(*missing);
        Move move{id, plugin->path, destination_in(without_extra_slashes(archive_folder), *name)};
        if (is_within(resolved_path(archive_folder), resolved_path(move.source))) {  // into itself
            return std::unexpected("Failed to archive plugin: " + archive_folder + " lies inside " + move.source);
        }
        sources.insert(move.source);
        moves.push_back(std::move(move));
    }
    if (auto file = blocking_non_folder(archive_folder)) {
        return std::unexpected("Failed to create archive directory: " + *file + " is not a folder");
    }
    std::error_code error;
    std::filesystem::create_directories(archive_folder, error);
    if (error) return std::unexpected("Failed to create archive directory: " + os_error_text(error.value()));
    std::set<std::string> destinations;
    for (const Move& move : moves) {
        if (something_at(move.destination, Links::not_followed).value_or(true) ||
            destinations.contains(move.destination)) {
            return std::unexpected("Failed to archive plugin: " + move.destination + " already exists");
        }
        destinations.insert(move.destination);
    }
    // Each archived plug-in's row follows it as soon as it has moved. Within a volume a move is
    // one rename; across volumes it is a copy and then the removal of the original, as `mv`
    // does it, but made whole under a staging name first and written down beforehand, so that
    // neither a copy that fails part-way (a full volume) nor a kill at any moment leaves a
    // part-made copy looking like an archived plug-in, or the bundle in two places.
    BundleChange change;
    for (const Move& move : moves) {
        if (on_one_volume(move.source, archive_folder)) {
            if (auto renamed = rename_no_replace(move.source, move.destination); !renamed) {
                return std::unexpected("Failed to archive plugin: " + os_error_text(renamed.error()));
            }
            if (auto followed = follow_move(change, move.id, move.source, move.destination); !followed) {
                return std::unexpected(followed.error());
            }
            continue;
        }
        auto by_copy = move_by_copy(move.id, move.source, move.destination,
                                    [&] { return row_follows_copy(change, move.id, move.source, move.destination); });
        if (by_copy) continue;
        const CopyMoveFailure& failure = by_copy.error();
        using Step = CopyMoveFailure::Step;
        if (failure.step == Step::recording) {
            return std::unexpected("Failed to update database state: " + failure.tool.text);
        }
        if (failure.step == Step::row) return std::unexpected(copy_row_failure(failure.tool.text, move.source));
        // An archive has no administrator: an original whose removal was refused goes back.
        if (!failure.aside.empty() && put_back_aside(failure.aside, move.source)) forget_pending_move(move.destination);
        return std::unexpected("Failed to archive plugin: " + failure.tool.text);
    }
    return Json(nullptr);
}

CommandResult reveal_in_finder(const std::string& path) {
    if (auto started = start_reveal(path); !started) {
        return std::unexpected("Failed to reveal in Finder: " + started.error());
    }
    return Json(nullptr);
}

}  // namespace vosterly
