// The command bodies this subsystem has built, one row each.
#include "app_shell/command_bodies.hpp"
#include "commands/reset_command.hpp"

namespace vosterly {

std::vector<BodyEntry> lib_command_bodies() {
    return {
        {"reset_vosterly", [](DecodedArgs&, AppHandle& app) { return reset_vosterly(app); }},
    };
}

}  // namespace vosterly
