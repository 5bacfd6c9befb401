#include "file_operations/bin.hpp"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <filesystem>
#include <fmt/format.h>
#include <vector>

#include "database/connection.hpp"
#include "database/home_folder.hpp"
#include "database/settings.hpp"
#include "database/sqlite_statement.hpp"
#include "database/timestamp.hpp"
#include "file_operations/path_checks.hpp"
#include "platform/clocks.hpp"
#include "platform/diagnostics.hpp"
#include "platform/no_replace_rename.hpp"
#include "platform/process.hpp"
#include "plugin_scanner/bundle_reader.hpp"
#include "plugin_scanner/path_text.hpp"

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

std::string BinNames::destination_for(const std::string& path) {
    const std::string stamp = utc_stamp();
    const std::string name = bin_entry_file_name(path);
    std::string destination = folder_ + "/" + stamp + "_" + name;
    for (int n = 2; something_at(destination) || chosen_.contains(destination); ++n) {
        destination = fmt::format("{}/{}_{}_{}", folder_, stamp, n, name);
    }
    chosen_.insert(destination);
    return destination;
}

std::expected<std::string, std::string> move_to_bin(const std::string& path) {
    auto bin = get_bin_path();
    if (!bin) return std::unexpected(bin.error());
    if (!status_readable(path)) return std::unexpected(std::string("Path does not exist"));
    const std::string failure = "Failed to move " + path + " to bin: ";
    if (is_within(resolved_path(*bin), resolved_path(path))) {
        return std::unexpected(failure + "the bin folder " + *bin + " lies inside it");
    }

    BinNames names(*bin);
    while (true) {
        const std::string destination = names.destination_for(path);
        auto moved = rename_no_replace(path, destination);
        if (moved) {
            log_stderr("[DEBUG] Moved " + path + " to bin: " + destination);
            return destination;
        }
        // Taken between choosing and moving: choose again.
        if (moved.error() != EEXIST) return std::unexpected(failure + os_error_text(moved.error()));
    }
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
    if (!status_readable(*bin)) return Json::array({0, 0});
    FolderListing listing(*bin);
    if (!listing.opened()) return std::unexpected("Failed to read bin directory: " + os_error_text(listing.open_error()));
    uint64_t count = 0;
    uint64_t total = 0;
    while (true) {
        auto name = listing.next();
        if (!name) return std::unexpected("Failed to read directory entry: " + os_error_text(name.error()));
        if (!*name) break;
        ++count;
        const std::string entry = *bin + "/" + **name;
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
    auto bin = get_bin_path();
    if (!bin) return std::unexpected(bin.error());
    if (!status_readable(*bin)) return Json(0);
    FolderListing listing(*bin);
    if (!listing.opened()) return std::unexpected("Failed to read bin directory: " + os_error_text(listing.open_error()));
    uint64_t removed = 0;
    while (true) {
        auto name = listing.next();
        if (!name) return std::unexpected("Failed to read directory entry: " + os_error_text(name.error()));
        if (!*name) break;
        const std::string entry = *bin + "/" + **name;
        struct stat st;
        if (::stat(entry.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            // remove_all removes links as links, the entry itself included: nothing a link
            // points at outside the bin is touched.
            std::error_code error;
            std::filesystem::remove_all(entry, error);
            if (error) return std::unexpected("Failed to remove directory " + entry + ": " + os_error_text(error.value()));
        } else if (::unlink(entry.c_str()) != 0) {
            return std::unexpected("Failed to remove file " + entry + ": " + os_error_text(errno));
        }
        ++removed;
    }
    log_stderr(fmt::format("[DEBUG] Emptied bin: deleted {} items, preserved folder structure", removed));
    return Json(removed);
}

CommandResult move_bin_command(const std::string& new_path) {
    auto old_bin = get_bin_path();
    if (!old_bin) return std::unexpected(old_bin.error());
    std::string target = new_path;
    if (target.size() >= 2 && target.starts_with("~/")) {
        auto home = home_folder();
        if (!home) return std::unexpected("Failed to get home directory: " + home.error());
        target = *home + target.substr(1);
    }
    const Json answer = "Bin moved to " + new_path;
    if (target == *old_bin) return answer;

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
    // A new folder inside the current bin would be one of the entries to move, into itself:
    // refused before anything moves, so the bin is never left split.
    const std::string old_resolved = resolved_path(*old_bin);
    const std::string new_resolved = resolved_path(target);
    if (new_resolved != old_resolved && is_within(new_resolved, old_resolved)) {
        return std::unexpected("Failed to move bin: " + target + " lies inside the current bin " + *old_bin);
    }
    if (auto created = create_target(); !created) return std::unexpected(created.error());
    // The same folder under another text (a trailing "/", a link): there is nothing to move.
    struct stat new_status;
    if (::stat(target.c_str(), &new_status) == 0 && new_status.st_dev == old_status.st_dev &&
        new_status.st_ino == old_status.st_ino) {
        return answer;
    }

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
            const std::string to = target + "/" + **name;
            if (something_at(to)) {
                return std::unexpected("Failed to move " + *old_bin + "/" + **name + " to " + to + ": " +
                                       os_error_text(EEXIST));
            }
            names.push_back(std::move(**name));
        }
    }
    uint64_t moved = 0;
    for (const std::string& name : names) {
        const std::string from = *old_bin + "/" + name;
        const std::string to = target + "/" + name;
        if (auto renamed = rename_no_replace(from, to); !renamed) {
            return std::unexpected("Failed to move " + from + " to " + to + ": " + os_error_text(renamed.error()));
        }
        ++moved;
    }
    FolderListing again(*old_bin);
    if (!again.opened()) {
        return std::unexpected("Failed to read current bin directory: " + os_error_text(again.open_error()));
    }
    auto first = again.next();
    if (!first) return std::unexpected("Failed to read directory entry: " + os_error_text(first.error()));
    if (!*first && ::rmdir(old_bin->c_str()) != 0) {
        return std::unexpected("Failed to remove old bin directory: " + os_error_text(errno));
    }
    log_stderr(fmt::format("[DEBUG] Moved bin from {} to {} ({} items)", *old_bin, target, moved));
    return answer;
}

}  // namespace vosterly
