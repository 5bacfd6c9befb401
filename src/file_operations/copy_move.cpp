#include "file_operations/copy_move.hpp"

#include <cerrno>

#include "database/pending_moves.hpp"
#include "platform/no_replace_rename.hpp"
#include "platform/process.hpp"
#include "platform/something_at.hpp"

namespace vosterly {
namespace {

using Step = CopyMoveFailure::Step;

std::unexpected<CopyMoveFailure> failed(Step step, std::string text,
                                        MoveToolFailure::Kind kind = MoveToolFailure::Kind::failed) {
    return std::unexpected(CopyMoveFailure{step, MoveToolFailure{kind, std::move(text)}});
}

// Removes what is at `path`, if anything.
void remove_quietly(const std::string& path) {
    if (something_at(path, Links::not_followed).value_or(true)) (void)run_process("rm", {"-rf", "--", path});
}

}  // namespace

std::expected<void, CopyMoveFailure> move_by_copy(const std::string& plugin_id, const std::string& source,
                                                  const std::string& destination,
                                                  const std::function<std::expected<void, std::string>()>& follow_row) {
    const PendingMove move{plugin_id, source, staged_copy_path(destination), destination};
    if (auto recorded = record_pending_move(move); !recorded) return failed(Step::recording, recorded.error());
    // Whatever an earlier attempt left under the staging name is a part-made copy: `cp -R`
    // would put this one inside it.
    remove_quietly(move.staged);
    if (auto copied = run_move_tool("cp", {"-R", "--", source, move.staged}); !copied) {
        remove_quietly(move.staged);
        forget_pending_move(destination);
        return std::unexpected(CopyMoveFailure{Step::copying, copied.error()});
    }
    if (auto placed = rename_no_replace(move.staged, destination); !placed) {
        remove_quietly(move.staged);
        forget_pending_move(destination);
        return failed(Step::placing, placed.error() == EEXIST ? destination + " already exists"
                                                               : os_error_text(placed.error()));
    }
    if (auto followed = follow_row(); !followed) {
        // The original never left: the copy goes, and the plug-in is where its row says. It
        // goes back under its staging name first, in one step, so a removal cut short leaves
        // nothing at the destination that looks like a plug-in.
        if (rename_no_replace(destination, move.staged)) {
            remove_quietly(move.staged);
        } else {
            remove_quietly(destination);
        }
        forget_pending_move(destination);
        return failed(Step::row, followed.error());
    }
    auto removed = run_move_tool("rm", {"-rf", "--", source});
    forget_pending_move(destination);
    if (!removed) return std::unexpected(CopyMoveFailure{Step::removing, removed.error()});
    return {};
}

}  // namespace vosterly
