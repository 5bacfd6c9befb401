#pragma once
// A subsystem's body row, written against the command's own record (command_args.hpp):
//
//   body_for<command_args::delete_tag>([](auto& args) { return delete_tag(args.tagId); })
//
// The row takes its name from the record, so it can name no command the table lacks, and the
// body reads its arguments by name. A command the list marks UsesHost gets the AppHandle as a
// second parameter, one marked NoHost does not, so a body cannot use a host its row says it
// leaves alone.
#include <type_traits>
#include <utility>

#include "command_interface/app_handle.hpp"
#include "command_interface/command.hpp"
#include "command_interface/command_args.hpp"

namespace vosterly {

template <typename Command, typename Body>
BodyEntry body_for(Body body) {
    if constexpr (Command::uses_host) {
        static_assert(std::is_invocable_r_v<CommandResult, Body&, Command&, AppHandle&>,
                      "the list says this command uses the host: its body takes (args, AppHandle&)");
    } else {
        static_assert(std::is_invocable_r_v<CommandResult, Body&, Command&>,
                      "the list says this command leaves the host alone: its body takes (args) only");
    }
    return {Command::command_name,
            [body = std::move(body)](DecodedArgs& decoded, [[maybe_unused]] AppHandle& app) -> CommandResult {
                Command args = Command::from(decoded);
                if constexpr (Command::uses_host) {
                    return body(args, app);
                } else {
                    return body(args);
                }
            }};
}

}  // namespace vosterly
