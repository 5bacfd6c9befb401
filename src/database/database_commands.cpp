#include "database/database_commands.hpp"

#include "database/db_stats.hpp"
#include "database/settings.hpp"
#include "database/stored_list_command.hpp"
#include "database/tags.hpp"

namespace vosterly {

std::vector<BodyEntry> database_command_bodies() {
    return {
        {"get_tags", [](DecodedArgs&, AppHandle&) { return get_tags(); }},
        {"create_tag", [](DecodedArgs& args, AppHandle&) { return create_tag(args.text(0), args.text(1)); }},
        {"delete_tag", [](DecodedArgs& args, AppHandle&) { return delete_tag(args.text(0)); }},
        {"add_tag_to_plugin",
         [](DecodedArgs& args, AppHandle&) { return add_tag_to_plugin(args.text(0), args.text(1)); }},
        {"remove_tag_from_plugin",
         [](DecodedArgs& args, AppHandle&) { return remove_tag_from_plugin(args.text(0), args.text(1)); }},
        {"get_db_stats", [](DecodedArgs&, AppHandle&) { return get_db_stats(); }},
        {"save_bin_path_setting",
         [](DecodedArgs& args, AppHandle&) { return save_bin_path_setting(args.text(0)); }},
        {"save_custom_folders_setting",
         [](DecodedArgs& args, AppHandle&) { return save_custom_folders_setting(args.texts(0)); }},
        {"save_plugin_paths_setting",
         [](DecodedArgs& args, AppHandle&) { return save_plugin_paths_setting(args.texts(0)); }},
        {"save_plugin_path_types_setting",
         [](DecodedArgs& args, AppHandle&) { return save_plugin_path_types_setting(args.get<StringMap>(0)); }},
        {"refresh_plugins_from_db", [](DecodedArgs&, AppHandle&) { return refresh_plugins_from_db(); }},
    };
}

}  // namespace vosterly
