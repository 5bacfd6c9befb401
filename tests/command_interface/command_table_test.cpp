// The command table against the page's contract.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "command_interface/command_table.hpp"

namespace vosterly {
namespace {

// Checks the command table returned by command_table() against a hand-written list of what the
// page calls. It covers the count of 49 and that no name repeats, which commands are asynchronous
// and which use the host, each command's argument keys and types in order, the allowed name
// lengths, and that find_command matches names exactly. names_where filters the table's names
// through a predicate into a set, so repeated names collapse into one. type_text turns each
// ArgType into the short spelling the expected list uses, so a whole argument list can be compared
// as one string.
std::set<std::string> names_where(bool (*keep)(const CommandSpec&)) {
    std::set<std::string> names;
    for (const CommandSpec& definition : command_table()) {
        // Only the name is kept, so two rows with the same name give one set element.
        if (keep(definition)) names.emplace(definition.name);
    }
    return names;
}

TEST(CommandTable, HoldsTheFortyNineCommandsWithTheirKinds) {
    EXPECT_EQ(command_table().size(), 49u);
    // The set collapses repeats, so a size below the table's 49 rows means some name appears in
    // more than one row.
    EXPECT_EQ(names_where([](const CommandSpec&) { return true; }).size(), 49u) << "a name occurs twice";

    // The nine commands whose kind is Asynchronous, compared as a set so the table's order does
    // not matter.
    EXPECT_EQ(names_where([](const CommandSpec& s) { return s.kind == CommandKind::Asynchronous; }),
              (std::set<std::string>{"scan_plugins", "refresh_plugins", "rescan_plugins", "reset_vosterly",
                                     "find_duplicates", "import_ilok_csv", "save_csv_to_path",
                                     "save_plugin_paths_setting", "save_plugin_path_types_setting"}));
    // uses_host is independent of kind: all four names here are also in the asynchronous set
    // above.
    EXPECT_EQ(names_where([](const CommandSpec& s) { return s.uses_host; }),
              (std::set<std::string>{"scan_plugins", "refresh_plugins", "import_ilok_csv", "reset_vosterly"}));
}

// The spellings must match those in the expected list below character for character, because whole
// argument strings are compared.
std::string type_text(ArgType type) {
    switch (type) {
        case ArgType::Text: return "text";
        case ArgType::Flag: return "flag";
        case ArgType::OptionalFlag: return "flag?";
        case ArgType::OptionalText: return "text?";
        case ArgType::OptionalI32: return "i32?";
        case ArgType::U64: return "u64";
        case ArgType::TextList: return "texts";
        case ArgType::TextMap: return "text map";
        case ArgType::License: return "licence";
        case ArgType::AnyJson: return "json";
    }
    // Reached only for a value outside the listed enumerators; the "?" then makes the argument
    // comparison fail visibly.
    return "?";
}

// Every command the page may call, by the subsystem that owns it, with its argument keys and
// types in decoding order ("?" marks an optional one): a name or key the page sends that the
// table spells otherwise is a command the page can never reach.
TEST(CommandTable, NamesAndArgumentsAreThoseOfTheCommandList) {
    // Keyed by command name; the value is the expected argument string, empty for a command
    // without arguments.
    const std::map<std::string, std::string> commands = {
        // Start-up, dispatch and reset.
        {"reset_vosterly", ""},
        // The library database.
        {"get_tags", ""},
        {"create_tag", "name: text, color: text"},
        {"delete_tag", "tagId: text"},
        {"add_tag_to_plugin", "pluginId: text, tagId: text"},
        {"remove_tag_from_plugin", "pluginId: text, tagId: text"},
        {"get_db_stats", ""},
        {"refresh_plugins_from_db", ""},
        {"save_plugin_paths_setting", "pluginPaths: texts"},
        {"save_plugin_path_types_setting", "pluginPathTypes: text map"},
        {"save_custom_folders_setting", "customFolders: texts"},
        {"save_bin_path_setting", "binPath: text"},
        // The scanner.
        {"scan_plugins", "forceRescan: flag?, forceRematch: flag?"},
        {"refresh_plugins", ""},
        {"rescan_plugins", "paths: texts"},
        // File operations.
        {"toggle_plugin", "pluginId: text, enabled: flag"},
        {"toggle_plugins_bulk", "pluginIds: texts, enabled: flag"},
        {"delete_plugin", "pluginId: text"},
        {"delete_plugins_bulk", "pluginIds: texts"},
        {"move_plugin", "pluginId: text, destinationPath: text"},
        {"archive_plugins", "pluginIds: texts, archivePath: text"},
        {"reveal_in_finder", "path: text"},
        {"find_plugin_leftovers", "pluginName: text, manufacturer: text"},
        {"delete_leftovers", "paths: texts"},
        {"get_bin_stats_command", ""},
        {"empty_bin_command", ""},
        {"move_bin_command", "newPath: text"},
        {"log_action", "actionType: text, description: text, data: json, canUndo: flag"},
        {"get_action_log", ""},
        {"clear_action_log", ""},
        {"undo_action", "actionId: text"},
        {"reauthenticate_sudo", ""},
        {"get_sudo_session_status", ""},
        // Duplicates, reports, licences and data exchange.
        {"find_duplicates", ""},
        {"delete_selected_duplicates", "groupIndex: u64, keepIds: texts"},
        {"delete_duplicates_by_format", "preferredFormat: text"},
        {"get_disk_usage", ""},
        {"get_format_coverage", ""},
        {"find_non_standard_plugins", ""},
        {"validate_import_csv", "filePath: text"},
        {"import_plugin_data", "filePath: text"},
        {"save_csv_to_path", "content: text, path: text, filename: text"},
        {"import_ilok_csv", "csvContent: text"},
        {"update_plugin_ilok_license", "id: text, license: licence"},
        {"clear_plugin_ilok_license", "id: text"},
        {"update_plugin_manual_license", "id: text, licenseType: text, serialNumber: text?"},
        {"clear_plugin_manual_license", "id: text"},
        {"update_plugin_notes", "pluginId: text, notes: text?"},
        {"update_plugin_rating", "pluginId: text, rating: i32?"},
    };
    std::map<std::string, std::string> table;
    for (const CommandSpec& definition : command_table()) {
        std::string arguments;
        for (const ArgSpec& arg : definition.args) {
            // Joins the arguments with ", " and no leading separator; for example,
            // add_tag_to_plugin's two Text arguments give "pluginId: text, tagId: text".
            arguments += (arguments.empty() ? "" : ", ") + std::string(arg.key) + ": " + type_text(arg.type);
        }
        // emplace keeps the first row for a repeated name; the uniqueness test above catches that
        // case.
        table.emplace(definition.name, arguments);
    }
    // First direction: each page command must exist in the table with exactly the expected
    // arguments.
    for (const auto& [name, arguments] : commands) {
        const auto found = table.find(name);
        if (found == table.end()) {
            ADD_FAILURE() << "the table lacks " << name;
        } else {
            EXPECT_EQ(found->second, arguments) << "the arguments of " << name;
        }
    }
    // Second direction: the table may hold no command that the page list lacks.
    for (const auto& [name, arguments] : table) {
        EXPECT_TRUE(commands.contains(name)) << "the table has a command the page does not know: " << name;
    }
}

// Names are 8 to 30 bytes, never 9, 24 or 29: a cheap guard against a mistyped name.
TEST(CommandTable, NameLengthsAreThoseThePageUses) {
    for (const CommandSpec& definition : command_table()) {
        // Puts the name into any failure below, since the checks alone show only a length.
        SCOPED_TRACE(std::string(definition.name));
        EXPECT_GE(definition.name.size(), 8u);
        EXPECT_LE(definition.name.size(), 30u);
        EXPECT_NE(definition.name.size(), 9u);
        EXPECT_NE(definition.name.size(), 24u);
        EXPECT_NE(definition.name.size(), 29u);
    }
}

TEST(CommandTable, LookupIsExact) {
    // ASSERT stops the test here on null, so the dereference on the next line never runs on a
    // missing command.
    ASSERT_NE(find_command("toggle_plugin"), nullptr);
    EXPECT_EQ(find_command("toggle_plugin")->name, "toggle_plugin");
    // Each lookup below differs from a real name by one change: letter case, a trailing space, a
    // hyphen for the underscore, or a dropped last letter.
    EXPECT_EQ(find_command("Toggle_plugin"), nullptr);
    EXPECT_EQ(find_command("toggle_plugin "), nullptr);
    EXPECT_EQ(find_command("toggle-plugin"), nullptr);
    EXPECT_EQ(find_command("toggle_plugi"), nullptr);
}

}  // namespace
}  // namespace vosterly
