// The command bodies this subsystem has built, one row each.
#include "lib/command_bodies.hpp"

namespace vosterly {

std::vector<BodyEntry> lib_command_bodies() {
    return {};
}

}  // namespace vosterly
