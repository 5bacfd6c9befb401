/*
 * Binds each file-operation command to the function that carries it out. Each entry pairs a
 * command's argument type with a lambda that reads that type's fields and passes them on
 * unchanged, so the function's answer is the command's result. No entry keeps state between calls,
 * and no entry depends on the order of the others.
 */
#include "file_operations/file_operations_commands.hpp"

#include "command_interface/command_body.hpp"
#include "file_operations/action_log.hpp"
#include "file_operations/admin_commands.hpp"
#include "file_operations/bin.hpp"
#include "file_operations/bulk_toggle.hpp"
#include "file_operations/leftovers.hpp"
#include "file_operations/relocate.hpp"
#include "file_operations/toggle.hpp"
#include "file_operations/uninstall.hpp"

namespace vosterly {

// Builds the list anew on each call. body_for takes the argument type as its template parameter,
// and its lambda gets the arguments in that type's fields.
std::vector<BodyEntry> file_operations_command_bodies() {
    // Entries for commands without arguments, such as the bin and sudo ones, leave the argument
    // unnamed and ignore it.
    return {
        body_for<command_args::toggle_plugin>(
            [](auto& args) { return toggle_plugin_command(args.pluginId, args.enabled); }),
        body_for<command_args::toggle_plugins_bulk>(
            [](auto& args) { return toggle_plugins_bulk(args.pluginIds, args.enabled); }),
        body_for<command_args::delete_plugin>([](auto& args) { return delete_plugin(args.pluginId); }),
        body_for<command_args::delete_plugins_bulk>([](auto& args) { return delete_plugins_bulk(args.pluginIds); }),
        body_for<command_args::move_plugin>([](auto& args) { return move_plugin(args.pluginId, args.destinationPath); }),
        body_for<command_args::archive_plugins>(
            [](auto& args) { return archive_plugins(args.pluginIds, args.archivePath); }),
        body_for<command_args::reveal_in_finder>([](auto& args) { return reveal_in_finder(args.path); }),
        body_for<command_args::find_plugin_leftovers>(
            [](auto& args) { return find_plugin_leftovers(args.pluginName, args.manufacturer); }),
        body_for<command_args::delete_leftovers>([](auto& args) { return delete_leftovers(args.paths); }),
        body_for<command_args::get_bin_stats_command>([](auto&) { return get_bin_stats_command(); }),
        body_for<command_args::empty_bin_command>([](auto&) { return empty_bin_command(); }),
        body_for<command_args::move_bin_command>([](auto& args) { return move_bin_command(args.newPath); }),
        body_for<command_args::log_action>([](auto& args) {
            // The four fields reach log_action by position, in this order, so reordering either
            // side would hand the values to the wrong parameters.
            return log_action(args.actionType, args.description, args.data, args.canUndo);
        }),
        body_for<command_args::get_action_log>([](auto&) { return get_action_log(); }),
        body_for<command_args::clear_action_log>([](auto&) { return clear_action_log(); }),
        body_for<command_args::undo_action>([](auto& args) { return undo_action(args.actionId); }),
        body_for<command_args::reauthenticate_sudo>([](auto&) { return reauthenticate_sudo(); }),
        body_for<command_args::get_sudo_session_status>([](auto&) { return get_sudo_session_status(); }),
    };
}

}  // namespace vosterly
