#include "file_operations/copy_move.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/entry_identity.hpp"
#include "platform/fresh_entry.hpp"
#include "platform/no_replace_rename.hpp"
#include "platform/process.hpp"
#include "platform/tree_removal.hpp"
#include "plugin_scanner/plugin_folders.hpp"
#include "text/path_text.hpp"

namespace vosterly {
namespace {

using Step = CopyMoveFailure::Step;
using Kind = MoveToolFailure::Kind;

// The prefixes of the hidden names a move takes beside the user's entries.
constexpr const char* kStagedPrefix = "vosterly-copy";
constexpr const char* kAsidePrefix = "vosterly-aside";

std::unexpected<CopyMoveFailure> failed(Step step, std::string text, Kind kind = Kind::failed) {
    return std::unexpected(CopyMoveFailure{step, MoveToolFailure{kind, std::move(text)}, {}});
}

Kind kind_of(int error) { return error == EACCES || error == EPERM ? Kind::permission_refused : Kind::failed; }

std::string folder_of(const std::string& path) {
    const std::string folder(parent_path(path).value_or("."));
    return folder.empty() ? "." : folder;
}

// The staging entry for a copy of what `source` is: a folder the bundle's content is copied
// into, a file its bytes are copied into, or a link made at once as the same link.
std::expected<FreshEntry, int> make_staged(const std::string& folder, const std::string& source,
                                           const struct stat& st) {
    if (S_ISDIR(st.st_mode)) return make_fresh_folder(folder, kStagedPrefix);
    if (!S_ISLNK(st.st_mode)) return make_fresh_file(folder, kStagedPrefix);
    std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 4096) + 1, '\0');
    const ssize_t n = ::readlink(source.c_str(), target.data(), target.size());
    if (n < 0) return std::unexpected(errno);
    target.resize(static_cast<std::size_t>(n));
    return make_fresh_link(folder, kStagedPrefix, target);
}

// Removes what the move made at `path`, only while it is that entry.
void remove_made(const std::string& path, const EntryIdentity& identity) { (void)remove_tree_if_same(path, identity); }

bool still_is(const std::string& path, const EntryIdentity& identity) {
    auto at = identity_at(path);
    return at && *at && **at == identity;
}

}  // namespace

PendingMove planned_batch_move(const std::string& plugin_id, const std::string& source, const std::string& destination) {
    PendingMove move;
    move.plugin_id = plugin_id;
    move.source = source;
    struct stat st;
    if (::lstat(source.c_str(), &st) == 0) move.source_identity = {st.st_dev, st.st_ino};
    move.aside = unused_name(folder_of(source), kAsidePrefix);
    move.staged = unused_name(folder_of(destination), kStagedPrefix);
    move.destination = destination;
    move.source_standard = is_in_standard_folder(source);
    move.destination_standard = is_in_standard_folder(destination);
    return move;
}

bool put_back_aside(const std::string& aside, const std::string& source) {
    return static_cast<bool>(rename_no_replace(aside, source));
}

std::expected<void, CopyMoveFailure> move_by_copy(const std::string& plugin_id, const std::string& source,
                                                  const std::string& destination,
                                                  const std::function<std::expected<void, std::string>()>& follow_row) {
    struct stat st;
    if (::lstat(source.c_str(), &st) != 0) return failed(Step::copying, os_error_text(errno));
    // Made by the move itself, so that nothing of the user's is ever taken for it.
    auto staged = make_staged(folder_of(destination), source, st);
    if (!staged) return failed(Step::copying, os_error_text(staged.error()), kind_of(staged.error()));
    PendingMove move;
    move.plugin_id = plugin_id;
    move.source = source;
    move.source_identity = {st.st_dev, st.st_ino};
    move.aside = unused_name(folder_of(source), kAsidePrefix);
    move.staged = staged->path;
    move.staged_identity = staged->identity;
    move.destination = destination;
    move.source_standard = is_in_standard_folder(source);
    move.destination_standard = is_in_standard_folder(destination);
    auto undo = [&](const std::string& made_at) {
        remove_made(made_at, staged->identity);
        forget_pending_move(destination);
    };
    if (auto recorded = record_pending_move(move); !recorded) {
        remove_made(move.staged, staged->identity);
        return failed(Step::recording, recorded.error());
    }
    if (!S_ISLNK(st.st_mode)) {
        // Into the staging entry: a folder's content ("source/."), a file's bytes.
        const std::string from = S_ISDIR(st.st_mode) ? (source.ends_with('/') ? source + "." : source + "/.") : source;
        if (auto copied = run_move_tool("cp", {"-R", "--", from, move.staged}); !copied) {
            undo(move.staged);
            return std::unexpected(CopyMoveFailure{Step::copying, copied.error(), {}});
        }
        // The staging entry was made private; the copy takes the original's permissions.
        (void)::chmod(move.staged.c_str(), st.st_mode & 07777);
    }
    // The original goes aside first, so that whatever is at its place later is never taken
    // for it, and its removal acts on the entry checked to be it.
    if (auto aside = rename_no_replace(source, move.aside); !aside) {
        undo(move.staged);
        return failed(Step::setting_aside, os_error_text(aside.error()), kind_of(aside.error()));
    }
    if (!still_is(move.aside, move.source_identity)) {
        put_back_aside(move.aside, source);
        undo(move.staged);
        return failed(Step::setting_aside, source + " changed while it was being moved");
    }
    if (auto placed = rename_no_replace(move.staged, destination); !placed) {
        put_back_aside(move.aside, source);
        undo(move.staged);
        return failed(Step::placing, placed.error() == EEXIST ? destination + " already exists"
                                                               : os_error_text(placed.error()));
    }
    if (auto followed = follow_row(); !followed) {
        // The original comes back and the copy goes. It goes back under its staging name first,
        // in one step, so a removal cut short leaves nothing at the destination that looks like
        // a plug-in.
        const bool restaged = static_cast<bool>(rename_no_replace(destination, move.staged));
        put_back_aside(move.aside, source);
        undo(restaged ? move.staged : destination);
        return failed(Step::row, followed.error());
    }
    auto removed = still_is(move.aside, move.source_identity)
                       ? run_move_tool("rm", {"-rf", "--", move.aside})
                       : std::expected<void, MoveToolFailure>(std::unexpected(
                             MoveToolFailure{Kind::failed, move.aside + " is no longer the original plugin"}));
    if (!removed) {
        if (removed.error().kind == Kind::permission_refused) {
            // Left written down: the caller removes it as the administrator, or the next start does.
            return std::unexpected(CopyMoveFailure{Step::removing, removed.error(), move.aside});
        }
        // The bundle is then at both places, as a failed removal leaves it; should it not go
        // back, the next start finishes the removal.
        if (put_back_aside(move.aside, source)) forget_pending_move(destination);
        return std::unexpected(CopyMoveFailure{Step::removing, removed.error(), {}});
    }
    forget_pending_move(destination);
    return {};
}

}  // namespace vosterly
