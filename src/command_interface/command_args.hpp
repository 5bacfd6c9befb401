#pragma once
// One record per command, expanded from the list of commands (commands.def): its fields are
// the command's arguments, named by the keys the page sends and typed by their ArgType, and
// `from` fills them from what the dispatcher decoded. A body reads its arguments by name
// (`args.pluginId`), so a key it does not have, or a value of another type, does not compile.
//
//   command_args::toggle_plugin args = command_args::toggle_plugin::from(decoded);
//   toggle_plugin_command(args.pluginId, args.enabled);
#include <string_view>
#include <utility>

#include "command_interface/command.hpp"
#include "command_interface/command_table.hpp"

namespace vosterly::command_args {

#define ARG(key, type) ArgValueOf<ArgType::type> key;
#define COMMAND(name, kind, host, cache, arguments)                     \
    struct name {                                                        \
        static constexpr std::string_view command_name = #name;          \
        static constexpr bool uses_host = command_list::host;            \
        arguments                                                        \
        static name from(DecodedArgs& decoded);                          \
    };
#include "command_interface/commands.def"
#undef COMMAND
#undef ARG

// Each value is moved out of what was decoded: the dispatcher decodes a call's arguments for
// its one run, and a text may be megabytes.
#define ARG(key, type) std::move(decoded.get<ArgValueOf<ArgType::type>>(#key)),
#define COMMAND(name, kind, host, cache, arguments) \
    inline name name::from([[maybe_unused]] DecodedArgs& decoded) { return name{arguments}; }
#include "command_interface/commands.def"
#undef COMMAND
#undef ARG

}  // namespace vosterly::command_args
