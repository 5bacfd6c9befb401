#include "file_operations/bin.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <filesystem>
#include <fmt/format.h>
#include <vector>

#include "database/bin_folder_rule.hpp"
#include "database/connection.hpp"
#include "database/settings.hpp"
#include "database/sqlite_statement.hpp"
#include "database/timestamp.hpp"
#include "file_operations/path_checks.hpp"
#include "file_operations/shell_command.hpp"
#include "platform/clocks.hpp"
#include "platform/descriptor.hpp"
#include "platform/diagnostics.hpp"
#include "platform/directory_walk.hpp"
#include "platform/home_folder.hpp"
#include "platform/no_replace_rename.hpp"
#include "platform/opened_path.hpp"
#include "platform/process.hpp"
#include "platform/something_at.hpp"
#include "platform/tree_removal.hpp"
#include "plugin_scanner/bundle_reader.hpp"
#include "text/path_text.hpp"
#include "text/utf8.hpp"

namespace vosterly {
namespace {

std::string utc_stamp() {
    const std::time_t now = std::chrono::system_clock::to_time_t(wall_now());
    std::tm parts{};
    ::gmtime_r(&now, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d_%H%M%S", &parts);
    return text;
}

// One folder's entries, "." and ".." left out, with the two failures told apart.
class FolderListing {
public:
    explicit FolderListing(const std::string& folder) : dir_(::opendir(folder.c_str())), error_(errno) {}
    // The folder open at `folder`, which stays open for the caller.
    explicit FolderListing(int folder) : dir_(nullptr), error_(0) {
        const int listed = ::dup(folder);
        if (listed >= 0) dir_ = ::fdopendir(listed);
        if (dir_ == nullptr) {
            error_ = errno;
            if (listed >= 0) ::close(listed);
        }
    }
    ~FolderListing() {
        if (dir_) ::closedir(dir_);
    }
    FolderListing(const FolderListing&) = delete;
    FolderListing& operator=(const FolderListing&) = delete;

    bool opened() const { return dir_ != nullptr; }
    int open_error() const { return error_; }

    // The next name, nothing at the end; the error is readdir's.
    std::expected<std::optional<std::string>, int> next() {
        while (true) {
            errno = 0;
            const dirent* entry = ::readdir(dir_);
            if (entry == nullptr) {
                if (errno != 0) return std::unexpected(errno);
                return std::optional<std::string>();
            }
            const std::string_view name = entry->d_name;
            if (name == "." || name == "..") continue;
            return std::optional<std::string>(std::string(name));
        }
    }

private:
    DIR* dir_;
    int error_;
};

}  // namespace

std::string bin_entry_file_name(const std::string& path) {
    const auto name = file_name(path);
    if (!name || !is_valid_utf8(*name)) return "unknown";
    return std::string(*name);
}

std::string shortened_entry_name(const std::string& name, std::size_t room) {
    if (name.size() <= room) return name;
    // The extension says what the entry is, so it is kept; a ".disabled" keeps the bundle's
    // own extension before it too. A "extension" taking most of the room is only part of a
    // long name with a dot in it, and is cut like the rest.
    std::string tail(file_extension(name).value_or(""));
    if (!tail.empty()) tail = "." + tail;
    if (tail == ".disabled") {
        const std::string_view rest = std::string_view(name).substr(0, name.size() - tail.size());
        if (auto bundle = file_extension(rest)) tail = "." + std::string(*bundle) + tail;
    }
    if (tail.size() > room / 2) tail.clear();
    std::size_t cut = room - tail.size();
    // Never inside a character: a UTF-8 continuation byte (10xxxxxx) at the cut belongs to the
    // character before it.
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    return name.substr(0, cut) + tail;
}

std::string BinNames::destination_for(const std::string& path) {
    const std::string stamp = utc_stamp();
    const std::string name = bin_entry_file_name(path);
    const auto candidate = [&](const std::string& prefix) {
        return folder_ + "/" + prefix + shortened_entry_name(name, kMaxEntryNameBytes - prefix.size());
    };
    std::string destination = candidate(stamp + "_");
    const auto taken = [](const std::string& candidate) {
        return something_at(candidate, Links::not_followed).value_or(false);
    };
    for (int n = 2; taken(destination) || chosen_.contains(destination); ++n) {
        destination = candidate(fmt::format("{}_{}_", stamp, n));
    }
    chosen_.insert(destination);
    return destination;
}

namespace {

// An entry of another volume than the bin's, brought there as `mv` does it: copied (links as
// links), then removed. A copy that fails part-way is removed again and the original stays.
std::expected<void, std::string> copy_into_bin(const std::string& path, const std::string& destination) {
    auto ran = run_process("sh", {"-c", copy_then_remove_command(path, destination)});
    if (!ran) return std::unexpected(ran.error());
    if (!ran->succeeded()) return std::unexpected(path_to_text(ran->err));
    return {};
}

// The rename into the bin both kinds of move end in; `source` is the path as the system will
// move it, resolved, to tell whether the bin lies inside it. `across_volumes`: an entry on
// another volume is copied over instead of refused.
std::expected<std::string, std::string> rename_into_bin(const std::string& path, const std::string& bin,
                                                        const std::string& source, bool across_volumes = false) {
    const std::string failure = "Failed to move " + path + " to bin: ";
    if (is_within(resolved_path(bin), source)) {
        return std::unexpected(failure + "the bin folder " + bin + " lies inside it");
    }
    BinNames names(bin);
    while (true) {
        const std::string destination = names.destination_for(path);
        auto moved = rename_no_replace(path, destination);
        if (moved) {
            log_stderr("[DEBUG] Moved " + path + " to bin: " + destination);
            return destination;
        }
        if (moved.error() == EXDEV && across_volumes) {
            if (auto copied = copy_into_bin(path, destination); !copied) return std::unexpected(failure + copied.error());
            log_stderr("[DEBUG] Moved " + path + " to bin: " + destination);
            return destination;
        }
        // Taken between choosing and moving: choose again.
        if (moved.error() != EEXIST) return std::unexpected(failure + os_error_text(moved.error()));
    }
}

}  // namespace

std::expected<std::string, std::string> move_to_bin(const std::string& path) {
    auto bin = get_bin_path();
    if (!bin) return std::unexpected(bin.error());
    if (!something_at(path, Links::followed).value_or(false))
        return std::unexpected(std::string("Path does not exist"));
    return rename_into_bin(path, *bin, resolved_path(path));
}

std::expected<std::string, std::string> move_entry_to_bin(const std::string& path) {
    auto bin = get_bin_path();
    if (!bin) return std::unexpected(bin.error());
    if (!something_at(path, Links::not_followed).value_or(true))
        return std::unexpected(std::string("Path does not exist"));
    return rename_into_bin(path, *bin, resolved_entry_path(path), true);
}

std::string bin_move_command(const std::string& source, const std::string& destination) {
    struct stat source_status, bin_status;
    const auto bin = parent_path(destination);
    const bool same_volume = bin && ::lstat(source.c_str(), &source_status) == 0 &&
                             ::stat(std::string(*bin).c_str(), &bin_status) == 0 &&
                             source_status.st_dev == bin_status.st_dev;
    return same_volume ? move_command(source, destination) : copy_then_remove_command(source, destination);
}

std::expected<int, std::string> mark_plugin_deleted(const std::string& plugin_id) {
    auto db = lock_database();
    if (!db) return std::unexpected(db.error());
    const std::string now = db_timestamp_now();
    return execute(db->handle(), "UPDATE plugins SET deleted_at = ?1 WHERE id = ?2", {now, plugin_id});
}

CommandResult get_bin_stats_command() {
    auto bin = get_bin_path();
    if (!bin) return std::unexpected(bin.error());
    if (!something_at(*bin, Links::followed).value_or(false)) return Json::array({0, 0});
    FolderListing listing(*bin);
    if (!listing.opened()) return std::unexpected("Failed to read bin directory: " + os_error_text(listing.open_error()));
    uint64_t count = 0;
    uint64_t total = 0;
    while (true) {
        auto name = listing.next();
        if (!name) return std::unexpected("Failed to read directory entry: " + os_error_text(name.error()));
        if (!*name) break;
        ++count;
        const std::string entry = join_path(*bin, **name);
        struct stat st;
        if (::stat(entry.c_str(), &st) != 0) continue;
        if (S_ISREG(st.st_mode)) {
            total += static_cast<uint64_t>(st.st_size);
        } else if (S_ISDIR(st.st_mode)) {
            total += bundle_size(entry).value_or(0);
        }
    }
    return Json::array({count, total});
}

CommandResult empty_bin_command() {
    // A value stored before such folders were refused is refused here, before anything goes
    // or is made.
    auto stored = bin_path_text();
    if (!stored) return std::unexpected(stored.error());
    if (auto refused = bin_folder_refusal(*stored)) return std::unexpected("Failed to empty bin: " + *refused);
    auto bin = get_bin_path();
    if (!bin) return std::unexpected(bin.error());
    // The bin is opened once and emptied through that descriptor alone: had its name been
    // exchanged meanwhile for a link to another folder (or the folder moved away), removing
    // entries by "bin/name" would remove that folder's entries instead. A link in the bin's own
    // place is not followed, for the same reason: whatever it leads to is not the bin checked.
    Descriptor folder(::open(bin->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder.is_open()) {
        if (errno == ENOENT) return Json(0);
        return std::unexpected("Failed to read bin directory: " + os_error_text(errno));
    }
    // The folder opened is the one the rule is asked about, wherever its name now leads.
    if (auto opened = opened_path(folder.get())) {
        if (auto refused = bin_folder_refusal(*opened)) return std::unexpected("Failed to empty bin: " + *refused);
    }
    struct stat bin_status;
    if (::fstat(folder.get(), &bin_status) != 0) return Json(0);
    FolderListing listing(folder.get());
    if (!listing.opened()) return std::unexpected("Failed to read bin directory: " + os_error_text(listing.open_error()));
    uint64_t removed = 0;
    while (true) {
        auto name = listing.next();
        if (!name) return std::unexpected("Failed to read directory entry: " + os_error_text(name.error()));
        if (!*name) break;
        const std::string entry = join_path(*bin, **name);
        struct stat st;
        if (::fstatat(folder.get(), (*name)->c_str(), &st, 0) == 0 && S_ISDIR(st.st_mode)) {
            // Links go as links, the entry itself included, so nothing a link points at outside
            // the bin is touched; and another volume mounted inside the bin is not the bin's.
            auto gone = remove_tree_at(folder.get(), **name, entry, bin_status.st_dev);
            if (!gone) return std::unexpected("Failed to remove directory " + entry + ": " + os_error_text(gone.error().error));
            if (!gone->empty()) {
                std::string mounts;
                for (const std::string& mount : *gone) mounts += (mounts.empty() ? "" : ", ") + mount;
                log_stderr("[DEBUG] Left " + entry + " in the bin: another volume is mounted at " + mounts);
                continue;
            }
        } else if (::unlinkat(folder.get(), (*name)->c_str(), 0) != 0) {
            return std::unexpected("Failed to remove file " + entry + ": " + os_error_text(errno));
        }
        ++removed;
    }
    log_stderr(fmt::format("[DEBUG] Emptied bin: deleted {} items, preserved folder structure", removed));
    return Json(removed);
}

CommandResult move_bin_command(const std::string& new_path) {
    auto expanded = home_expanded(new_path);
    if (!expanded) return std::unexpected(expanded.error());
    if (auto refused = bin_folder_refusal(new_path)) return std::unexpected("Failed to move bin: " + *refused);
    const std::string& target = *expanded;
    const Json answer = "Bin moved to " + new_path;
    // A bin stored before such folders were refused (the home folder, a plug-in folder) holds
    // the user's own files, not what was binned: none of them is moved, nor is it made. The new
    // folder is made, so that the caller can store it and leave the old one behind.
    auto stored = bin_path_text();
    if (!stored) return std::unexpected(stored.error());
    if (auto refused = bin_folder_refusal(*stored)) {
        std::error_code error;
        std::filesystem::create_directories(target, error);
        if (error) return std::unexpected("Failed to create new bin directory: " + os_error_text(error.value()));
        log_stderr("[DEBUG] Left the old bin's folder as it is: " + *refused);
        return answer;
    }
    auto old_bin = get_bin_path();
    if (!old_bin) return std::unexpected(old_bin.error());
    if (target == *old_bin) return answer;
    // The system would make, and move every entry into, the folder named by the part before it.
    if (holds_nul(target)) return std::unexpected("Failed to create new bin directory: " + os_error_text(EINVAL));

    auto create_target = [&]() -> std::expected<void, std::string> {
        std::error_code error;
        std::filesystem::create_directories(target, error);
        if (error) return std::unexpected("Failed to create new bin directory: " + os_error_text(error.value()));
        return {};
    };
    struct stat old_status;
    if (::stat(old_bin->c_str(), &old_status) != 0) {
        if (auto created = create_target(); !created) return std::unexpected(created.error());
        return answer;
    }
    // A new folder inside the current bin lies inside one of the entries to move, which the
    // system refuses to move into itself: refused with the system's answer for that entry
    // before anything is made or moved, so the bin is never left split. (Below a file there is
    // no folder to make, and making it fails as it would anyway.)
    const std::string old_resolved = resolved_path(*old_bin);
    const std::string new_resolved = resolved_path(target);
    if (new_resolved != old_resolved && is_within(new_resolved, old_resolved)) {
        const std::string below = new_resolved.substr(old_resolved.ends_with("/") ? old_resolved.size()
                                                                                  : old_resolved.size() + 1);
        const std::string entry = below.substr(0, below.find('/'));
        struct stat entry_status;
        if (::stat(join_path(*old_bin, entry).c_str(), &entry_status) != 0 || S_ISDIR(entry_status.st_mode)) {
            return std::unexpected("Failed to move " + join_path(*old_bin, entry) + " to " + join_path(target, entry) +
                                   ": " + os_error_text(EINVAL));
        }
    }
    if (auto created = create_target(); !created) return std::unexpected(created.error());
    // The same folder under another text (a trailing "/", a link): every entry is already in
    // its place, and the folder is not removed, being the new bin as well.
    struct stat new_status;
    const bool same_folder = ::stat(target.c_str(), &new_status) == 0 && new_status.st_dev == old_status.st_dev &&
                             new_status.st_ino == old_status.st_ino;

    // Every entry is looked at before the first one moves: a name that cannot be moved stops
    // the command while the bin is still whole.
    std::vector<std::string> names;
    {
        FolderListing listing(*old_bin);
        if (!listing.opened()) {
            return std::unexpected("Failed to read current bin directory: " + os_error_text(listing.open_error()));
        }
        while (true) {
            auto name = listing.next();
            if (!name) return std::unexpected("Failed to read directory entry: " + os_error_text(name.error()));
            if (!*name) break;
            if (!is_valid_utf8(**name)) return std::unexpected(std::string("Invalid filename"));
            const std::string to = join_path(target, **name);
            if (!same_folder && something_at(to, Links::not_followed).value_or(true)) {
                return std::unexpected("Failed to move " + join_path(*old_bin, **name) + " to " + to + ": " +
                                       os_error_text(EEXIST));
            }
            names.push_back(std::move(**name));
        }
    }
    uint64_t moved = 0;
    for (const std::string& name : names) {
        if (!same_folder) {
            const std::string from = join_path(*old_bin, name);
            const std::string to = join_path(target, name);
            if (auto renamed = rename_no_replace(from, to); !renamed) {
                return std::unexpected("Failed to move " + from + " to " + to + ": " + os_error_text(renamed.error()));
            }
        }
        ++moved;
    }
    if (!same_folder) {
        FolderListing again(*old_bin);
        if (!again.opened()) {
            return std::unexpected("Failed to read current bin directory: " + os_error_text(again.open_error()));
        }
        auto first = again.next();
        if (!first) return std::unexpected("Failed to read directory entry: " + os_error_text(first.error()));
        if (!*first && ::rmdir(old_bin->c_str()) != 0) {
            return std::unexpected("Failed to remove old bin directory: " + os_error_text(errno));
        }
    }
    log_stderr(fmt::format("[DEBUG] Moved bin from {} to {} ({} items)", *old_bin, target, moved));
    return answer;
}

}  // namespace vosterly
