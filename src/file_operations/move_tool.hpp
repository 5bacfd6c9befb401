#pragma once
// The tools a plain move of a plug-in runs (`cp`, `rm`) and how each failed: a move turns to
// the administrator prompt only where the system refused a tool permission.
#include <expected>
#include <string>
#include <vector>

namespace vosterly {

// Why a move's tool did not do its job: the kind the move acts on, and the text the user reads
// (the system's cause when the tool could not start, else the tool's standard error).
struct MoveToolFailure {
    enum class Kind {
        not_started,         // the tool could not be started: it did nothing
        permission_refused,  // the system refused the tool permission: the administrator may do it
        failed,              // any other failure of the tool
    };
    Kind kind = Kind::failed;
    std::string text;
};

// Runs the tool with the arguments to its end.
std::expected<void, MoveToolFailure> run_move_tool(const std::string& tool, const std::vector<std::string>& arguments);

}  // namespace vosterly
