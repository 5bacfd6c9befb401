/*
 * Builds the command table once, on first use, by expanding each COMMAND and its ARG entries of
 * commands.def into records, and finds a command by name in it.
 */
#include "command_interface/command_table.hpp"

namespace vosterly {

const std::vector<CommandSpec>& command_table() {
    static const std::vector<CommandSpec> table = {
#define ARG(key, type) ArgSpec{#key, ArgType::type},
#define COMMAND(name, kind, host, cache, arguments) \
    CommandSpec{#name, {arguments}, CommandKind::kind, command_list::host, command_list::cache},
#include "command_interface/commands.def"
#undef COMMAND
#undef ARG
    };
    return table;
}

const CommandSpec* find_command(std::string_view name) {
    for (const CommandSpec& definition : command_table()) {
        // A linear scan, so the first entry with the name wins.
        if (definition.name == name) return &definition;
    }
    return nullptr;
}

}  // namespace vosterly
