// The iLok licence import end to end: reading the export, matching, storing, the progress
// events and the answer; the records it skips; and the files and failures it refuses.
#include <gtest/gtest.h>

#include <atomic>
#include <map>

#include "database/connection.hpp"
#include "database/license_json.hpp"
#include "database/plugin_rows.hpp"
#include "database/sqlite_statement.hpp"
#include "reports/ilok_csv.hpp"
#include "reports/ilok_import.hpp"
#include "reports/ilok_matching.hpp"
#include "peak_memory.hpp"
#include "stored_plugins.hpp"
#include "support/page_call_runner.hpp"
#include "support/recording_app_handle.hpp"
#include "support/temp_home.hpp"

namespace vosterly {
namespace {

using namespace vosterly::test;
using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

// Wraps the text in double quotes and doubles each quote inside it, so `Verb, "Deluxe"` becomes
// `"Verb, ""Deluxe"""` and the comma stays inside one field.
std::string csv_quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        // A quote is written twice: the extra one goes in first, then the loop appends the
        // character itself.
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

// One licence record as the export writes it: 18 quoted columns.
std::string licence_line(const std::string& name, const std::string& publisher, const std::string& id = "ID-1") {
    // Columns the import does not read stay empty. Column 17 carries the id, and the expected
    // answers show that id given as both "id" and "product_id".
    std::vector<std::string> columns(18, "");
    columns[0] = "Row";
    columns[1] = name;
    columns[2] = publisher;
    columns[5] = "2021-03-04";
    columns[6] = "Permanent";
    columns[10] = "Computer";
    columns[11] = "someone";
    columns[17] = id;
    std::string line;
    // Every column after the first gets a leading comma, so 18 columns give 17 separators and no
    // trailing comma.
    for (std::size_t i = 0; i < columns.size(); ++i) line += (i ? "," : "") + csv_quoted(columns[i]);
    return line;
}

std::string export_text(const std::vector<std::string>& records) {
    // The first two lines are a title and a header. The import drops both and reads records by
    // position, so the header's seven names need not match the 18 record columns.
    std::string text = "iLok License Export\nRow,Name,Publisher,c3,c4,Date,Type\n";
    for (const auto& record : records) text += record + "\n";
    return text;
}

using Progress = std::vector<std::pair<int, std::string>>;

// Pairs each progress event's percentage with its step text, in the order the events were
// delivered.
Progress progress_of(const RecordingAppHandle& app) {
    Progress out;
    for (const Json& payload : app.delivered_payloads(kLicenseImportProgressEvent)) {
        out.emplace_back(payload["progress"].get<int>(), payload["step"].get<std::string>());
    }
    return out;
}

// Lets the first `deliveries` events through, then fails every further one.
class FailingAfter : public AppHandle {
public:
    // `left_` is decremented after the comparison, so FailingAfter(0) fails the first event and
    // FailingAfter(3) delivers three events before failing. The counter is atomic, so each call,
    // from any thread, takes exactly one unit.
    explicit FailingAfter(int deliveries) : left_(deliveries) {}
    std::expected<void, std::string> emit_event(const std::string&, const std::string&) override {
        if (left_-- > 0) return {};
        return std::unexpected(std::string("page gone"));
    }
    bool request_exit(int) override { return false; }
    // The task runs on the calling thread, so the import has finished and its events are settled
    // when the call returns.
    void spawn(std::function<void()> task) override { task(); }

private:
    std::atomic<int> left_;
};

// Each test gets its own home and an app handle that records events. `diagnostics` holds what the
// last import wrote to standard error.
class IlokImport : public ::testing::Test {
protected:
    TempHome home;
    RecordingAppHandle app;
    std::string diagnostics;

    // Standard output is captured and then thrown away around the stores, so their output stays
    // out of the test log. p1 and p2 share a name and maker, which makes them equal candidates for
    // one licence.
    void SetUp() override {
        ::testing::internal::CaptureStdout();
        store_plugin("p1", "Delay One", "Acme");
        store_plugin("p2", "Delay One", "Acme", "AU");  // the same product in another format
        store_plugin("p3", "Verb", "Other Labs");
        ::testing::internal::GetCapturedStdout();
    }

    // Goes through the page-call path by name with the text as `csvContent`, as the page would.
    // The answer comes back as JSON and the work runs through the handle's spawn.
    CallOutcome import(const std::string& text) {
        CaptureStderr();
        CallOutcome outcome = run_page_call("import_ilok_csv", Json{{"csvContent", text}}, app);
        diagnostics = GetCapturedStderr();
        return outcome;
    }

    // Calls the import function directly, so any AppHandle can be passed, including FailingAfter.
    // The result is the typed result, not JSON.
    std::expected<IlokImportResult, std::string> import_with(AppHandle& handle, const std::string& text) {
        CaptureStderr();
        auto result = import_ilok_licenses(text, handle);
        diagnostics = GetCapturedStderr();
        return result;
    }
};

// The second licence matches nothing, so two of three match. The third holds a comma and quotes
// that must survive parsing for it to match p3.
TEST_F(IlokImport, MatchesStoresReportsAndAnswers) {
    const CallOutcome outcome = import(export_text({
        licence_line("Delay One", "Acme", "A-1"),
        licence_line("Nothing Like It", "Nobody", "N-1"),
        licence_line("Verb, \"Deluxe\"", "Other-Labs", "V-1"),  // a comma and quotes inside a field
    }));
    ASSERT_TRUE(outcome.ok()) << outcome.error();
    EXPECT_EQ(app.tasks_spawned(), 1u) << "the import runs as a task";
    EXPECT_EQ(outcome.answer->json,
              R"({"matched_count":2,"total_count":3,"matched_plugins":[)"
              R"({"plugin_id":"p1","license":{"id":"A-1","name":"Delay One","publisher":"Acme","license_type":"Permanent",)"
              R"("deposit_date":"2021-03-04","activation_location":"Computer","user_name":"someone","product_id":"A-1"}},)"
              R"({"plugin_id":"p3","license":{"id":"V-1","name":"Verb, \"Deluxe\"","publisher":"Other-Labs",)"
              R"("license_type":"Permanent","deposit_date":"2021-03-04","activation_location":"Computer",)"
              R"("user_name":"someone","product_id":"V-1"}}]})");
    // After the 10 and 30 steps, licence i of n reports 30 + 60·i/n before its match. For three
    // licences that gives 30, 50, 70, so the per-licence values never reach 90; 100 follows the
    // loop.
    EXPECT_EQ(progress_of(app), (Progress{{10, "Parsing CSV file..."},
                                          {30, "Matching licenses to plugins..."},
                                          {30, "Matched 1 of 3 licenses"},
                                          {50, "Matched 2 of 3 licenses"},
                                          {70, "Matched 3 of 3 licenses"},
                                          {100, "Import complete!"}}));
    // Exactly one licences-updated event, carrying the matched count, and it is delivered last,
    // after the 100 % step.
    EXPECT_EQ(app.delivered_payloads(kLicensesUpdatedEvent), (std::vector<Json>{Json{{"matched_count", 2}}}));
    EXPECT_EQ(app.events().back().name, kLicensesUpdatedEvent);

    // The earliest of the two equal rows gets the licence; the other format gets nothing.
    EXPECT_EQ(stored_text("p1", "license_info"),
              R"({"id":"A-1","name":"Delay One","publisher":"Acme","license_type":"Permanent",)"
              R"("deposit_date":"2021-03-04","activation_location":"Computer","user_name":"someone","product_id":"A-1"})");
    EXPECT_EQ(stored_text("p2", "license_info"), std::nullopt);
    EXPECT_TRUE(stored_text("p3", "license_info").has_value());

    // The [BEST] line comes before the [MATCH] line for the same licence, with the score written
    // to two decimals.
    EXPECT_NE(diagnostics.find("[BEST] 'Delay One' (iLok) best match is 'Delay One' (plugin) with score 0.50 (threshold: 0.13)\n"
                               "[MATCH] 'Delay One' (iLok) -> 'Delay One' (plugin) - Publisher: Acme -> Acme\n"),
              std::string::npos)
        << diagnostics;
    EXPECT_NE(diagnostics.find("[NO MATCH] 'Nothing Like It' (iLok) - Publisher: Nobody\n"), std::string::npos) << diagnostics;
    // The maker is written as the plug-in row has it ("Other Labs"), not as the export spells it.
    EXPECT_NE(diagnostics.find("[MATCH] 'Verb, \"Deluxe\"' (iLok) -> 'Verb' (plugin) - Publisher: Other-Labs -> Other Labs\n"),
              std::string::npos)
        << diagnostics;
}

// Scores are noted per licence. A later licence replaces a plug-in's stored licence only when it
// scores at least as high, so 0.4 does not displace 0.5 but an equal 0.5 does.
TEST_F(IlokImport, APluginKeepsItsBestScoringLicenceNotTheLastOne) {
    const CallOutcome outcome = import(export_text({
        licence_line("Delay One", "Acme", "BEST"),           // 0.5
        licence_line("Delay One Bundle", "Acme", "WORSE"),   // contains: 0.4
        licence_line("Verb", "Other Labs", "V-FIRST"),       // 0.5
        licence_line("Verb", "Other Labs", "V-LATER"),       // 0.5 again: the later one of equal scores stands
    }));
    ASSERT_TRUE(outcome.ok()) << outcome.error();
    const Json answer = outcome.value();
    EXPECT_EQ(answer["matched_count"], 4);
    std::vector<std::string> listed;
    for (const Json& match : answer["matched_plugins"]) listed.push_back(match["plugin_id"]);
    // The answer lists every match in licence order, even when one plug-in is matched more than
    // once.
    EXPECT_EQ(listed, (std::vector<std::string>{"p1", "p1", "p3", "p3"}));
    EXPECT_NE(stored_text("p1", "license_info")->find("\"id\":\"BEST\""), std::string::npos);
    EXPECT_NE(stored_text("p3", "license_info")->find("\"id\":\"V-LATER\""), std::string::npos);
}

TEST_F(IlokImport, ProgressFollowsTheNumberOfLicences) {
    // Each case pairs a licence count with its progress values. Four licences step by 60/4 = 15
    // from 30; one licence reports 30 once; none goes straight from 30 to 100.
    const std::vector<std::pair<std::size_t, std::vector<int>>> cases = {
        {0, {10, 30, 100}},
        {1, {10, 30, 30, 100}},
        {4, {10, 30, 30, 45, 60, 75, 100}},
    };
    for (const auto& [count, expected] : cases) {
        RecordingAppHandle handle;
        // The records match no stored plug-in, so the updated event still fires but carries a
        // count of 0.
        std::vector<std::string> records(count, licence_line("Unrelated Thing", "Nobody"));
        auto result = import_with(handle, export_text(records));
        ASSERT_TRUE(result) << result.error();
        std::vector<int> values;
        for (const Json& payload : handle.delivered_payloads(kLicenseImportProgressEvent)) values.push_back(payload["progress"]);
        EXPECT_EQ(values, expected) << count << " licences";
        EXPECT_EQ(result->total_count, static_cast<int>(count));
        EXPECT_EQ(handle.delivered_payloads(kLicensesUpdatedEvent), (std::vector<Json>{Json{{"matched_count", 0}}}));
    }
}

// The first two lines are dropped whatever they hold. Records with too few fields or an empty name
// are skipped and not counted, and a quoted line break stays inside the field.
TEST_F(IlokImport, ReadsRecordsByColumnAndSkipsShortOnes) {
    const std::string text =
        "Title line, dropped whatever it holds\r\n"
        "Header,Row,Taken,As,Header\r\n"
        "0,Delay One,Acme,3,4,date,type,7,8,9,place,user\r\n"     // 12 fields: no id
        "0,Verb\r\n"                                              // 2 fields: skipped
        ",,Acme,x\r\n"                                            // empty name: skipped
        "\r\n"                                                    // empty line: skipped
        "0,\"Multi\nLine\",Pub,3,4,5,6,7,8,9,10,11,12,13,14,15,16,ID,18,19";  // longer, quoted line break
    RecordingAppHandle handle;
    auto result = import_with(handle, text);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->total_count, 2);
    ASSERT_EQ(result->matched_plugins.size(), 1u);
    const IlokLicense& first = result->matched_plugins[0].license;
    // The 12-field record has no column 17, so both ids come out empty. Fields are taken by
    // position: date from column 5, type from 6, place from 10, user from 11.
    EXPECT_EQ(first, (IlokLicense{"", "Delay One", "Acme", "type", "date", "place", "user", ""}));
    EXPECT_NE(diagnostics.find("[NO MATCH] 'Multi\nLine' (iLok) - Publisher: Pub"), std::string::npos) << diagnostics;

    // A file whose first line is already the header loses its first licence to the header row.
    RecordingAppHandle again;
    // The header line is taken as the title and the first licence as the header, so only the
    // second licence is counted.
    auto shifted = import_with(again, "Row,Name,Publisher\n" + licence_line("Delay One", "Acme") + "\n" +
                                          licence_line("Verb", "Other Labs") + "\n");
    ASSERT_TRUE(shifted);
    EXPECT_EQ(shifted->total_count, 1);
}

// Each refused text delivers only the first progress event and leaves p1 without a licence, so
// parsing ends before any matching or storing starts.
TEST_F(IlokImport, RefusedFilesStoreNothing) {
    const std::string ok = licence_line("Delay One", "Acme");
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "CSV file is empty or missing headers"},
        {"only one line\n", "CSV file is empty or missing headers"},
        {"a\rb\r" + ok + "\r", "CSV file is empty or missing headers"},  // carriage returns alone end no line
        {export_text({ok, "0,\"Delay One,Acme,x"}), "Failed to parse CSV record: a quoted field is not closed before the end of the text"},
        {export_text({ok, std::string("0,Del\0ay,Acme", 13)}), "Failed to parse CSV record: line 4 holds a NUL byte"},
        {export_text({ok, "0,Caf\xE9,Acme"}), "Failed to parse CSV record: line 4 is not valid UTF-8"},
        {export_text({ok, "0," + std::string(kMaxIlokFieldBytes + 1, 'x') + ",Acme"}),
         "Failed to parse CSV record: a field ending in line 4 is longer than 65536 bytes"},
    };
    for (const auto& [text, error] : cases) {
        RecordingAppHandle handle;
        auto result = import_with(handle, text);
        ASSERT_FALSE(result) << error;
        EXPECT_EQ(result.error(), error);
        EXPECT_EQ(handle.delivered_payloads(kLicenseImportProgressEvent).size(), 1u) << "only the 10 % event: " << error;
        EXPECT_EQ(stored_text("p1", "license_info"), std::nullopt) << error;
    }
}

// A byte-order mark, CRLF or lone CR line ends after the title still leave both licences readable
// and matched.
TEST_F(IlokImport, AwkwardButReadableFilesImport) {
    const std::string delay = licence_line("Delay One", "Acme", "D");
    const std::string verb = licence_line("Verb", "Other Labs", "V");
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"\xEF\xBB\xBFTitle\nHeader\n" + delay + "\n" + verb, "a byte-order mark on the dropped line"},
        {"Title\r\nHeader\n" + delay + "\r\n" + verb + "\n", "mixed line ends"},
        {"Title\nHeader\n" + delay + "\r" + verb + "\r", "carriage returns ending records after line 1"},
    };
    for (const auto& [text, what] : cases) {
        RecordingAppHandle handle;
        auto result = import_with(handle, text);
        ASSERT_TRUE(result) << what << ": " << result.error();
        EXPECT_EQ(result->matched_count, 2) << what;
    }
}

// Each generated line has a name and a maker, so all 100000 count as licences. The final "Verb"
// licence must still reach p3, which shows it is read after them.
TEST_F(IlokImport, AHundredThousandLinesAreRead) {
    std::string text = "Title\nHeader\n";
    for (int i = 0; i < 100000; ++i) text += "0,Product " + std::to_string(i % 50) + ",Vendor " + std::to_string(i % 7) + "\n";
    text += licence_line("Verb", "Other Labs", "LAST") + "\n";
    RecordingAppHandle handle;
    auto result = import_with(handle, text);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->total_count, 100001);
    EXPECT_NE(stored_text("p3", "license_info")->find("\"id\":\"LAST\""), std::string::npos);
}

// Only the fields a licence takes are kept, and the lines are taken one at a time: a line of
// 20 million commas took some 640 MB, a text of 20 million line feeds some 320 MB.
TEST_F(IlokImport, ALineOfCommasOrATextOfLineFeedsTakesLittleMemory) {
    // Each text is 20 million bytes after the title and header, and neither holds a complete
    // record.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Title\nHeader\n" + std::string(20'000'000, ','), "a line of commas"},
        {"Title\nHeader\n" + std::string(20'000'000, '\n'), "line feeds"},
    };
    for (const auto& [text, what] : cases) {
        RecordingAppHandle handle;
        reset_peak_memory();
        const std::size_t before = peak_memory_bytes();
        auto result = import_with(handle, text);
        ASSERT_TRUE(result) << what << ": " << result.error();
        EXPECT_EQ(result->total_count, 0) << what;
        // Peak growth during the import must stay below the size of the text itself.
        EXPECT_LT(peak_memory_bytes() - before, text.size()) << what;
    }
}

// Three licences; the first two match p1 and p3.
TEST_F(IlokImport, FailedDeliveriesEndTheImportKeepingWhatWasMatched) {
    const std::string text = export_text({licence_line("Delay One", "Acme", "A"), licence_line("Verb", "Other Labs", "V"),
                                          licence_line("Unrelated", "Nobody")});
    {
        // With no event delivered, the 10 % step fails; with one, the 30 % step fails. In both
        // cases nothing has been stored yet.
        FailingAfter first(0);
        auto result = import_with(first, text);
        EXPECT_EQ(result.error(), "Failed to emit progress: page gone");
        FailingAfter thirty(1);
        EXPECT_EQ(import_with(thirty, text).error(), "Failed to emit progress: page gone");
        EXPECT_EQ(stored_text("p1", "license_info"), std::nullopt);
    }
    {
        // Events 10, 30 and the first licence's go through; the second licence's fails.
        FailingAfter second_licence(3);
        // p3's licence is already stored when the second licence's event fails, and stores made
        // before a failure are not undone.
        EXPECT_EQ(import_with(second_licence, text).error(), "Failed to emit progress: page gone");
        EXPECT_TRUE(stored_text("p1", "license_info").has_value());
        EXPECT_TRUE(stored_text("p3", "license_info").has_value()) << "matched before its event failed";
    }
    {
        RecordingAppHandle handle;
        // Only the final updated event fails. Progress has already reached 100 by then.
        handle.fail_event(kLicensesUpdatedEvent, "closed");
        EXPECT_EQ(import_with(handle, text).error(), "Failed to emit licenses updated event: closed");
        EXPECT_EQ(handle.delivered_payloads(kLicenseImportProgressEvent).back()["progress"], 100);
    }
}

TEST_F(IlokImport, StoreFailureIsReportedAndEarlierStoresStay) {
    // p4 is matched by the third licence, after p3, whose store the trigger refuses.
    store_plugin("p4", "Space", "Acme");
    {
        auto db = lock_database();
        ASSERT_TRUE(db);
        // The trigger aborts only updates of p3's license_info, and its message shows up in the
        // import's error text.
        ASSERT_TRUE(execute(db->handle(),
                            "CREATE TRIGGER refuse BEFORE UPDATE OF license_info ON plugins WHEN NEW.id = 'p3' "
                            "BEGIN SELECT RAISE(ABORT, 'disk says no'); END"));
    }
    RecordingAppHandle handle;
    auto result = import_with(handle, export_text({licence_line("Delay One", "Acme"), licence_line("Verb", "Other Labs"),
                                                   licence_line("Space", "Acme")}));
    // The first store stays, the third never runs, and no updated event is sent after the failure.
    EXPECT_EQ(result.error(), "Failed to update plugin license info: disk says no");
    EXPECT_TRUE(stored_text("p1", "license_info").has_value());
    EXPECT_EQ(stored_text("p4", "license_info"), std::nullopt);
    EXPECT_TRUE(handle.delivered_payloads(kLicensesUpdatedEvent).empty());
}

TEST_F(IlokImport, UnreadableDatabaseIsReported) {
    {
        auto db = lock_database();
        ASSERT_TRUE(db);
        // Renaming the table makes the plug-in load fail while the file itself still parses.
        ASSERT_TRUE(execute(db->handle(), "ALTER TABLE plugins RENAME TO plugins_elsewhere"));
    }
    RecordingAppHandle handle;
    auto result = import_with(handle, export_text({licence_line("Delay One", "Acme")}));
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().starts_with("Failed to get plugins from database: ")) << result.error();
    // Two progress events (10 and 30) are delivered, so the plug-ins are loaded after the 30 %
    // step.
    EXPECT_EQ(handle.delivered_payloads(kLicenseImportProgressEvent).size(), 2u);
}

// The threshold and the close-match band as the import applies them: one licence against the
// rows of each case, the lines the import writes and the row that gets the licence. No pair of
// texts scores exactly 0.13 in single precision; the nearest above it is 0.13000001.
TEST(IlokImportThreshold, OnlyScoresAboveTheThresholdMatchAndTheCloseOnesAreTold) {
    // A plain test with no fixture, so it makes its own home for the database.
    TempHome home;
    struct Case {
        const char* what;
        std::string name, publisher;
        std::vector<std::pair<std::string, std::string>> rows;  // name and maker, stored as r0, r1, ...
        std::string lines;                                     // what the import writes to standard error
        std::optional<std::string> matched;                    // the row given the licence
    };
    // Scores are written to two decimals, so 0.13000001 and 0.129 both print as 0.13. Only the one
    // below the threshold gets the close-match line, and a score of 0 for every row gives no
    // [BEST] line.
    const std::vector<Case> cases = {
        {"0.13000001, the nearest score above the threshold: a match", "abcde", "Acme", {{"fgahijklmn", ""}},
         "[BEST] 'abcde' (iLok) best match is 'fgahijklmn' (plugin) with score 0.13 (threshold: 0.13)\n"
         "[MATCH] 'abcde' (iLok) -> 'fgahijklmn' (plugin) - Publisher: Acme -> \n",
         "r0"},
        {"0.129, just below the threshold: a close match, written 0.13", "abcdef", "Acme", {{"aghijklm", ""}},
         "[BEST] 'abcdef' (iLok) best match is 'aghijklm' (plugin) with score 0.13 (threshold: 0.13)\n"
         "  -> CLOSE MATCH: Score 0.13 is just below threshold!\n"
         "[NO MATCH] 'abcdef' (iLok) - Publisher: Acme\n",
         std::nullopt},
        {"exactly 0.1, companies that contain each other: the best line only", "Zzz", "Acme", {{"Qqq", "Acme Audio"}},
         "[BEST] 'Zzz' (iLok) best match is 'Qqq' (plugin) with score 0.10 (threshold: 0.13)\n"
         "[NO MATCH] 'Zzz' (iLok) - Publisher: Acme\n",
         std::nullopt},
        {"equal company keys alone: 0.2, a match", "Zzz", "ACME", {{"Qqq", "acme"}},
         "[BEST] 'Zzz' (iLok) best match is 'Qqq' (plugin) with score 0.20 (threshold: 0.13)\n"
         "[MATCH] 'Zzz' (iLok) -> 'Qqq' (plugin) - Publisher: ACME -> acme\n",
         "r0"},
        {"nothing above 0: no best line", "Zzz", "", {{"Qqq", "Acme"}}, "[NO MATCH] 'Zzz' (iLok) - Publisher: \n",
         std::nullopt},
        {"no rows at all", "Zzz", "Acme", {}, "[NO MATCH] 'Zzz' (iLok) - Publisher: Acme\n", std::nullopt},
        {"of equal scores the earliest row", "Delay One", "Acme", {{"Other", "Zeta"}, {"Delay One", "Acme"}, {"Delay One", "Acme"}},
         "[BEST] 'Delay One' (iLok) best match is 'Delay One' (plugin) with score 0.50 (threshold: 0.13)\n"
         "[MATCH] 'Delay One' (iLok) -> 'Delay One' (plugin) - Publisher: Acme -> Acme\n",
         "r1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ::testing::internal::CaptureStdout();  // the schema's first-use lines
        {
            auto db = lock_database();
            ASSERT_TRUE(db);
            // Clears rows left by the previous case so they do not compete for this licence.
            ASSERT_TRUE(execute(db->handle(), "DELETE FROM plugins"));
        }
        for (std::size_t r = 0; r < c.rows.size(); ++r) {
            // Rows alternate between VST3 and AU, so equal rows differ only in format and id.
            store_plugin("r" + std::to_string(r), c.rows[r].first, c.rows[r].second, r % 2 ? "AU" : "VST3");
        }
        ::testing::internal::GetCapturedStdout();

        RecordingAppHandle handle;
        CaptureStderr();
        auto result = import_ilok_licenses(export_text({licence_line(c.name, c.publisher)}), handle);
        const std::string lines = GetCapturedStderr();
        ASSERT_TRUE(result) << result.error();
        EXPECT_EQ(lines, c.lines);
        EXPECT_EQ(result->matched_count, c.matched ? 1 : 0);
        for (std::size_t r = 0; r < c.rows.size(); ++r) {
            const std::string id = "r" + std::to_string(r);
            // Only the row named in `matched` may hold a licence; every other row must have none.
            EXPECT_EQ(stored_text(id, "license_info").has_value(), c.matched == id) << id;
        }
    }
}

// The choice of scoring every row in turn: the best score above 0, the earliest row of equal
// scores; the [BEST] line (and the close-match line) for it, as the import writes them; and a
// match only above 0.13.
const PluginRow* match_by_scoring_every_row(const IlokLicense& license, const std::vector<PluginRow>& rows) {
    // Starting `best_score` at 0 with a strict comparison means a zero score never chooses a row,
    // and of equal scores the earliest row stays.
    const PluginRow* best = nullptr;
    float best_score = 0.0f;
    for (const PluginRow& row : rows) {
        const float score = ilok_match_score(license, row);
        if (score > best_score) {
            best_score = score;
            best = &row;
        }
    }
    // With no positive score nothing is written, matching the cases where the import writes only
    // [NO MATCH].
    if (best == nullptr) return nullptr;
    write_best_match_lines(license, *best, best_score);
    // The [BEST] line is written whether or not the score passes. The comparison is strict, so a
    // score equal to 0.13f would not match.
    return best_score > 0.13f ? best : nullptr;
}

// The import matches many licences at once (in batches, on several threads, a repeated product
// matched once); its lines, its answer and what it stores must be exactly those of matching
// each licence in turn against every row. Over 256 licences, so that more than one batch runs.
TEST_F(IlokImport, ManyLicencesGiveTheLinesAndStoresOfMatchingOneByOne) {
    // Equal, contained, separator-differing, version-marked and non-ASCII names, so many licences
    // match and some compete for the same row.
    const std::vector<std::string> names = {"Delay One", "delay-one (Mono)", "Verb", "Verb 2", "Plate V2", "Plate V3",
                                            "Space", "Spaces", "Comp", "Compressor Deluxe", "EQ", "Pro-Q 3", "\xC3\x89" "cho",
                                            "Echo", "Tape", "Tape Echo", "Nothing", "Zz"};
    const std::vector<std::string> makers = {"Acme", "Other Labs", "ACME-Audio", "", "Zeta"};
    for (std::size_t n = 0; n < names.size(); ++n) {
        store_plugin("q" + std::to_string(n), names[n], makers[n % makers.size()], n % 2 ? "AU" : "VST3");
    }
    std::vector<IlokLicense> licences;
    std::vector<std::string> records;
    std::vector<std::string> licence_names = names;  // and some that no plug-in is called
    // Adds names no row resembles, so some licences match nothing.
    for (const char* other : {"Qqqqqqqqqq", "Wwww Jjjj", "Kkkkkkk", "Xxyyzz"}) licence_names.emplace_back(other);
    for (int i = 0; i < 300; ++i) {
        // There are 22 licence names, and 7 shares no factor with 22, so stepping by 7 visits
        // every name. Every fifth licence gets " Bundle", giving contained rather than equal
        // names.
        const std::string name = licence_names[(i * 7) % licence_names.size()] + (i % 5 == 0 ? " Bundle" : "");
        // Every fourth licence gets a maker no row has; the rest cycle through the stored makers.
        const std::string publisher = i % 4 == 3 ? "Nobody" : makers[(i * 3) % makers.size()];
        const std::string id = "L" + std::to_string(i);
        records.push_back(licence_line(name, publisher, id));
        licences.push_back(IlokLicense{id, name, publisher, "Permanent", "2021-03-04", "Computer", "someone", id});
    }
    auto rows = load_all_plugins();
    ASSERT_TRUE(rows) << rows.error();

    std::string expected_lines;
    std::vector<std::pair<std::string, std::size_t>> expected_matches;  // plug-in id, licence
    std::map<std::string, std::pair<float, std::size_t>> kept;          // plug-in id: best score, its licence
    // Builds the expected standard-error text and matches licence by licence, in export order,
    // using the one-row-at-a-time choice.
    for (std::size_t i = 0; i < licences.size(); ++i) {
        const IlokLicense& l = licences[i];
        CaptureStderr();
        const PluginRow* best = match_by_scoring_every_row(l, *rows);
        expected_lines += GetCapturedStderr();
        if (best == nullptr) {
            expected_lines += "[NO MATCH] '" + l.name + "' (iLok) - Publisher: " + l.publisher + "\n";
            continue;
        }
        expected_lines += "[MATCH] '" + l.name + "' (iLok) -> '" + best->name + "' (plugin) - Publisher: " + l.publisher +
                          " -> " + best->manufacturer + "\n";
        expected_matches.emplace_back(best->id, i);
        const float score = ilok_match_score(l, *best);
        auto [it, fresh] = kept.try_emplace(best->id, score, i);
        // A plug-in keeps the latest of its highest-scoring licences: a new score replaces the
        // kept one unless it is lower, as the import does.
        if (!fresh && !(score < it->second.first)) it->second = {score, i};
    }
    // Guards that the table really produces many matches and some misses, so the comparison below
    // means something.
    ASSERT_GT(expected_matches.size(), 100u) << "the table should give many matches";
    ASSERT_LT(expected_matches.size(), licences.size()) << "and some licences that match nothing";

    RecordingAppHandle handle;
    auto result = import_with(handle, export_text(records));
    ASSERT_TRUE(result) << result.error();
    // The whole text must be equal, order included, so the lines are written in licence order
    // however the work is split.
    EXPECT_EQ(diagnostics, expected_lines);
    ASSERT_EQ(result->matched_plugins.size(), expected_matches.size());
    for (std::size_t k = 0; k < expected_matches.size(); ++k) {
        EXPECT_EQ(result->matched_plugins[k].plugin_id, expected_matches[k].first) << k;
        EXPECT_EQ(result->matched_plugins[k].license, licences[expected_matches[k].second]) << k;
    }
    // A row with no kept licence must hold nothing; any other row must hold exactly the JSON of
    // its kept licence.
    for (const PluginRow& row : *rows) {
        const auto stored = stored_text(row.id, "license_info");
        const auto found = kept.find(row.id);
        if (found == kept.end()) {
            EXPECT_EQ(stored, std::nullopt) << row.id;
        } else {
            std::string expected;
            ilok_license_to_json(licences[found->second.second], expected);
            EXPECT_EQ(stored, expected) << row.id;
        }
    }
}

}  // namespace
}  // namespace vosterly
