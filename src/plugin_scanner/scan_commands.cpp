#include "plugin_scanner/scan_commands.hpp"

#include "command_interface/command_body.hpp"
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

std::vector<BodyEntry> scan_command_bodies() {
    return {
        body_for<command_args::scan_plugins>([](auto& args, AppHandle& app) {
            return with_scan_pass([&] {
                return scan_plugins(app, args.forceRescan.value_or(false), args.forceRematch.value_or(false));
            });
        }),
        body_for<command_args::refresh_plugins>(
            [](auto&, AppHandle& app) { return with_scan_pass([&] { return refresh_plugins(app); }); }),
        body_for<command_args::rescan_plugins>(
            [](auto& args) { return with_scan_pass([&] { return rescan_plugins(args.paths); }); }),
    };
}

}  // namespace vosterly
