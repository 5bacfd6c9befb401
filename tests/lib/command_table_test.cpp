// The command table against the page's contract, and the registered bodies against the table.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "lib/command_table.hpp"
#include "lib/dispatcher_detail.hpp"

namespace vosterly {
namespace {

std::set<std::string> names_where(bool (*keep)(const CommandSpec&)) {
    std::set<std::string> names;
    for (const CommandSpec& definition : command_table()) {
        if (keep(definition)) names.emplace(definition.name);
    }
    return names;
}

TEST(CommandTable, HoldsTheFortyNineCommandsWithTheirKinds) {
    EXPECT_EQ(command_table().size(), 49u);
    EXPECT_EQ(names_where([](const CommandSpec&) { return true; }).size(), 49u) << "a name occurs twice";

    EXPECT_EQ(names_where([](const CommandSpec& s) { return s.kind == CommandKind::Asynchronous; }),
              (std::set<std::string>{"scan_plugins", "refresh_plugins", "rescan_plugins", "reset_vosterly",
                                     "find_duplicates", "import_ilok_csv", "save_csv_to_path",
                                     "save_plugin_paths_setting", "save_plugin_path_types_setting"}));
    EXPECT_EQ(names_where([](const CommandSpec& s) { return s.takes_app_handle; }),
              (std::set<std::string>{"scan_plugins", "refresh_plugins", "import_ilok_csv", "reset_vosterly"}));
}

// Names are 8 to 30 bytes, never 9, 24 or 29: a cheap guard against a mistyped name.
TEST(CommandTable, NameLengthsAreThoseThePageUses) {
    for (const CommandSpec& definition : command_table()) {
        SCOPED_TRACE(std::string(definition.name));
        EXPECT_GE(definition.name.size(), 8u);
        EXPECT_LE(definition.name.size(), 30u);
        EXPECT_NE(definition.name.size(), 9u);
        EXPECT_NE(definition.name.size(), 24u);
        EXPECT_NE(definition.name.size(), 29u);
    }
}

TEST(CommandTable, LookupIsExact) {
    ASSERT_NE(find_command("toggle_plugin"), nullptr);
    EXPECT_EQ(find_command("toggle_plugin")->name, "toggle_plugin");
    EXPECT_EQ(find_command("Toggle_plugin"), nullptr);
    EXPECT_EQ(find_command("toggle_plugin "), nullptr);
    EXPECT_EQ(find_command("toggle-plugin"), nullptr);
    EXPECT_EQ(find_command("toggle_plugi"), nullptr);
}

// A body registered under a name the table does not know could never be called, and a
// second body for one name would be silently ignored: both are registration mistakes.
TEST(RegisteredBodies, EachNamesOneCommandOfTheTable) {
    std::set<std::string> seen;
    for (const BodyEntry& entry : registered_bodies()) {
        std::string name(entry.name);
        EXPECT_NE(find_command(name), nullptr) << "body for unknown command " << name;
        EXPECT_TRUE(seen.insert(name).second) << "two bodies for " << name;
        EXPECT_TRUE(static_cast<bool>(entry.body)) << "empty body for " << name;
    }
}

}  // namespace
}  // namespace vosterly
