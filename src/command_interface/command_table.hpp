#pragma once
// The program's own commands as the page knows them: each name with its argument keys and
// types in the order they are decoded, whether it runs inline or as a task, whether its body
// uses the app handle (to send events or to end the program), and whether the scan cache is
// emptied after it. The table is expanded from the one list of commands (commands.def), as are
// the argument records the bodies read (command_args.hpp). A command is callable only when a
// subsystem has also registered its body (commands/command_registry.hpp).
#include <string_view>
#include <vector>

namespace vosterly {

enum class ArgType {
    Text,          // a JSON string                               -> std::string
    Flag,          // true or false                               -> bool
    OptionalFlag,  // true or false; absent or null is none       -> std::optional<bool>
    OptionalText,  // a JSON string; absent or null is none       -> std::optional<std::string>
    OptionalI32,   // an integer in i32 range; absent/null is none -> std::optional<int32_t>
    U64,           // a non-negative integer, no fraction/exponent -> uint64_t
    TextList,      // an array of strings                         -> std::vector<std::string>
    TextMap,       // an object of string members, order kept     -> StringMap
    License,       // an IlokLicense record                       -> IlokLicense
    AnyJson,       // any value, null included; key must be there -> Json
};

struct ArgSpec {
    std::string_view key;  // the member name the page sends
    ArgType type;
};

enum class CommandKind {
    Synchronous,   // runs to its end inside the dispatcher call
    Asynchronous,  // runs as a task on the host's worker pool and answers when it ends
};

struct CommandSpec {
    std::string_view name;
    std::vector<ArgSpec> args;  // in decoding order
    CommandKind kind = CommandKind::Synchronous;
    bool uses_host = false;
    // The registry empties the scan cache after the body succeeded: the body changes what the
    // cached plug-ins carry, from a layer below the scanner that cannot reach its cache (the tag
    // links, which live in the database).
    bool empties_scan_cache = false;
};

// The words of the list's host and cache columns (commands.def).
namespace command_list {
inline constexpr bool UsesHost = true;
inline constexpr bool NoHost = false;
inline constexpr bool EmptiesScanCache = true;
inline constexpr bool KeepsScanCache = false;
}  // namespace command_list

// All 49 commands, in the list's order.
const std::vector<CommandSpec>& command_table();

// The command whose name is exactly `name` (byte for byte), or nullptr.
const CommandSpec* find_command(std::string_view name);

}  // namespace vosterly
