#include "command_interface/command_table.hpp"

namespace vosterly {
namespace {

constexpr auto S = CommandKind::Synchronous;
constexpr auto A = CommandKind::Asynchronous;
constexpr bool kHandle = true;
constexpr bool kNoHandle = false;
constexpr bool kEmptiesScanCache = true;

using T = ArgType;

}  // namespace

const std::vector<CommandSpec>& command_table() {
    static const std::vector<CommandSpec> table = {
        // Tags, settings and the stored list.
        {"get_tags", {}, S, kNoHandle},
        {"create_tag", {{"name", T::Text}, {"color", T::Text}}, S, kNoHandle},
        {"delete_tag", {{"tagId", T::Text}}, S, kNoHandle},
        {"add_tag_to_plugin", {{"pluginId", T::Text}, {"tagId", T::Text}}, S, kNoHandle, kEmptiesScanCache},
        {"remove_tag_from_plugin", {{"pluginId", T::Text}, {"tagId", T::Text}}, S, kNoHandle, kEmptiesScanCache},
        {"get_db_stats", {}, S, kNoHandle},
        {"save_bin_path_setting", {{"binPath", T::Text}}, S, kNoHandle},
        {"save_custom_folders_setting", {{"customFolders", T::TextList}}, S, kNoHandle},
        {"save_plugin_paths_setting", {{"pluginPaths", T::TextList}}, A, kNoHandle},
        {"save_plugin_path_types_setting", {{"pluginPathTypes", T::TextMap}}, A, kNoHandle},
        {"refresh_plugins_from_db", {}, S, kNoHandle},

        // Scanning.
        {"scan_plugins", {{"forceRescan", T::OptionalFlag}, {"forceRematch", T::OptionalFlag}}, A, kHandle},
        {"refresh_plugins", {}, A, kHandle},
        {"rescan_plugins", {{"paths", T::TextList}}, A, kNoHandle},

        // Reset.
        {"reset_vosterly", {}, A, kHandle},

        // File operations.
        {"toggle_plugin", {{"pluginId", T::Text}, {"enabled", T::Flag}}, S, kNoHandle},
        {"toggle_plugins_bulk", {{"pluginIds", T::TextList}, {"enabled", T::Flag}}, S, kNoHandle},
        {"delete_plugin", {{"pluginId", T::Text}}, S, kNoHandle},
        {"delete_plugins_bulk", {{"pluginIds", T::TextList}}, S, kNoHandle},
        {"move_plugin", {{"pluginId", T::Text}, {"destinationPath", T::Text}}, S, kNoHandle},
        {"archive_plugins", {{"pluginIds", T::TextList}, {"archivePath", T::Text}}, S, kNoHandle},
        {"reveal_in_finder", {{"path", T::Text}}, S, kNoHandle},
        {"find_plugin_leftovers", {{"pluginName", T::Text}, {"manufacturer", T::Text}}, S, kNoHandle},
        {"delete_leftovers", {{"paths", T::TextList}}, S, kNoHandle},
        {"get_bin_stats_command", {}, S, kNoHandle},
        {"empty_bin_command", {}, S, kNoHandle},
        {"move_bin_command", {{"newPath", T::Text}}, S, kNoHandle},
        {"reauthenticate_sudo", {}, S, kNoHandle},
        {"get_sudo_session_status", {}, S, kNoHandle},
        {"log_action",
         {{"actionType", T::Text}, {"description", T::Text}, {"data", T::AnyJson}, {"canUndo", T::Flag}},
         S, kNoHandle},
        {"get_action_log", {}, S, kNoHandle},
        {"undo_action", {{"actionId", T::Text}}, S, kNoHandle},
        {"clear_action_log", {}, S, kNoHandle},

        // Duplicates, reports, licences and data exchange.
        {"find_duplicates", {}, A, kNoHandle},
        {"delete_duplicates_by_format", {{"preferredFormat", T::Text}}, S, kNoHandle},
        {"delete_selected_duplicates", {{"groupIndex", T::U64}, {"keepIds", T::TextList}}, S, kNoHandle},
        {"get_disk_usage", {}, S, kNoHandle},
        {"get_format_coverage", {}, S, kNoHandle},
        {"find_non_standard_plugins", {}, S, kNoHandle},
        {"validate_import_csv", {{"filePath", T::Text}}, S, kNoHandle},
        {"import_plugin_data", {{"filePath", T::Text}}, S, kNoHandle},
        {"save_csv_to_path", {{"content", T::Text}, {"path", T::Text}, {"filename", T::Text}}, A, kNoHandle},
        {"import_ilok_csv", {{"csvContent", T::Text}}, A, kHandle},
        {"update_plugin_ilok_license", {{"id", T::Text}, {"license", T::License}}, S, kNoHandle},
        {"clear_plugin_ilok_license", {{"id", T::Text}}, S, kNoHandle},
        {"update_plugin_manual_license",
         {{"id", T::Text}, {"licenseType", T::Text}, {"serialNumber", T::OptionalText}}, S, kNoHandle},
        {"clear_plugin_manual_license", {{"id", T::Text}}, S, kNoHandle},
        {"update_plugin_notes", {{"pluginId", T::Text}, {"notes", T::OptionalText}}, S, kNoHandle},
        {"update_plugin_rating", {{"pluginId", T::Text}, {"rating", T::OptionalI32}}, S, kNoHandle},
    };
    return table;
}

const CommandSpec* find_command(std::string_view name) {
    for (const CommandSpec& definition : command_table()) {
        if (definition.name == name) return &definition;
    }
    return nullptr;
}

}  // namespace vosterly
