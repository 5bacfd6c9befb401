// The command bodies this subsystem has built, one row each.
#include "file_operations/admin_commands.hpp"
#include "file_operations/bin.hpp"
#include "lib/command_bodies.hpp"

namespace vosterly {

std::vector<BodyEntry> file_operations_command_bodies() {
    return {
        {"get_bin_stats_command", [](DecodedArgs&, AppHandle&) { return get_bin_stats_command(); }},
        {"empty_bin_command", [](DecodedArgs&, AppHandle&) { return empty_bin_command(); }},
        {"move_bin_command", [](DecodedArgs& args, AppHandle&) { return move_bin_command(args.text(0)); }},
        {"reauthenticate_sudo", [](DecodedArgs&, AppHandle&) { return reauthenticate_sudo(); }},
        {"get_sudo_session_status", [](DecodedArgs&, AppHandle&) { return get_sudo_session_status(); }},
    };
}

}  // namespace vosterly
