#include "file_operations/move_tool.hpp"

#include "platform/process.hpp"
#include "text/path_text.hpp"

namespace vosterly {

std::expected<void, MoveToolFailure> run_move_tool(const std::string& tool, const std::vector<std::string>& arguments) {
    auto ran = run_process(tool, arguments);
    if (!ran) return std::unexpected(MoveToolFailure{MoveToolFailure::Kind::not_started, ran.error()});
    if (ran->succeeded()) return {};
    // `cp` and `rm` end with the same status whatever went wrong and say why only on standard
    // error, in the system's words for the refusal: those words are read here, once, into the
    // failure's kind.
    std::string error = path_to_text(ran->err);
    const auto kind = error.find("Permission denied") != std::string::npos ? MoveToolFailure::Kind::permission_refused
                                                                          : MoveToolFailure::Kind::failed;
    return std::unexpected(MoveToolFailure{kind, std::move(error)});
}

}  // namespace vosterly
