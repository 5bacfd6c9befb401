/*
 * Builds this subsystem's command table, one entry per command, pairing a command's argument type
 * with a lambda. Each lambda takes the parsed argument struct by reference, passes its named
 * fields to the function that does the work, and returns that function's result as it is.
 */
#include "database/database_commands.hpp"

#include "command_interface/command_body.hpp"
#include "database/db_stats.hpp"
#include "database/settings.hpp"
#include "database/stored_list_command.hpp"
#include "database/tags.hpp"

namespace vosterly {

std::vector<BodyEntry> database_command_bodies() {
    // The field names used here, such as tagId, pluginId and binPath, must match the members of
    // each command_args struct. Commands without arguments ignore the struct they are given.
    return {
        body_for<command_args::get_tags>([](auto&) { return get_tags(); }),
        body_for<command_args::create_tag>([](auto& args) { return create_tag(args.name, args.color); }),
        body_for<command_args::delete_tag>([](auto& args) { return delete_tag(args.tagId); }),
        body_for<command_args::add_tag_to_plugin>(
            [](auto& args) { return add_tag_to_plugin(args.pluginId, args.tagId); }),
        body_for<command_args::remove_tag_from_plugin>(
            [](auto& args) { return remove_tag_from_plugin(args.pluginId, args.tagId); }),
        body_for<command_args::get_db_stats>([](auto&) { return get_db_stats(); }),
        body_for<command_args::save_bin_path_setting>([](auto& args) { return save_bin_path_setting(args.binPath); }),
        body_for<command_args::save_custom_folders_setting>(
            [](auto& args) { return save_custom_folders_setting(args.customFolders); }),
        body_for<command_args::save_plugin_paths_setting>(
            [](auto& args) { return save_plugin_paths_setting(args.pluginPaths); }),
        body_for<command_args::save_plugin_path_types_setting>(
            [](auto& args) { return save_plugin_path_types_setting(args.pluginPathTypes); }),
        body_for<command_args::refresh_plugins_from_db>([](auto&) { return refresh_plugins_from_db(); }),
    };
}

}  // namespace vosterly
