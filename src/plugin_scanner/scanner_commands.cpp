#include "plugin_scanner/scanner_commands.hpp"

#include "plugin_scanner/scan_commands.hpp"
#include "plugin_scanner/scan_coordination.hpp"

namespace vosterly {
namespace {

// Runs a scan command with a pass through the scan gate, so a reset never deletes rows that
// the scan then writes back.
template <typename Scan>
CommandResult with_scan_pass(Scan&& scan) {
    auto pass = enter_scan();
    if (!pass) return std::unexpected(pass.error());
    return scan();
}

}  // namespace

std::vector<BodyEntry> scanner_command_bodies() {
    return {
        {"scan_plugins",
         [](DecodedArgs& args, AppHandle& app) {
             return with_scan_pass([&] {
                 return scan_plugins(app, args.get<std::optional<bool>>(0).value_or(false),
                                     args.get<std::optional<bool>>(1).value_or(false));
             });
         }},
        {"refresh_plugins",
         [](DecodedArgs&, AppHandle& app) { return with_scan_pass([&] { return refresh_plugins(app); }); }},
        {"rescan_plugins",
         [](DecodedArgs& args, AppHandle&) { return with_scan_pass([&] { return rescan_plugins(args.texts(0)); }); }},
    };
}

}  // namespace vosterly
