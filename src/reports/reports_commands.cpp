#include "reports/reports_commands.hpp"

#include "reports/ilok_import.hpp"
#include "reports/library_reports.hpp"
#include "reports/license_records.hpp"
#include "reports/plugin_list_csv.hpp"

namespace vosterly {

std::vector<BodyEntry> reports_command_bodies() {
    using OptionalText = std::optional<std::string>;
    return {
        {"get_disk_usage", [](DecodedArgs&, AppHandle&) { return get_disk_usage(); }},
        {"get_format_coverage", [](DecodedArgs&, AppHandle&) { return get_format_coverage(); }},
        {"find_non_standard_plugins", [](DecodedArgs&, AppHandle&) { return find_non_standard_plugins(); }},
        {"validate_import_csv", [](DecodedArgs& args, AppHandle&) { return validate_import_csv(args.text(0)); }},
        {"import_plugin_data", [](DecodedArgs& args, AppHandle&) { return import_plugin_data(args.text(0)); }},
        {"save_csv_to_path",
         [](DecodedArgs& args, AppHandle&) { return save_csv_to_path(args.text(0), args.text(1), args.text(2)); }},
        {"import_ilok_csv", [](DecodedArgs& args, AppHandle& app) { return import_ilok_csv(args.text(0), app); }},
        {"update_plugin_ilok_license",
         [](DecodedArgs& args, AppHandle&) {
             return update_plugin_ilok_license(args.text(0), args.get<IlokLicense>(1));
         }},
        {"clear_plugin_ilok_license", [](DecodedArgs& args, AppHandle&) { return clear_plugin_ilok_license(args.text(0)); }},
        {"update_plugin_manual_license",
         [](DecodedArgs& args, AppHandle&) {
             return update_plugin_manual_license(args.text(0), args.text(1), args.get<OptionalText>(2));
         }},
        {"clear_plugin_manual_license",
         [](DecodedArgs& args, AppHandle&) { return clear_plugin_manual_license(args.text(0)); }},
        {"update_plugin_notes",
         [](DecodedArgs& args, AppHandle&) { return update_plugin_notes(args.text(0), args.get<OptionalText>(1)); }},
        {"update_plugin_rating",
         [](DecodedArgs& args, AppHandle&) {
             return update_plugin_rating(args.text(0), args.get<std::optional<int32_t>>(1));
         }},
    };
}

}  // namespace vosterly
