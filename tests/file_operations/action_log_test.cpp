// The action log: writing with its two time forms and the 50-entry limit, reading newest
// first, undo of the three kinds with its error texts, and clearing.
#include <gtest/gtest.h>

#include <regex>

#include "database/connection.hpp"
#include "database/sqlite_statement.hpp"
#include "helpers/file_ops_test.hpp"
#include "platform/clocks.hpp"

namespace vosterly {
namespace {

using namespace vosterly::test;
using namespace std::chrono_literals;

// Each helper sends the keys its command needs and checks the answer with EXPECT or ASSERT, so a
// failed call is reported and the test can continue.
class ActionLog : public FileOpsTest {
protected:
    // log sends all four keys that log_action requires. On failure it answers a null Json, so a
    // test indexing the result still runs and reports its other mismatches.
    Json log(const std::string& type, Json data, bool can_undo = true, const std::string& description = "d") {
        auto logged = call("log_action", {{"actionType", type}, {"description", description}, {"data", data},
                                          {"canUndo", can_undo}});
        EXPECT_TRUE(logged.ok()) << logged.error();
        return logged.ok() ? logged.value() : Json();
    }
    Json entries() {
        auto read = call("get_action_log");
        EXPECT_TRUE(read.ok()) << read.error();
        return read.ok() ? read.value()["entries"] : Json();
    }
    CallOutcome undo(const std::string& id) { return call("undo_action", {{"actionId", id}}); }
    // A successful undo answers JSON null; undone asserts both the success and that null answer.
    void undone(const std::string& id) {
        auto undone = undo(id);
        ASSERT_TRUE(undone.ok()) << undone.error();
        EXPECT_EQ(undone.json(), Json(nullptr));
    }
};

TEST_F(ActionLog, AnEntryAnswersLocalTimeAndIsListedWithItsStoredUtcTime) {
    // In the POSIX TZ form the sign is inverted, so "XYZ-05:30" lies 5 h 30 min east of UTC and
    // needs no zone database. 1706745599 s is 2024-01-31 23:59:59 UTC, which locally is 2024-02-01
    // 05:29:59. The answered date therefore proves the local form.
    ScopedEnv tz("TZ", "XYZ-05:30");  // a local time 5 h 30 min ahead of UTC, without tz data
    // Only the wall clock is fixed; the first slot, which HandClocks fills with uptime, stays
    // null.
    ClockOverride clocks{nullptr, [] { return std::chrono::system_clock::time_point(1706745599s); }};
    const Json written = log("disable", Json::parse(R"({"plugin_id":"p1","b":[1,{"z":1,"a":2}]})"), true, "Disabled X");
    // A random version-4 UUID: a 4 opens the third group, and the fourth group starts with 8, 9, a
    // or b.
    EXPECT_TRUE(std::regex_match(written["id"].get<std::string>(),
                                 std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
    EXPECT_EQ(written["timestamp"], "2024-02-01 05:29:59");
    // Keys in the record's order; members inside data in byte order, as stored.
    EXPECT_EQ(to_compact_json(written).substr(44),
              ",\"action_type\":\"disable\",\"description\":\"Disabled X\",\"timestamp\":\"2024-02-01 05:29:59\","
              "\"data\":{\"b\":[1,{\"a\":2,\"z\":1}],\"plugin_id\":\"p1\"},\"can_undo\":true}");

    const Json listed = entries();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0]["id"], written["id"]);
    // Listing gives the stored UTC time in ISO form with +00:00, with an optional 3-, 6- or
    // 9-digit fraction, unlike the local text answered when writing.
    EXPECT_TRUE(std::regex_match(listed[0]["timestamp"].get<std::string>(),
                                 std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6}|\.\d{9})?\+00:00)")))
        << listed[0]["timestamp"];
    EXPECT_EQ(listed[0]["data"], written["data"]);
}

TEST_F(ActionLog, NullDataIsStoredAsNullAndAMissingDataKeyIsRefused) {
    log("note", nullptr);
    EXPECT_EQ(entries()[0]["data"], Json(nullptr));
    {
        auto db = lock_database();
        auto stored = Statement::prepare(db->handle(), "SELECT data FROM action_log");
        ASSERT_TRUE(stored && stored->step().value_or(false));
        // JSON null is stored as the text "null", not as SQL NULL.
        EXPECT_EQ(stored->text(0).value_or("?"), "null");
    }
    auto missing = call("log_action", {{"actionType", "x"}, {"description", "d"}, {"canUndo", true}});
    // A null data value is accepted, but an absent data key is refused before anything is written.
    EXPECT_EQ(missing.error(), "invalid args `data` for command `log_action`: command log_action missing required key data");
}

TEST_F(ActionLog, KeepsTheFiftyNewestNewestFirst) {
    std::vector<std::string> ids;
    // 51 entries, one past the limit: only the oldest, ids[0], must go.
    for (int i = 0; i < 51; ++i) ids.push_back(log("note", Json(i))["id"]);
    const Json listed = entries();
    ASSERT_EQ(listed.size(), 50u);
    EXPECT_EQ(listed.front()["id"], ids.back());
    // Newest first, so the back of the list is the second entry written.
    EXPECT_EQ(listed.back()["id"], ids[1]);
    for (const Json& entry : listed) EXPECT_NE(entry["id"], ids[0]);
    auto db = lock_database();
    // The table itself holds 50 rows, so the limit prunes storage, not only the listing.
    EXPECT_EQ(query_int32(db->handle(), "SELECT COUNT(*) FROM action_log").value_or(-1), 50);
}

TEST_F(ActionLog, UndoesADisableAnEnableAndAMove) {
    const std::string vst3 = at_home("Library/Audio/Plug-Ins/VST3");
    make_dirs(vst3 + "/Foo.vst3.disabled");
    const std::string id = store_plugin(vst3 + "/Foo.vst3.disabled", "Foo");

    const Json disabled = log("disable", {{"plugin_id", id}});
    // Undoing a disable renames the bundle to drop ".disabled" and updates the row's path.
    undone(disabled["id"]);
    EXPECT_EQ(names_in(vst3), std::vector<std::string>{"Foo.vst3"});
    EXPECT_EQ(row_state(id), vst3 + "/Foo.vst3|1|NULL");

    const Json enabled = log("enable", {{"plugin_id", id}});
    undone(enabled["id"]);
    EXPECT_EQ(names_in(vst3), std::vector<std::string>{"Foo.vst3.disabled"});

    make_dirs(at_home("Moved/Bar.vst3"));
    // Logging checks no path, so this entry is written before Back exists.
    const Json moved = log("move", {{"original_path", at_home("Back/Bar.vst3")}, {"new_path", at_home("Moved/Bar.vst3")}});
    make_dirs(at_home("Back"));
    undone(moved["id"]);
    EXPECT_TRUE(exists_at(at_home("Back/Bar.vst3")));
    EXPECT_FALSE(exists_at(at_home("Moved/Bar.vst3")));
    EXPECT_EQ(entries(), Json::array());  // each undone entry left the log
}

TEST_F(ActionLog, UndoRefusalsKeepTheEntry) {
    const std::string vst3 = at_home("Library/Audio/Plug-Ins/VST3");
    make_dirs(at_home("Here/Bar.vst3"));
    make_dirs(at_home("There/Bar.vst3"));
    struct Case {
        std::string type;
        Json data;
        bool can_undo;
        std::string error;
    };
    // Refusals cover five cases: can_undo false, a type with a different letter case, an unknown
    // plugin id, mv's own error text for a missing source, and a target that already exists.
    const std::vector<Case> cases = {
        {"disable", {{"plugin_id", "p"}}, false, "This action cannot be undone"},
        {"Disable", {{"plugin_id", "p"}}, true, "Unknown action type"},
        {"enable", {{"plugin_id", "no-such-plugin"}}, true, "Plugin with ID no-such-plugin not found"},
        {"move", {{"original_path", at_home("Back/Gone.vst3")}, {"new_path", at_home("Gone.vst3")}}, true,
         "Failed to undo move: mv: cannot stat '" + at_home("Gone.vst3") + "': No such file or directory\n"},
        // Moving back onto something there now would replace it or nest inside it.
        {"move", {{"original_path", at_home("There/Bar.vst3")}, {"new_path", at_home("Here/Bar.vst3")}}, true,
         "Failed to undo move: " + at_home("There/Bar.vst3") + " already exists"},
    };
    std::vector<std::string> ids;
    for (const Case& c : cases) {
        const std::string id = log(c.type, c.data, c.can_undo)["id"];
        ids.push_back(id);
        EXPECT_EQ(undo(id).error(), c.error) << c.type;
    }
    // Every refused undo left its entry in the log.
    EXPECT_EQ(entries().size(), cases.size());
    EXPECT_TRUE(exists_at(at_home("Here/Bar.vst3")));
    // There/Bar.vst3 is still empty, so Here/Bar.vst3 was not moved inside it.
    EXPECT_EQ(names_in(at_home("There/Bar.vst3")), std::vector<std::string>{});
}

// Data lacking plugin_id, or with a non-string original_path, is undone as a no-op that still
// removes the entry. An unknown id answers null and removes nothing.
TEST_F(ActionLog, UndoWithoutUsableDataOrOfAnUnknownIdChangesNothingButTheLog) {
    const std::string entry = log("disable", {{"other", 1}})["id"];
    const std::string move = log("move", {{"original_path", 5}, {"new_path", "x"}})["id"];
    auto none = undo("not-an-entry");
    ASSERT_TRUE(none.ok());
    EXPECT_EQ(none.json(), Json(nullptr));
    EXPECT_EQ(entries().size(), 2u);
    ASSERT_TRUE(undo(entry).ok());
    ASSERT_TRUE(undo(move).ok());
    EXPECT_EQ(entries(), Json::array());
}

TEST_F(ActionLog, ClearingEmptiesTheLog) {
    // Clearing an already empty log succeeds and answers null.
    EXPECT_EQ(call("clear_action_log").json(), Json(nullptr));
    log("note", 1);
    log("note", 2);
    ASSERT_TRUE(call("clear_action_log").ok());
    EXPECT_EQ(entries(), Json::array());
}

}  // namespace
}  // namespace vosterly
