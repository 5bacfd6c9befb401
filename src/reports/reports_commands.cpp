/*
 * Builds this subsystem's list of command bodies. Each row pairs a command's argument record with
 * a lambda that reads the record's fields and calls the matching report, CSV, import or licence
 * function. The three reports ignore their arguments. Only import_ilok_csv's lambda also takes the
 * application handle; every other lambda works from its arguments alone.
 */
#include "reports/reports_commands.hpp"

#include "command_interface/command_body.hpp"
#include "reports/ilok_import.hpp"
#include "reports/library_reports.hpp"
#include "reports/license_records.hpp"
#include "reports/plugin_list_csv.hpp"

namespace vosterly {

// Each body_for is keyed by its command_args record type. Every field a lambda reads (filePath,
// content, id, licenseType and so on) must be a member of that record, or this does not compile.
std::vector<BodyEntry> reports_command_bodies() {
    return {
        body_for<command_args::get_disk_usage>([](auto&) { return get_disk_usage(); }),
        body_for<command_args::get_format_coverage>([](auto&) { return get_format_coverage(); }),
        body_for<command_args::find_non_standard_plugins>([](auto&) { return find_non_standard_plugins(); }),
        body_for<command_args::validate_import_csv>([](auto& args) { return validate_import_csv(args.filePath); }),
        body_for<command_args::import_plugin_data>([](auto& args) { return import_plugin_data(args.filePath); }),
        body_for<command_args::save_csv_to_path>(
            [](auto& args) { return save_csv_to_path(args.content, args.path, args.filename); }),
        body_for<command_args::import_ilok_csv>(
            [](auto& args, AppHandle& app) { return import_ilok_csv(args.csvContent, app); }),
        body_for<command_args::update_plugin_ilok_license>(
            [](auto& args) { return update_plugin_ilok_license(args.id, args.license); }),
        body_for<command_args::clear_plugin_ilok_license>(
            [](auto& args) { return clear_plugin_ilok_license(args.id); }),
        body_for<command_args::update_plugin_manual_license>([](auto& args) {
            // The serial number is passed on as the record holds it. The decoding tests show it as
            // an optional text, where an absent key or a null both give no value, so the licence
            // function must accept an empty optional.
            return update_plugin_manual_license(args.id, args.licenseType, args.serialNumber);
        }),
        body_for<command_args::clear_plugin_manual_license>(
            [](auto& args) { return clear_plugin_manual_license(args.id); }),
        body_for<command_args::update_plugin_notes>(
            [](auto& args) { return update_plugin_notes(args.pluginId, args.notes); }),
        body_for<command_args::update_plugin_rating>(
            [](auto& args) { return update_plugin_rating(args.pluginId, args.rating); }),
    };
}

}  // namespace vosterly
