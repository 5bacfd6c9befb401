/*
 * Binds the three duplicate commands to their bodies: each body takes its typed arguments, passes
 * the fields it needs to the search or removal function and answers that function's result as it
 * is.
 */
#include "duplicate_detector/duplicate_commands.hpp"

#include "command_interface/command_body.hpp"
#include "duplicate_detector/detect_duplicates.hpp"
#include "duplicate_detector/remove_duplicates.hpp"

namespace vosterly {

std::vector<BodyEntry> duplicate_detector_command_bodies() {
    return {
        body_for<command_args::find_duplicates>([](auto&) { return find_duplicates(); }),
        body_for<command_args::delete_duplicates_by_format>(
            [](auto& args) { return delete_duplicates_by_format(args.preferredFormat); }),
        body_for<command_args::delete_selected_duplicates>(
            [](auto& args) { return delete_selected_duplicates(args.groupIndex, args.keepIds); }),
    };
}

}  // namespace vosterly
