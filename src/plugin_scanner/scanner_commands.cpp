// The command bodies this subsystem has built, one row each.
#include "lib/command_bodies.hpp"
#include "plugin_scanner/scan_commands.hpp"

namespace vosterly {

std::vector<BodyEntry> scanner_command_bodies() {
    return {
        {"scan_plugins",
         [](DecodedArgs& args, AppHandle& app) {
             return scan_plugins(app, args.get<std::optional<bool>>(0).value_or(false),
                                 args.get<std::optional<bool>>(1).value_or(false));
         }},
        {"refresh_plugins", [](DecodedArgs&, AppHandle& app) { return refresh_plugins(app); }},
        {"rescan_plugins", [](DecodedArgs& args, AppHandle&) { return rescan_plugins(args.texts(0)); }},
    };
}

}  // namespace vosterly
