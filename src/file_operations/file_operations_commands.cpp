#include "file_operations/file_operations_commands.hpp"

#include "file_operations/action_log.hpp"
#include "file_operations/admin_commands.hpp"
#include "file_operations/bin.hpp"
#include "file_operations/bulk_toggle.hpp"
#include "file_operations/leftovers.hpp"
#include "file_operations/relocate.hpp"
#include "file_operations/toggle.hpp"
#include "file_operations/uninstall.hpp"

namespace vosterly {

std::vector<BodyEntry> file_operations_command_bodies() {
    return {
        {"toggle_plugin", [](DecodedArgs& args, AppHandle&) { return toggle_plugin_command(args.text(0), args.flag(1)); }},
        {"toggle_plugins_bulk",
         [](DecodedArgs& args, AppHandle&) { return toggle_plugins_bulk(args.texts(0), args.flag(1)); }},
        {"delete_plugin", [](DecodedArgs& args, AppHandle&) { return delete_plugin(args.text(0)); }},
        {"delete_plugins_bulk", [](DecodedArgs& args, AppHandle&) { return delete_plugins_bulk(args.texts(0)); }},
        {"move_plugin", [](DecodedArgs& args, AppHandle&) { return move_plugin(args.text(0), args.text(1)); }},
        {"archive_plugins", [](DecodedArgs& args, AppHandle&) { return archive_plugins(args.texts(0), args.text(1)); }},
        {"reveal_in_finder", [](DecodedArgs& args, AppHandle&) { return reveal_in_finder(args.text(0)); }},
        {"find_plugin_leftovers",
         [](DecodedArgs& args, AppHandle&) { return find_plugin_leftovers(args.text(0), args.text(1)); }},
        {"delete_leftovers", [](DecodedArgs& args, AppHandle&) { return delete_leftovers(args.texts(0)); }},
        {"get_bin_stats_command", [](DecodedArgs&, AppHandle&) { return get_bin_stats_command(); }},
        {"empty_bin_command", [](DecodedArgs&, AppHandle&) { return empty_bin_command(); }},
        {"move_bin_command", [](DecodedArgs& args, AppHandle&) { return move_bin_command(args.text(0)); }},
        {"log_action",
         [](DecodedArgs& args, AppHandle&) {
             return log_action(args.text(0), args.text(1), args.get<Json>(2), args.flag(3));
         }},
        {"get_action_log", [](DecodedArgs&, AppHandle&) { return get_action_log(); }},
        {"clear_action_log", [](DecodedArgs&, AppHandle&) { return clear_action_log(); }},
        {"undo_action", [](DecodedArgs& args, AppHandle&) { return undo_action(args.text(0)); }},
        {"reauthenticate_sudo", [](DecodedArgs&, AppHandle&) { return reauthenticate_sudo(); }},
        {"get_sudo_session_status", [](DecodedArgs&, AppHandle&) { return get_sudo_session_status(); }},
    };
}

}  // namespace vosterly
