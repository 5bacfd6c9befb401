#include "duplicate_detector/duplicate_commands.hpp"

#include "duplicate_detector/detect_duplicates.hpp"
#include "duplicate_detector/remove_duplicates.hpp"

namespace vosterly {

std::vector<BodyEntry> duplicate_detector_command_bodies() {
    return {
        {"find_duplicates", [](DecodedArgs&, AppHandle&) { return find_duplicates(); }},
        {"delete_duplicates_by_format",
         [](DecodedArgs& args, AppHandle&) { return delete_duplicates_by_format(args.text(0)); }},
        {"delete_selected_duplicates",
         [](DecodedArgs& args, AppHandle&) {
             return delete_selected_duplicates(args.get<uint64_t>(0), args.texts(1));
         }},
    };
}

}  // namespace vosterly
