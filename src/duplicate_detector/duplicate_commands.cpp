// The command bodies this subsystem has built, one row each.
#include "lib/command_bodies.hpp"

namespace vosterly {

std::vector<BodyEntry> duplicate_detector_command_bodies() {
    return {};
}

}  // namespace vosterly
