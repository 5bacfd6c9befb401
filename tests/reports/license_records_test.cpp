// The licence, note and rating commands as the page calls them: what each writes, that the
// two licence columns stay independent, and what the argument decoding refuses.
#include <gtest/gtest.h>

#include "database/connection.hpp"
#include "stored_plugins.hpp"
#include "support/page_call_runner.hpp"
#include "support/recording_app_handle.hpp"
#include "support/temp_home.hpp"

namespace vosterly {
namespace {

using namespace vosterly::test;

// Builds a complete licence object of the eight fields, with the same text as id and product_id.
Json license_object(const std::string& name) {
    return Json{{"id", "L1"},          {"name", name},       {"publisher", "Acme"}, {"license_type", "Permanent"},
                {"deposit_date", "d"}, {"activation_location", "a"}, {"user_name", "u"}, {"product_id", "L1"}};
}

// SetUp stores one plug-in and keeps the id that store_plugin returns, capturing standard output
// while it runs and throwing it away.
class LicenseRecords : public ::testing::Test {
protected:
    TempHome home;
    RecordingAppHandle app;
    std::string id;

    void SetUp() override {
        ::testing::internal::CaptureStdout();
        id = store_plugin("p1", "Verb", "Acme");
        ::testing::internal::GetCapturedStdout();
    }

    CallOutcome call(const std::string& command, Json args) { return run_page_call(command, std::move(args), app); }
};

TEST_F(LicenseRecords, IlokLicenceIsStoredWholeInFieldOrderAndClearedAlone) {
    Json first = license_object("First");
    // An unknown field is ignored, not refused.
    first["extra"] = "ignored";
    ASSERT_EQ(call("update_plugin_ilok_license", Json{{"id", id}, {"license", first}}).answer->json, "null");
    // A manual licence is set so the test can show that clearing the iLok licence leaves it.
    ASSERT_TRUE(call("update_plugin_manual_license", Json{{"id", id}, {"licenseType", "serial"}, {"serialNumber", "K"}}).ok());
    // The second licence replaces the first; an array of the eight texts is a licence too.
    ASSERT_TRUE(call("update_plugin_ilok_license",
                     Json{{"id", id}, {"license", Json::array({"L2", "Second", "P", "T", "D", "A", "U", "L2"})}})
                    .ok());
    // The array's eight texts are stored in field order, starting with id and ending with
    // product_id, and replace the first licence whole.
    EXPECT_EQ(stored_text(id, "license_info"),
              R"({"id":"L2","name":"Second","publisher":"P","license_type":"T","deposit_date":"D",)"
              R"("activation_location":"A","user_name":"U","product_id":"L2"})");

    ASSERT_EQ(call("clear_plugin_ilok_license", Json{{"id", id}}).answer->json, "null");
    EXPECT_EQ(stored_text(id, "license_info"), std::nullopt);
    // Clearing the iLok licence leaves the manual licence as it was.
    EXPECT_EQ(stored_text(id, "manual_license"), R"({"type":"serial","serial_number":"K"})");

    // Clearing a licence that is not there, or of an id no row has, is no error.
    EXPECT_TRUE(call("clear_plugin_ilok_license", Json{{"id", id}}).ok());
    EXPECT_TRUE(call("clear_plugin_ilok_license", Json{{"id", "nobody"}}).ok());
    // An update naming an id with no row also succeeds, so a write that matches nothing is not
    // treated as an error.
    EXPECT_TRUE(call("update_plugin_ilok_license", Json{{"id", "nobody"}, {"license", first}}).ok());
}

TEST_F(LicenseRecords, ManualLicenceSerialNumberMayBeAbsentNullOrEmpty) {
    ASSERT_TRUE(call("update_plugin_ilok_license", Json{{"id", id}, {"license", license_object("Kept")}}).ok());
    ASSERT_TRUE(call("update_plugin_manual_license", Json{{"id", id}, {"licenseType", "none"}}).ok());
    // An absent serial number is stored as null, and the iLok record is left alone.
    EXPECT_EQ(stored_text(id, "manual_license"), R"({"type":"none","serial_number":null})");
    EXPECT_TRUE(stored_text(id, "license_info").has_value()) << "the iLok record is independent";
    ASSERT_TRUE(call("update_plugin_manual_license", Json{{"id", id}, {"licenseType", "serial"}, {"serialNumber", nullptr}}).ok());
    EXPECT_EQ(stored_text(id, "manual_license"), R"({"type":"serial","serial_number":null})");
    ASSERT_TRUE(call("update_plugin_manual_license", Json{{"id", id}, {"licenseType", "x\"y"}, {"serialNumber", ""}}).ok());
    // The quotation mark in the type is escaped in the stored JSON text.
    EXPECT_EQ(stored_text(id, "manual_license"), R"({"type":"x\"y","serial_number":""})");
    ASSERT_EQ(call("clear_plugin_manual_license", Json{{"id", id}}).answer->json, "null");
    EXPECT_EQ(stored_text(id, "manual_license"), std::nullopt);
    EXPECT_TRUE(stored_text(id, "license_info").has_value());
}

TEST_F(LicenseRecords, NotesAndRatingsAreStoredAsPassed) {
    ASSERT_TRUE(call("update_plugin_notes", Json{{"pluginId", id}, {"notes", ""}}).ok());
    // An empty note is stored as an empty string, not as NULL.
    EXPECT_EQ(stored_text(id, "user_notes"), "");
    ASSERT_TRUE(call("update_plugin_notes", Json{{"pluginId", id}, {"notes", "it's good"}}).ok());
    EXPECT_EQ(stored_text(id, "user_notes"), "it's good");
    ASSERT_TRUE(call("update_plugin_notes", Json{{"pluginId", id}}).ok());
    // Leaving notes out clears the column to NULL.
    EXPECT_EQ(stored_text(id, "user_notes"), std::nullopt);

    // A negative rating is accepted as it is.
    ASSERT_TRUE(call("update_plugin_rating", Json{{"pluginId", id}, {"rating", -3}}).ok());
    EXPECT_EQ(stored_integer(id, "user_rating"), -3);
    // 2.5 is not an integer, 3000000000 exceeds the 32-bit signed maximum of 2147483647, and "5"
    // is a string; each is refused with an error that mentions rating.
    for (const Json& bad : {Json(2.5), Json(3000000000LL), Json("5")}) {
        auto refused = call("update_plugin_rating", Json{{"pluginId", id}, {"rating", bad}});
        EXPECT_FALSE(refused.ok()) << bad;
        EXPECT_NE(refused.error().find("rating"), std::string::npos) << refused.error();
    }
    // The refused calls left the earlier rating in place.
    EXPECT_EQ(stored_integer(id, "user_rating"), -3);
    // A null rating clears the column.
    ASSERT_TRUE(call("update_plugin_rating", Json{{"pluginId", id}, {"rating", nullptr}}).ok());
    EXPECT_EQ(stored_integer(id, "user_rating"), std::nullopt);
}

TEST_F(LicenseRecords, IncompleteLicenceIsRefusedBeforeAnythingIsWritten) {
    Json partial = license_object("Partial");
    // Without product_id the licence is incomplete and is refused while the arguments are decoded,
    // so nothing is written.
    partial.erase("product_id");
    auto refused = call("update_plugin_ilok_license", Json{{"id", id}, {"license", partial}});
    EXPECT_FALSE(refused.ok());
    EXPECT_NE(refused.error().find("license"), std::string::npos) << refused.error();
    EXPECT_EQ(stored_text(id, "license_info"), std::nullopt);
}

TEST_F(LicenseRecords, DatabaseFailureGetsTheCommandsPrefix) {
    // A table the statements cannot write stands for any database failure.
    {
        auto db = lock_database();
        ASSERT_TRUE(db);
        // Every UPDATE on plugins aborts with the message 'refused', so each of the six commands,
        // the clearing ones included, fails on its UPDATE.
        ASSERT_TRUE(execute(db->handle(),
                            "CREATE TRIGGER refuse BEFORE UPDATE ON plugins BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    }
    const std::vector<std::pair<std::string, Json>> calls = {
        {"update_plugin_ilok_license", Json{{"id", id}, {"license", license_object("X")}}},
        {"clear_plugin_ilok_license", Json{{"id", id}}},
        {"update_plugin_manual_license", Json{{"id", id}, {"licenseType", "none"}}},
        {"clear_plugin_manual_license", Json{{"id", id}}},
        {"update_plugin_notes", Json{{"pluginId", id}, {"notes", "n"}}},
        {"update_plugin_rating", Json{{"pluginId", id}, {"rating", 1}}},
    };
    // Each prefix is matched by index to the call above it, and the SQLite message follows it.
    const std::vector<std::string> prefixes = {"Failed to update iLok license: ", "Failed to clear iLok license: ",
                                               "Failed to update manual license: ", "Failed to clear manual license: ",
                                               "Failed to update notes: ", "Failed to update rating: "};
    for (std::size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(call(calls[i].first, calls[i].second).error(), prefixes[i] + "refused") << calls[i].first;
    }
}

}  // namespace
}  // namespace vosterly
