// The registry that gathers every subsystem's command bodies: the bodies and the table's commands
// match one for one, and the tag link commands, whose bodies live in the database, still empty
// the scan cache.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "command_interface/command_table.hpp"
#include "commands/command_registry.hpp"
#include "database/connection.hpp"
#include "database/plugin_rows.hpp"
#include "plugin_scanner/scan_cache.hpp"
#include "support/open_library_quietly.hpp"
#include "support/page_call_runner.hpp"
#include "support/recording_app_handle.hpp"
#include "support/temp_home.hpp"

namespace vosterly {
namespace {

using namespace vosterly::test;

// The table and the bodies, both ways: a table command without a body answers "Command NAME
// not found" to the page, a body under a name the table does not know could never be called,
// and a second body for one name would be silently ignored.
TEST(RegisteredBodies, EveryCommandOfTheTableHasOneBodyAndEveryBodyARow) {
    std::multiset<std::string> bodies;
    for (const BodyEntry& entry : registered_bodies()) {
        bodies.emplace(entry.name);
        EXPECT_TRUE(static_cast<bool>(entry.body)) << "empty body for " << entry.name;
    }
    std::set<std::string> table;
    for (const CommandSpec& command : command_table()) {
        table.emplace(command.name);
        EXPECT_EQ(bodies.count(std::string(command.name)), 1u) << "bodies registered for " << command.name;
    }
    for (const std::string& name : bodies) {
        EXPECT_TRUE(table.contains(name)) << "body for a command the table lacks: " << name;
    }
}

// Every cached plug-in carries its tag names: a link command that succeeded empties the cache,
// whether or not it changed a link, and one that failed leaves it as it was.
TEST(RegisteredBodies, TagLinkCommandsEmptyTheScanCacheOnlyWhenTheySucceed) {
    TempHome home;
    ASSERT_TRUE(open_library_quietly().has_value());

    // Stands for what the cache held; no scan would list this plug-in again.
    auto cache_with_marker = [] {
        ScanResult marked;
        Plugin plugin;
        plugin.id = "cached-marker";
        plugin.name = "Marker";
        plugin.path = "/nowhere/Marker.vst3";
        marked.plugins.push_back(plugin);
        store_scan_result(std::move(marked));
    };
    auto marker_cached = [] {
        auto list = get_or_scan_plugins();
        return list && first_plugin_with_id(*list, "cached-marker") != nullptr;
    };
    auto call = [](const std::string& name, Json args) {
        RecordingAppHandle app;
        ::testing::internal::CaptureStderr();
        CallOutcome outcome = run_page_call(name, std::move(args), app);
        ::testing::internal::GetCapturedStderr();
        return outcome;
    };

    Plugin stored;
    stored.id = "stored-plugin";
    stored.name = "Stored";
    stored.path = home.path().string() + "/Stored.vst3";
    ASSERT_TRUE(upsert_plugin(plugin_to_row(stored)).has_value());
    const Json tag = call("create_tag", {{"name", "Fav"}, {"color", "#123456"}}).value();

    struct Case {
        const char* command;
        const char* plugin;
        bool succeeds;
    };
    // A plug-in without a row fails the link's foreign key; removing a link that is not there
    // is no error, and empties the cache all the same.
    for (const Case& c : {Case{"add_tag_to_plugin", "no-such-plugin", false},
                          Case{"add_tag_to_plugin", "stored-plugin", true},
                          Case{"remove_tag_from_plugin", "stored-plugin", true},
                          Case{"remove_tag_from_plugin", "no-such-plugin", true}}) {
        SCOPED_TRACE(std::string(c.command) + " " + c.plugin);
        cache_with_marker();
        ASSERT_TRUE(marker_cached());
        const CallOutcome outcome = call(c.command, {{"pluginId", c.plugin}, {"tagId", tag["id"]}});
        EXPECT_EQ(outcome.ok(), c.succeeds);
        EXPECT_EQ(marker_cached(), !c.succeeds);
    }
}

}  // namespace
}  // namespace vosterly
