// Plug-in rows: what a stored row reads back as, the upsert's keep rules, strict column
// types, deleting with links, the scan history and batches under one transaction.
#include <fmt/format.h>
#include <functional>
#include <gtest/gtest.h>

#include "database/plugin_json.hpp"
#include "database/plugin_rows.hpp"
#include "database/stored_list_answer.hpp"
#include "database/stored_list_command.hpp"
#include "database/tags.hpp"
#include "db_fixture.hpp"
#include "support/open_library_quietly.hpp"

namespace vosterly {
namespace {

using test::RawDb;
using test::ScratchHome;

// SetUp makes the library before any raw connection opens the file. Each test gets its own
// ScratchHome, so no test sees another's rows.
class PluginRows : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(test::open_library_quietly().has_value());  // make the library before the raw connection opens it
    }

    // Sets only the columns read from disk. first_seen and last_seen are "ignored" because the
    // upsert fills them itself, as AFreshRowGetsOneTimeForFirstAndLastSeen checks.
    static PluginRow disk_row(const std::string& id, const std::string& name) {
        PluginRow row;
        row.id = id;
        row.name = name;
        row.manufacturer = "Maker";
        row.version = "1.0";
        row.format = "VST3";
        row.path = "/p/" + name + ".vst3";
        row.architecture = "Intel";
        row.first_seen = row.last_seen = "ignored";
        return row;
    }

    // The refresh answer as its JSON text. On failure it records the failure and returns an empty
    // string, so the caller's compare also fails. std::get expects the answer to hold RawJson.
    std::string refreshed() {
        auto answer = refresh_plugins_from_db();
        EXPECT_TRUE(answer.has_value()) << answer.error();
        if (!answer) return {};
        return std::get<RawJson>(*answer).text;
    }

    ScratchHome home;
};

TEST_F(PluginRows, AnOddRowReadsBackAsTheExactJson) {
    // The name has a quote and a tab, the maker is non-ASCII, the path has a backslash, and the
    // size is beyond 32 bits. This checks escaping, encoding and 64-bit integers all the way to
    // the page's text.
    PluginRow row = disk_row("00000000000000aa", "Say \"hi\"\tnow");
    row.manufacturer = "Ünïcødé 音";
    row.format = "vst";  // not a known text: reads as VST3
    row.path = "/Users/me/Library/Audio/Plug-Ins/VST3/A\\B.vst3.disabled";
    row.enabled = false;
    row.file_size = 5'000'000'000LL;
    row.modified_date = "2024-01-02 03:04";
    row.bundle_id = "com.maker.a";
    row.architecture = "arm64";  // unknown: reads as Unknown
    row.is_standard_location = false;
    row.current_price = "$49";
    // The keys are out of order and include an extra one. The expected text has them in the
    // writer's order without "extra", so the licence is parsed and written again, not copied.
    row.license_info =
        R"({"product_id":"P9","extra":[1,2],"user_name":"me","activation_location":"Computer","deposit_date":"2024-01-02",)"
        R"("license_type":"Perpetual","publisher":"Maker","name":"A","id":"L1"})";
    row.manual_license = R"({"serial_number":"S-1","type":"serial"})";
    ASSERT_TRUE(upsert_plugin(row).has_value());
    auto tag = insert_tag("Bass", "#000000");
    ASSERT_TRUE(tag.has_value());
    ASSERT_TRUE(add_plugin_tag(row.id, tag->id).has_value());

    // In the expected text, "vst" reads as VST3 and "arm64" as Unknown, the tag's name appears
    // under tags, and NULL columns appear as null.
    EXPECT_EQ(refreshed(),
              R"({"plugins":[{"id":"00000000000000aa","name":"Say \"hi\"\tnow","manufacturer":"Ünïcødé 音",)"
              R"("version":"1.0","format":"VST3","path":"/Users/me/Library/Audio/Plug-Ins/VST3/A\\B.vst3.disabled",)"
              R"("enabled":false,"category":null,"description":null,"file_size":5000000000,)"
              R"("modified_date":"2024-01-02 03:04","current_price":"$49","shop_url":null,"short_description":null,)"
              R"("bundle_id":"com.maker.a","architecture":"Unknown","is_standard_location":false,"tags":["Bass"],)"
              R"("license_info":{"id":"L1","name":"A","publisher":"Maker","license_type":"Perpetual",)"
              R"("deposit_date":"2024-01-02","activation_location":"Computer","user_name":"me","product_id":"P9"},)"
              R"("manual_license":{"type":"serial","serial_number":"S-1"}}],"locations":[],"errors":[],"api_available":true})");
}

TEST_F(PluginRows, AnEmptyLibraryRefreshesToAnEmptyResult) {
    EXPECT_EQ(refreshed(), R"({"plugins":[],"locations":[],"errors":[],"api_available":true})");
}

// The stored list is written row by row as it is read; it must be the answer of the records
// read as a list, tags, licences, soft-deleted rows and all.
TEST_F(PluginRows, TheStoredListWrittenRowByRowIsTheListsAnswer) {
    auto tag = insert_tag("Bass", "#000000");
    ASSERT_TRUE(tag.has_value());
    // Twelve rows with ids ...0100 to ...010b. Rows 0, 3, 6 and 9 get an iLok licence, rows 0, 4
    // and 8 a manual one, rows 0, 5 and 10 a price, and even rows the tag. This mixes every
    // optional part across the rows.
    for (int i = 0; i < 12; ++i) {
        PluginRow row = disk_row(fmt::format("00000000000001{:02x}", i), fmt::format("Row {}", i));
        if (i % 3 == 0) row.license_info = R"({"id":"L","name":"N","publisher":"P","license_type":"T"})";
        if (i % 4 == 0) row.manual_license = R"({"type":"serial","serial_number":"S-1"})";
        if (i % 5 == 0) row.current_price = "$9";
        ASSERT_TRUE(upsert_plugin(row).has_value());
        if (i % 2 == 0) {
            ASSERT_TRUE(add_plugin_tag(row.id, tag->id).has_value());
        }
    }
    // Row 3 is soft-deleted through the raw connection, so 11 rows are listed.
    RawDb(home.db_file()).exec("UPDATE plugins SET deleted_at = 'then' WHERE id = '0000000000000103'");

    auto listed = load_listed_plugins();
    ASSERT_TRUE(listed.has_value()) << listed.error();
    ASSERT_EQ(listed->size(), 11u);
    // The answer written row by row must equal the JSON of a ScanResult built from the whole list.
    // It must also equal the refresh's text.
    ScanResult result;
    result.plugins = std::move(*listed);
    auto answer = stored_list_answer();
    ASSERT_TRUE(answer.has_value()) << answer.error();
    EXPECT_EQ(answer->count, 11u);
    EXPECT_EQ(answer->json, scan_result_to_json(result));
    EXPECT_EQ(refreshed(), answer->json);
}

TEST_F(PluginRows, UpsertKeepsUserDataCatalogAndLicencesAndListsTheRowAgain) {
    PluginRow stored = disk_row("00000000000000bb", "Old");
    stored.category = "Synth";
    stored.current_price = "$10";
    stored.shop_url = "https://shop/a";
    stored.short_description = "A synth";
    stored.license_info = R"({"id":"L"})";
    stored.manual_license = R"({"type":"none","serial_number":null})";
    ASSERT_TRUE(upsert_plugin(stored).has_value());
    RawDb raw(home.db_file());
    // These columns are set through the raw connection because the upsert does not write them from
    // a found row. deleted_at = 'gone' makes the stored row soft-deleted.
    raw.exec("UPDATE plugins SET user_notes = 'my note', user_rating = 4, last_used = 'lu', use_count = 3, "
             "api_last_fetched = 'af', first_seen = 'first', last_seen = 'last', deleted_at = 'gone' "
             "WHERE id = '00000000000000bb'");
    auto tag = insert_tag("Keep", "#111111");
    ASSERT_TRUE(tag.has_value());
    ASSERT_TRUE(add_plugin_tag(stored.id, tag->id).has_value());

    PluginRow from_disk = disk_row("00000000000000bb", "New");  // no catalogue, no licences, no category
    // A NULL from disk must replace the stored Intel, not keep it.
    from_disk.architecture.reset();
    ASSERT_TRUE(upsert_plugin(from_disk).has_value());

    auto row = get_plugin_row_by_id(stored.id);
    ASSERT_TRUE(row.has_value() && row->has_value());
    const PluginRow& r = **row;
    // Disk columns take the new values, catalogue and licence columns keep theirs over none, the
    // user's columns and first_seen stay, last_seen is renewed, and deleted_at is cleared so the
    // row is listed again.
    EXPECT_EQ(r.name, "New");
    EXPECT_EQ(r.category, std::nullopt) << "disk columns take the new value, NULL included";
    EXPECT_EQ(r.architecture, std::nullopt);
    EXPECT_EQ(r.current_price, "$10");
    EXPECT_EQ(r.shop_url, "https://shop/a");
    EXPECT_EQ(r.short_description, "A synth");
    EXPECT_EQ(r.api_last_fetched, "af");
    EXPECT_EQ(r.license_info, R"({"id":"L"})");
    EXPECT_EQ(r.manual_license, R"({"type":"none","serial_number":null})");
    EXPECT_EQ(r.user_notes, "my note");
    EXPECT_EQ(r.user_rating, 4);
    EXPECT_EQ(r.last_used, "lu");
    EXPECT_EQ(r.use_count, 3);
    EXPECT_EQ(r.first_seen, "first");
    EXPECT_NE(r.last_seen, "last");
    EXPECT_EQ(r.deleted_at, std::nullopt);
    EXPECT_TRUE(r.tags.empty()) << "one row by id carries no tag names";

    // The tag link made before the upsert survives it. load_all_plugins carries tag names, while
    // get_plugin_row_by_id does not.
    auto listed = load_all_plugins();
    ASSERT_TRUE(listed.has_value());
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_EQ((*listed)[0].tags, std::vector<std::string>{"Keep"});

    // New catalogue and licence values do replace the stored ones.
    from_disk.current_price = "$20";
    from_disk.license_info = R"({"id":"M"})";
    ASSERT_TRUE(upsert_plugin(from_disk).has_value());
    EXPECT_EQ(raw.query("SELECT current_price, license_info, first_seen FROM plugins"),
              (test::Rows{{"$20", R"({"id":"M"})", "first"}}));
}

// What a rescan may replace and what it must keep, column by column, written out here rather
// than worked out from the column list, so that a column whose write rule changes in the list
// fails this test: every column read from disk takes the new value, the catalogue and licence
// columns take a new value but keep theirs over none, the user's own columns keep theirs
// whatever the found row carries. Both statements of the upsert are held to it: the refresh,
// taken when the indexed columns stay as they are, and the insert's update otherwise.
TEST_F(PluginRows, ARescanReplacesEveryDiskColumnAndKeepsTheUsersOwn) {
    struct Case {
        const char* what;
        const char* stored_change;  // applied to the stored row before it is found again
        bool indexed_columns_change;
    };
    const Case cases[] = {
        {"the indexed columns stay", nullptr, false},
        {"every disk column changes", nullptr, true},
        {"a soft-deleted row", "UPDATE plugins SET deleted_at = 'gone'", false},
    };
    // One raw connection serves all cases. Each case first clears links, tags and plugins, so
    // cases do not share rows.
    RawDb raw(home.db_file());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        raw.exec("DELETE FROM plugin_tags; DELETE FROM tags; DELETE FROM plugins");
        PluginRow stored;
        stored.id = "00000000000000aa";
        stored.name = "Old Name";
        stored.manufacturer = "Old Maker";
        stored.version = "1.0";
        stored.format = "VST3";
        stored.path = "/old/Old Name.vst3";
        stored.enabled = true;
        stored.category = "Synth";
        stored.description = "old description";
        stored.file_size = 1000;
        stored.modified_date = "2020-01-01 00:00";
        stored.bundle_id = "com.old.plugin";
        stored.architecture = "Intel";
        stored.is_standard_location = true;
        stored.current_price = "$10";
        stored.shop_url = "https://shop/old";
        stored.short_description = "old short";
        stored.api_last_fetched = "fetched then";
        stored.license_info = R"({"id":"L-old"})";
        stored.manual_license = R"({"type":"serial","serial_number":"S-old"})";
        ASSERT_TRUE(upsert_plugin(stored).has_value());
        raw.exec("UPDATE plugins SET user_notes = 'my note', user_rating = 4, last_used = 'used then', "
                 "use_count = 3, first_seen = 'first', last_seen = 'last' WHERE id = '00000000000000aa'");
        if (c.stored_change != nullptr) raw.exec(std::string(c.stored_change) + " WHERE id = '00000000000000aa'");
        auto tag = insert_tag("Mine", "#111111");
        ASSERT_TRUE(tag.has_value());
        ASSERT_TRUE(add_plugin_tag(stored.id, tag->id).has_value());

        // Found again with new values of everything read from disk, no catalogue or licence
        // values, and values in the user's columns that the upsert must not use.
        PluginRow found;
        found.id = "00000000000000aa";
        // Name, maker, format and the enabled flag are the indexed columns. Keeping or changing
        // them all picks which of the upsert's two statements runs.
        found.name = c.indexed_columns_change ? "New Name" : "Old Name";
        found.manufacturer = c.indexed_columns_change ? "New Maker" : "Old Maker";
        found.format = c.indexed_columns_change ? "AU" : "VST3";
        found.enabled = !c.indexed_columns_change;
        found.version = "2.0";
        found.path = "/new/New Name.component";
        found.category = "Delay";
        found.description = "new description";
        found.file_size = 2000;
        found.modified_date = "2024-06-07 08:09";
        found.bundle_id = "com.new.plugin";
        found.architecture = "Universal";
        found.is_standard_location = false;
        found.user_notes = "found note";
        found.user_rating = 1;
        found.last_used = "used now";
        found.use_count = 9;
        // The found row's user columns, times, deleted_at and tags are values the upsert must
        // ignore. last_seen is 'last', so a last_seen still equal to 'last' would show it was
        // copied rather than renewed.
        found.first_seen = "found first";
        found.last_seen = "last";
        found.deleted_at = "found gone";
        found.tags = {"Found"};
        ASSERT_TRUE(upsert_plugin(found).has_value());

        // last_seen = 'last' yields 0 or 1, so the expected row needs no knowledge of the write
        // time.
        const char* columns =
            "SELECT name, manufacturer, version, format, path, enabled, category, description, file_size, "
            "modified_date, bundle_id, architecture, is_standard_location, current_price, shop_url, "
            "short_description, api_last_fetched, license_info, manual_license, user_notes, user_rating, "
            "last_used, use_count, first_seen, last_seen = 'last', deleted_at FROM plugins";
        // Disk columns take the found values. Price, shop, short text, fetch time and licences
        // keep the stored ones because the found row has none. The user's columns and first_seen
        // stay, and deleted_at is NULL in every case, the soft-deleted one included.
        EXPECT_EQ(raw.query(columns),
                  (test::Rows{{found.name, found.manufacturer, "2.0", found.format, "/new/New Name.component",
                               found.enabled ? "1" : "0", "Delay", "new description", "2000", "2024-06-07 08:09",
                               "com.new.plugin", "Universal", "0", "$10", "https://shop/old", "old short",
                               "fetched then", R"({"id":"L-old"})", R"({"type":"serial","serial_number":"S-old"})",
                               "my note", "4", "used then", "3", "first", "0", "NULL"}}));
        // Only the stored tag link remains. The found row's tags are not written.
        EXPECT_EQ(raw.query("SELECT tags.name FROM plugin_tags JOIN tags ON tags.id = plugin_tags.tag_id"),
                  (test::Rows{{"Mine"}}));

        // Found once more with catalogue and licence values, which replace the stored ones, and
        // without the disk's optional values, which empties their columns.
        found.category.reset();
        found.description.reset();
        found.file_size.reset();
        found.modified_date.reset();
        found.bundle_id.reset();
        found.architecture.reset();
        found.current_price = "$20";
        found.shop_url = "https://shop/new";
        found.short_description = "new short";
        found.api_last_fetched = "fetched now";
        found.license_info = R"({"id":"L-new"})";
        found.manual_license = R"({"type":"none","serial_number":null})";
        ASSERT_TRUE(upsert_plugin(found).has_value());
        EXPECT_EQ(raw.query("SELECT category, description, file_size, modified_date, bundle_id, architecture, "
                            "current_price, shop_url, short_description, api_last_fetched, license_info, "
                            "manual_license, user_notes, first_seen FROM plugins"),
                  (test::Rows{{"NULL", "NULL", "NULL", "NULL", "NULL", "NULL", "$20", "https://shop/new", "new short",
                               "fetched now", R"({"id":"L-new"})", R"({"type":"none","serial_number":null})",
                               "my note", "first"}}));
    }
}

// A row found again is stored with one statement or another depending on whether its name,
// maker, format and enabled flag change; either way the row must end as the upsert describes
// it and every index must still agree with the table.
TEST_F(PluginRows, ARowFoundAgainEndsTheSameWhicheverOfItsColumnsChange) {
    struct Case {
        const char* what;
        const char* stored_change;  // applied to the stored row before it is found again
        std::function<void(PluginRow&)> found_change;
    };
    // One case for each indexed column changed alone, one for a soft-deleted row, and two where a
    // stored value has the wrong storage class. The upsert must replace those with an integer flag
    // and a text name.
    const Case cases[] = {
        {"only columns without an index", nullptr, [](PluginRow&) {}},
        {"a new name", nullptr, [](PluginRow& r) { r.name = "Renamed"; }},
        {"a new maker", nullptr, [](PluginRow& r) { r.manufacturer = "Other Maker"; }},
        {"a new format", nullptr, [](PluginRow& r) { r.format = "AU"; }},
        {"disabled on disk", nullptr, [](PluginRow& r) { r.enabled = false; }},
        {"a soft-deleted row", "UPDATE plugins SET deleted_at = 'gone'", [](PluginRow&) {}},
        {"a flag stored as text", "UPDATE plugins SET enabled = 'yes'", [](PluginRow&) {}},
        {"a name stored as a blob", "UPDATE plugins SET name = CAST(name AS BLOB)", [](PluginRow&) {}},
    };
    RawDb raw(home.db_file());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        raw.exec("DELETE FROM plugins");
        PluginRow stored = disk_row("00000000000000aa", "Same");
        stored.current_price = "$10";
        stored.license_info = R"({"id":"L"})";
        ASSERT_TRUE(upsert_plugin(stored).has_value());
        // A second live row lets the deleted_at index count below expect 2, proving the upsert
        // neither lost nor duplicated an index entry.
        ASSERT_TRUE(upsert_plugin(disk_row("00000000000000ab", "Neighbour")).has_value());
        raw.exec("UPDATE plugins SET user_notes = 'note', first_seen = 'first', last_seen = 'last' "
                 "WHERE id = '00000000000000aa'");
        if (c.stored_change != nullptr) raw.exec(std::string(c.stored_change) + " WHERE id = '00000000000000aa'");

        PluginRow found = disk_row("00000000000000aa", "Same");
        found.version = "2.0";
        found.path = "/q/Same.vst3";
        found.category = "Delay";
        found.file_size = 4096;
        found.architecture = "Universal";
        c.found_change(found);
        ASSERT_TRUE(upsert_plugin(found).has_value());

        // typeof(name) must be 'text' and typeof(enabled) 'integer' even when the stored value was
        // a blob or text, so the upsert rewrote them with the found row's types.
        EXPECT_EQ(raw.query("SELECT name, typeof(name), manufacturer, version, format, path, enabled, "
                            "typeof(enabled), category, file_size, architecture, current_price, license_info, "
                            "user_notes, first_seen, last_seen = 'last', deleted_at FROM plugins "
                            "WHERE id = '00000000000000aa'"),
                  (test::Rows{{found.name, "text", found.manufacturer, "2.0", found.format, "/q/Same.vst3",
                               found.enabled ? "1" : "0", "integer", "Delay", "4096", "Universal", "$10",
                               R"({"id":"L"})", "note", "first", "0", "NULL"}}));
        // integrity_check returns a single 'ok' only when the table and all its indexes agree.
        EXPECT_EQ(raw.query("PRAGMA integrity_check"), (test::Rows{{"ok"}}));
        // Looked up through each index, the row is found under its new values only.
        EXPECT_EQ(raw.query(fmt::format("SELECT id FROM plugins INDEXED BY idx_plugins_name WHERE name = '{}'",
                                        found.name)),
                  (test::Rows{{"00000000000000aa"}}));
        EXPECT_EQ(raw.query(fmt::format("SELECT id FROM plugins INDEXED BY idx_plugins_enabled WHERE enabled = {} "
                                        "AND id = '00000000000000aa'",
                                        found.enabled ? 1 : 0)),
                  (test::Rows{{"00000000000000aa"}}));
        // Both rows have a NULL deleted_at after the upsert, counted through the deleted_at index.
        EXPECT_EQ(raw.query("SELECT COUNT(*) FROM plugins INDEXED BY idx_plugins_deleted WHERE deleted_at IS NULL"),
                  (test::Rows{{"2"}}));
    }
}

// disk_row sets neither use_count nor enabled. The fresh row holds 0 and 1, and first_seen equals
// last_seen, a time the upsert chose rather than "ignored".
TEST_F(PluginRows, AFreshRowGetsOneTimeForFirstAndLastSeen) {
    ASSERT_TRUE(upsert_plugin(disk_row("00000000000000cc", "A")).has_value());
    RawDb raw(home.db_file());
    auto times = raw.query("SELECT first_seen, last_seen, use_count, enabled FROM plugins");
    ASSERT_EQ(times.size(), 1u);
    EXPECT_EQ(times[0][0], times[0][1]);
    EXPECT_NE(times[0][0], "ignored");
    EXPECT_EQ(times[0][2], "0");
    EXPECT_EQ(times[0][3], "1");
}

// A soft-deleted row leaves load_all_plugins but is still found by id with its deleted_at. An
// unknown id gives an empty optional, not an error. The tag link stays.
TEST_F(PluginRows, SoftDeletedRowsAreLeftOutOfTheListButFoundById) {
    ASSERT_TRUE(upsert_plugin(disk_row("00000000000000dd", "Gone")).has_value());
    auto tag = insert_tag("T", "#222222");
    ASSERT_TRUE(add_plugin_tag("00000000000000dd", tag->id).has_value());
    RawDb raw(home.db_file());
    raw.exec("UPDATE plugins SET deleted_at = '2024-01-01T00:00:00+00:00'");
    EXPECT_EQ(load_all_plugins()->size(), 0u);
    auto row = get_plugin_row_by_id("00000000000000dd");
    ASSERT_TRUE(row.has_value() && row->has_value());
    EXPECT_EQ((*row)->deleted_at, "2024-01-01T00:00:00+00:00");
    EXPECT_EQ(get_plugin_row_by_id("ffffffffffffffff").value(), std::nullopt);
    EXPECT_EQ(raw.scalar("SELECT COUNT(*) FROM plugin_tags"), "1");
}

// A value of the wrong storage class fails the whole read, never a partial list.
TEST_F(PluginRows, AColumnOfTheWrongStorageClassFailsTheRead) {
    // The error names the column's position in the read. Position 21 is use_count, 1 is name, 6 is
    // enabled, 9 is file_size and 19 is user_rating. Integers beyond 32 bits get an out-of-range
    // message with the index only.
    struct Case {
        const char* update;
        const char* error;
    };
    const Case cases[] = {
        {"UPDATE plugins SET use_count = NULL", "Invalid column type Null at index: 21, name: use_count"},
        {"UPDATE plugins SET name = X'41'", "Invalid column type Blob at index: 1, name: name"},
        {"UPDATE plugins SET enabled = 'yes'", "Invalid column type Text at index: 6, name: enabled"},
        {"UPDATE plugins SET enabled = 4294967296", "Integer 4294967296 out of range at index 6"},
        {"UPDATE plugins SET file_size = 1.5", "Invalid column type Real at index: 9, name: file_size"},
        {"UPDATE plugins SET user_rating = 2147483648", "Integer 2147483648 out of range at index 19"},
    };
    RawDb raw(home.db_file());
    for (const Case& c : cases) {
        raw.exec("DELETE FROM plugins");
        // A good row sits beside the bad one, so the whole read must fail rather than return the
        // good row alone.
        ASSERT_TRUE(upsert_plugin(disk_row("00000000000000ee", "Good")).has_value());
        ASSERT_TRUE(upsert_plugin(disk_row("00000000000000ef", "Bad")).has_value());
        raw.exec(std::string(c.update) + " WHERE id = '00000000000000ef'");
        auto answer = refresh_plugins_from_db();
        ASSERT_FALSE(answer.has_value()) << c.update;
        // The refresh adds its own prefix to the reader's error.
        EXPECT_EQ(answer.error(), std::string("Failed to load plugins from database: ") + c.error);
        {
            // A reading that keeps only some texts still checks every column.
            auto guard = lock_database();
            ASSERT_TRUE(guard.has_value());
            // Even with only the id text selected, the read checks every column and fails with the
            // reader's bare error.
            auto read = for_each_listed_row(*guard, [](PluginRow&&) {}, kPluginIdColumn);
            ASSERT_FALSE(read.has_value()) << c.update;
            EXPECT_EQ(read.error(), c.error);
        }
        // A lookup by id of the bad row is an error, not an empty optional.
        EXPECT_FALSE(get_plugin_row_by_id("00000000000000ef").has_value()) << c.update;
    }
}

// The mask kPluginIdColumn | kPluginPathColumn picks the texts copied. Other required texts come
// back empty, and optional texts that are stored come back as "" so their presence is kept. A NULL
// still reads as nullopt.
TEST_F(PluginRows, AReadingThatKeepsSomeTextsHandsTheOthersOverEmpty) {
    PluginRow stored = disk_row("00000000000000ee", "Kept");
    stored.current_price = "$5";
    ASSERT_TRUE(upsert_plugin(stored).has_value());
    auto guard = lock_database();
    ASSERT_TRUE(guard.has_value());
    std::vector<PluginRow> rows;
    auto read = for_each_listed_row(
        *guard, [&rows](PluginRow&& row) { rows.push_back(std::move(row)); }, kPluginIdColumn | kPluginPathColumn);
    ASSERT_TRUE(read.has_value()) << read.error();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].id, stored.id);
    EXPECT_EQ(rows[0].path, stored.path);
    EXPECT_EQ(rows[0].name, "");
    EXPECT_EQ(rows[0].current_price, std::optional<std::string>("")) << "present, not copied";
    EXPECT_EQ(rows[0].category, std::nullopt) << "a NULL is still none";
}

// Deleting a row removes its plugin_tags links but leaves the tag itself. Deleting an id that is
// not there still succeeds.
TEST_F(PluginRows, DeletingARowTakesItsLinksButNotTheTags) {
    ASSERT_TRUE(upsert_plugin(disk_row("0000000000000001", "A")).has_value());
    ASSERT_TRUE(upsert_plugin(disk_row("0000000000000002", "B")).has_value());
    auto tag = insert_tag("Shared", "#333333");
    ASSERT_TRUE(add_plugin_tag("0000000000000001", tag->id).has_value());
    ASSERT_TRUE(add_plugin_tag("0000000000000002", tag->id).has_value());

    ASSERT_TRUE(delete_plugin_row("0000000000000001").has_value());
    ASSERT_TRUE(delete_plugin_row("not-there").has_value());
    RawDb raw(home.db_file());
    EXPECT_EQ(raw.query("SELECT id FROM plugins"), (test::Rows{{"0000000000000002"}}));
    EXPECT_EQ(raw.query("SELECT plugin_id FROM plugin_tags"), (test::Rows{{"0000000000000002"}}));
    EXPECT_EQ(raw.scalar("SELECT COUNT(*) FROM tags WHERE name = 'Shared'"), "1");
}

// The trigger aborts every delete from plugins, and the error is the RAISE message. The tag link
// still exists, so the link removal does not outlast the failed row delete.
TEST_F(PluginRows, ADeleteThatFailsHalfwayKeepsTheLinks) {
    ASSERT_TRUE(upsert_plugin(disk_row("0000000000000001", "A")).has_value());
    auto tag = insert_tag("Kept", "#444444");
    ASSERT_TRUE(add_plugin_tag("0000000000000001", tag->id).has_value());
    RawDb raw(home.db_file());
    raw.exec("CREATE TRIGGER no_delete BEFORE DELETE ON plugins BEGIN SELECT RAISE(ABORT, 'refused'); END");

    auto deleted = delete_plugin_row("0000000000000001");
    ASSERT_FALSE(deleted.has_value());
    EXPECT_EQ(deleted.error(), "refused");
    EXPECT_EQ(raw.scalar("SELECT COUNT(*) FROM plugin_tags"), "1");
}

// The ids 1 and 2 are given by the table, not by the caller. The arguments land in plugins_found,
// plugins_new, plugins_removed and duration_ms, in that order.
TEST_F(PluginRows, ScanHistoryRowsNumberThemselves) {
    ASSERT_TRUE(record_scan_history(10, 2, 1, 1234).has_value());
    ASSERT_TRUE(record_scan_history(11, 1, 0, 5).has_value());
    RawDb raw(home.db_file());
    auto rows = raw.query("SELECT id, plugins_found, plugins_new, plugins_removed, duration_ms FROM scan_history");
    EXPECT_EQ(rows, (test::Rows{{"1", "10", "2", "1", "1234"}, {"2", "11", "1", "0", "5"}}));
}

// Fifty upserts and one history row go into a single transaction and are all committed. The %016x
// format gives sixteen hex digits, so i = 10 becomes 000000000000000a, and id holds those sixteen
// digits plus the terminator.
TEST_F(PluginRows, ABatchCommitsTogetherOrNotAtAll) {
    auto written = with_database_transaction([&](DbGuard& db) -> std::expected<void, std::string> {
        for (int i = 0; i < 50; ++i) {
            char id[17];
            std::snprintf(id, sizeof id, "%016x", i);
            if (auto up = upsert_plugin(db, disk_row(id, "P" + std::to_string(i))); !up) return up;
        }
        return record_scan_history(db, 50, 50, 0, 1);
    });
    ASSERT_TRUE(written.has_value()) << written.error();
    EXPECT_EQ(load_all_plugins()->size(), 50u);

    // This batch inserts a row, deletes the sixteen-zero row from the first batch, then returns an
    // error. Both steps must be rolled back: the count stays 50, the extra row is absent, and the
    // zero row remains.
    auto failed = with_database_transaction([&](DbGuard& db) -> std::expected<void, std::string> {
        if (auto up = upsert_plugin(db, disk_row("00000000000000ff", "Extra")); !up) return up;
        if (auto gone = delete_plugin_row(db, std::string(16, '0')); !gone) return gone;
        return std::unexpected(std::string("scan stopped"));
    });
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error(), "scan stopped");
    EXPECT_EQ(load_all_plugins()->size(), 50u);
    EXPECT_EQ(get_plugin_row_by_id("00000000000000ff").value(), std::nullopt);
    EXPECT_TRUE(get_plugin_row_by_id(std::string(16, '0')).value().has_value());
}

TEST(PluginRowConversion, StoredTextsReadLeniently) {
    struct Case {
        const char* format;
        std::optional<std::string> architecture;
        PluginFormat expected_format;
        Architecture expected_architecture;
    };
    // Only exact names map to their values. A differing case ("au", "intel"), an empty format or a
    // NULL architecture read as VST3 and Unknown. Licence texts that do not parse, here "" and
    // "{", read as none rather than failing.
    const Case cases[] = {
        {"AU", "AppleSilicon", PluginFormat::AU, Architecture::AppleSilicon},
        {"VST", "Universal", PluginFormat::VST, Architecture::Universal},
        {"AAX", "Intel", PluginFormat::AAX, Architecture::Intel},
        {"VST3", std::nullopt, PluginFormat::VST3, Architecture::Unknown},
        {"au", "intel", PluginFormat::VST3, Architecture::Unknown},
        {"", "Unknown", PluginFormat::VST3, Architecture::Unknown},
    };
    for (const Case& c : cases) {
        PluginRow row;
        row.format = c.format;
        row.architecture = c.architecture;
        row.license_info = "";
        row.manual_license = "{";
        const Plugin plugin = plugin_from_row(row);
        EXPECT_EQ(plugin.format, c.expected_format) << c.format;
        EXPECT_EQ(plugin.architecture, c.expected_architecture) << c.format;
        EXPECT_EQ(plugin.license_info, std::nullopt);
        EXPECT_EQ(plugin.manual_license, std::nullopt);
    }
}

// The format is written as its name and the licences as the writer's JSON. The architecture, left
// as the plugin has it, becomes NULL. Tags are not copied, use_count is 0, and the iLok licence
// reads back equal.
TEST(PluginRowConversion, ADiskPluginBecomesARowWithoutUserData) {
    Plugin plugin;
    plugin.id = "1";
    plugin.format = PluginFormat::AAX;
    plugin.file_size = 42;
    plugin.license_info = IlokLicense{"a", "b", "c", "d", "e", "f", "g", "h"};
    plugin.manual_license = ManualLicense{"serial", "X"};
    plugin.tags = {"ignored"};
    const PluginRow row = plugin_to_row(plugin);
    EXPECT_EQ(row.format, "AAX");
    EXPECT_EQ(row.architecture, std::nullopt);
    EXPECT_EQ(row.file_size, 42);
    EXPECT_EQ(row.license_info,
              R"({"id":"a","name":"b","publisher":"c","license_type":"d","deposit_date":"e","activation_location":"f","user_name":"g","product_id":"h"})");
    EXPECT_EQ(row.manual_license, R"({"type":"serial","serial_number":"X"})");
    EXPECT_TRUE(row.tags.empty());
    EXPECT_EQ(row.use_count, 0);
    EXPECT_EQ(plugin_from_row(row).license_info, plugin.license_info);
}

}  // namespace
}  // namespace vosterly
