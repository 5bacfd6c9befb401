// The command bodies this subsystem has built, one row each.
#include "duplicate_detector/detect_duplicates.hpp"
#include "lib/command_bodies.hpp"

namespace vosterly {

std::vector<BodyEntry> duplicate_detector_command_bodies() {
    return {
        {"find_duplicates", [](DecodedArgs&, AppHandle&) { return find_duplicates(); }},
    };
}

}  // namespace vosterly
