// The plug-in's fields said once: the table the schema makes, new or migrated, is the list's,
// and every column of it goes through the row reader, the upsert, the conversions and the
// page's object at its own place, with nothing of another column's.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "database/plugin_columns.hpp"
#include "database/plugin_json.hpp"
#include "database/plugin_rows.hpp"
#include "database/schema.hpp"
#include "database/stored_list_answer.hpp"
#include "db_fixture.hpp"
#include "records/license_json.hpp"
#include "text/json.hpp"

namespace vosterly {
namespace {

using test::RawDb;
using test::Rows;
using test::ScratchHome;

struct TableColumn {
    std::string name;
    std::string declared_type;
};

// Ordering by cid gives the columns in the order the table declares them. The test below compares
// that order with kPluginColumnEntries, and the round-trip fixture writes and reads every column
// in the same order.
std::vector<TableColumn> table_columns(RawDb& db) {
    std::vector<TableColumn> columns;
    for (const auto& row : db.query("SELECT name, type FROM pragma_table_info('plugins') ORDER BY cid")) {
        columns.push_back({row[0], row[1]});
    }
    return columns;
}

// The columns some index of `plugins` is on, the primary key's own excepted.
std::set<std::string> indexed_columns(RawDb& db) {
    std::set<std::string> columns;
    // Origin 'c' keeps only indexes made by CREATE INDEX. It leaves out the automatic indexes
    // behind a primary key ('pk') or a UNIQUE constraint ('u'), so the set holds only columns the
    // list marks as Indexed.
    for (const auto& row :
         db.query("SELECT ii.name FROM pragma_index_list('plugins') il, pragma_index_info(il.name) ii "
                  "WHERE il.origin = 'c'")) {
        columns.insert(row[0]);
    }
    return columns;
}

// Text and OptionalText are declared TEXT. Every other ColumnType is expected as INTEGER, so a
// column type that is neither would be checked as INTEGER.
const char* declared_type_of(ColumnType type) {
    return type == ColumnType::Text || type == ColumnType::OptionalText ? "TEXT" : "INTEGER";
}

// What the schema code ends with: on a new file, and on a file whose table was made before
// the licence columns, which the migrations add.
TEST(PluginFields, TheTableTheSchemaEndsWithHasTheListsColumnsInItsOrder) {
    // before runs on the raw handle ahead of the set_up_schema under test. In the second case it
    // builds the full schema and drops both licence columns, so the second set_up_schema must add
    // them back through its migrations. Because ALTER TABLE ADD COLUMN appends, the list must end
    // with them in the order the migrations add them.
    struct Case {
        const char* what;
        std::function<void(sqlite3*)> before;
    };
    const Case cases[] = {
        {"a new file", [](sqlite3*) {}},
        {"a file from before the licence columns",
         [](sqlite3* db) {
             ASSERT_TRUE(set_up_schema(db).has_value());
             ASSERT_EQ(sqlite3_exec(db, "ALTER TABLE plugins DROP COLUMN manual_license; "
                                        "ALTER TABLE plugins DROP COLUMN license_info",
                                    nullptr, nullptr, nullptr),
                       SQLITE_OK);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchHome home;
        RawDb db(home.path() / "library.db");
        // Anything the schema code prints to standard output is captured and dropped, so it does
        // not mix into the test's output. The set-up's result is only checked after capture ends.
        testing::internal::CaptureStdout();
        c.before(db.handle());
        auto set_up = set_up_schema(db.handle());
        testing::internal::GetCapturedStdout();
        ASSERT_TRUE(set_up.has_value()) << set_up.error();

        const std::vector<TableColumn> table = table_columns(db);
        std::vector<std::string> names, listed;
        for (const TableColumn& column : table) names.push_back(column.name);
        // Comparing the whole name vectors checks the count and the order at once. That lets the
        // loop below index the table and the list by the same i.
        for (const PluginColumnEntry& column : kPluginColumnEntries) listed.emplace_back(column.name);
        ASSERT_EQ(names, listed);
        const std::set<std::string> indexed = indexed_columns(db);
        // For each position, the declared type must follow from the list's ColumnType. A column
        // must carry a non-primary index exactly when the list marks it Indexed.
        for (std::size_t i = 0; i < table.size(); ++i) {
            const PluginColumnEntry& column = kPluginColumnEntries[i];
            EXPECT_EQ(table[i].declared_type, declared_type_of(column.type)) << column.name;
            EXPECT_EQ(indexed.contains(table[i].name), column.index == ColumnIndex::Indexed) << column.name;
        }
    }
}

// A column's value as SQLite holds it.
using Value = std::variant<std::nullptr_t, int64_t, std::string>;

// Renders a Value the way the raw reader renders a cell: NULL as "NULL", an integer in decimal,
// text as it is. Every comparison between a PluginRow member, a raw read and a stored value goes
// through this form.
std::string shown(const Value& value) {
    if (std::holds_alternative<std::nullptr_t>(value)) return "NULL";
    if (const auto* number = std::get_if<int64_t>(&value)) return std::to_string(*number);
    return std::get<std::string>(value);
}

// NULL and integers go in bare. Text is quoted, with each single quote doubled, so it's becomes
// 'it''s'. Every value store_raw writes is built this way.
std::string sql_literal(const Value& value) {
    if (!std::holds_alternative<std::string>(value)) return shown(value);
    std::string literal = "'";
    for (char c : std::get<std::string>(value)) literal += c == '\'' ? std::string("''") : std::string(1, c);
    return literal + "'";
}

// The overload is picked by the PluginRow member's type in the macro below. A bool becomes 0 or 1,
// an int32_t widens to int64_t, and an empty optional becomes NULL, which is how the row reader is
// expected to hold the same member.
Value value_of(const std::string& text) { return text; }
Value value_of(const std::optional<std::string>& text) { return text ? Value(*text) : Value(nullptr); }
Value value_of(bool flag) { return int64_t{flag ? 1 : 0}; }
Value value_of(int32_t number) { return int64_t{number}; }
Value value_of(const std::optional<int64_t>& number) { return number ? Value(*number) : Value(nullptr); }
Value value_of(const std::optional<int32_t>& number) { return number ? Value(int64_t{*number}) : Value(nullptr); }

// The reverse of value_of. std::get throws if the Value holds another alternative, so a column's
// base and marked values must match its member's type. Integers are narrowed to int32_t with
// static_cast, so only values in range survive.
void assign(std::string& to, const Value& value) { to = std::get<std::string>(value); }
void assign(std::optional<std::string>& to, const Value& value) {
    if (std::holds_alternative<std::nullptr_t>(value)) {
        to.reset();
    } else {
        to = std::get<std::string>(value);
    }
}
void assign(bool& to, const Value& value) { to = std::get<int64_t>(value) != 0; }
void assign(int32_t& to, const Value& value) { to = static_cast<int32_t>(std::get<int64_t>(value)); }
void assign(std::optional<int64_t>& to, const Value& value) {
    if (std::holds_alternative<std::nullptr_t>(value)) {
        to.reset();
    } else {
        to = std::get<int64_t>(value);
    }
}
void assign(std::optional<int32_t>& to, const Value& value) {
    if (std::holds_alternative<std::nullptr_t>(value)) {
        to.reset();
    } else {
        to = static_cast<int32_t>(std::get<int64_t>(value));
    }
}

// PluginRow's members by their columns' names, as the list gives them.
struct RowMember {
    // Reads one PluginRow member as a Value, or writes a Value into it, so the tests can reach a
    // member by its column's name.
    std::function<Value(const PluginRow&)> get;
    std::function<void(PluginRow&, const Value&)> set;
};

// Built once from plugin_fields.def. Each PLUGIN_COLUMN entry becomes a map entry keyed by the
// stringized name, with lambdas that read and write the PluginRow member of that same name. A
// listed column with no matching member therefore fails to compile. Only the name argument is used
// here.
const std::map<std::string, RowMember>& row_members() {
    static const std::map<std::string, RowMember> members = {
#define PLUGIN_COLUMN(name, type, initial, write, index)                        \
    {#name,                                                                       \
     {[](const PluginRow& row) { return value_of(row.name); },                   \
      [](PluginRow& row, const Value& value) { assign(row.name, value); }}},
#include "database/plugin_fields.def"
#undef PLUGIN_COLUMN
    };
    return members;
}

// A linear search of the list by name; it returns nullptr when no entry has that name.
const PluginColumnEntry* entry_named(const std::string& name) {
    for (const PluginColumnEntry& column : kPluginColumnEntries) {
        if (column.name == name) return &column;
    }
    return nullptr;
}

// Builds the licence text with the program's own writer, so it reads back unchanged. Each of its
// fields embeds id, so the texts for L1 and L2 differ.
std::string ilok_text(const char* id) {
    std::string text;
    ilok_license_to_json({id, "Name " + std::string(id), "Maker", "Perpetual", "2024-01-02", "Computer", "me", "P" + std::string(id)},
                         text);
    return text;
}

// A manual licence of type "serial" whose serial number is the argument, written by the program's
// writer.
std::string manual_text(const char* serial) {
    std::string text;
    manual_license_to_json({"serial", std::string(serial)}, text);
    return text;
}

// Each column's value in the rows the cases start from, and the one it is marked with; every
// text names its column, every number is its own, and each value reads back as itself (a
// known format and architecture, licence texts as their writers write them).
struct ColumnValues {
    Value base;
    Value marked;
};

// Builds the library as the program does, opens a raw connection to its file, and gives every
// column of the table a base value and a marked value. The tests then write rows in which exactly
// one column differs from the base.
class PluginFieldRoundTrip : public testing::Test {
protected:
    void SetUp() override {
        testing::internal::CaptureStdout();
        auto guard = lock_database();  // the library as the program makes it
        testing::internal::GetCapturedStdout();
        ASSERT_TRUE(guard.has_value());
        raw.emplace(home.db_file());
        columns = table_columns(*raw);
        ASSERT_FALSE(columns.empty());
        // These columns need values the readers accept: known format and architecture names, flags
        // of 1 and 0, a NULL deleted_at in the base so the row is listed, and licence texts that
        // parse.
        const std::map<std::string, ColumnValues> meaningful = {
            {"format", {"VST", "AAX"}},
            {"architecture", {"Intel", "Universal"}},
            {"enabled", {int64_t{1}, int64_t{0}}},
            {"is_standard_location", {int64_t{1}, int64_t{0}}},
            {"deleted_at", {nullptr, "deleted_at marked"}},  // NULL: the row is listed
            {"license_info", {ilok_text("L1"), ilok_text("L2")}},
            {"manual_license", {manual_text("S-1"), manual_text("S-2")}},
        };
        // The counter advances for every column, text columns included, so each integer column
        // gets its own value. For example, the third column gets base 12 and marked 1012. A number
        // read into another column's member then shows up as wrong.
        int64_t number = 10;
        for (const TableColumn& column : columns) {
            // Every column of the table must have a PluginRow member and a list entry. Without
            // this check, the lookups below through row_members().at and entry_named would throw
            // or dereference null.
            ASSERT_TRUE(row_members().contains(column.name)) << "the list has no column " << column.name;
            ASSERT_NE(entry_named(column.name), nullptr);
            if (auto found = meaningful.find(column.name); found != meaningful.end()) {
                values[column.name] = found->second;
            } else if (column.declared_type == "TEXT") {
                values[column.name] = {column.name + " base", column.name + " marked"};
            } else {
                values[column.name] = {number, number + 1000};
            }
            ++number;
        }
    }

    // The values of every column, the one named marked.
    std::map<std::string, Value> with_marked(const std::string& marked) const {
        std::map<std::string, Value> row;
        for (const auto& [name, value] : values) row[name] = name == marked ? value.marked : value.base;
        return row;
    }

    // Writes the row straight into the table, bypassing the upsert. It clears the table first, so
    // afterwards the table holds exactly this one row with every column as given.
    void store_raw(const std::map<std::string, Value>& row) {
        std::string names, literals;
        for (const TableColumn& column : columns) {
            if (!names.empty()) names += ", ", literals += ", ";
            names += column.name;
            literals += sql_literal(row.at(column.name));
        }
        raw->exec("DELETE FROM plugins; INSERT INTO plugins (" + names + ") VALUES (" + literals + ")");
    }

    // Reads every column as text in table order. If there is not exactly one row with the id, the
    // test fails and the map comes back empty, so the comparisons that follow report every column.
    std::map<std::string, std::string> read_raw(const Value& id) {
        std::string names;
        for (const TableColumn& column : columns) names += (names.empty() ? "" : ", ") + column.name;
        const Rows rows = raw->query("SELECT " + names + " FROM plugins WHERE id = " + sql_literal(id));
        std::map<std::string, std::string> read;
        if (rows.size() != 1) {
            ADD_FAILURE() << rows.size() << " rows with the id " << shown(id);
            return read;
        }
        for (std::size_t i = 0; i < columns.size(); ++i) read[columns[i].name] = rows[0][i];
        return read;
    }

    // Fills a default PluginRow member by member through row_members. A name with no member throws
    // from at().
    static PluginRow row_of(const std::map<std::string, Value>& values) {
        PluginRow row;
        for (const auto& [name, value] : values) row_members().at(name).set(row, value);
        return row;
    }

    ScratchHome home;
    std::optional<RawDb> raw;
    std::vector<TableColumn> columns;
    std::map<std::string, ColumnValues> values;
};

// A column's value as the page's object has it.
Json page_form(const Value& value, const Json& written) {
    if (std::holds_alternative<std::nullptr_t>(value)) return nullptr;
    if (const auto* number = std::get_if<int64_t>(&value)) {
        return written.is_boolean() ? Json(*number != 0) : Json(*number);
    }
    const std::string& text = std::get<std::string>(value);
    return text.starts_with('{') ? Json::parse(text) : Json(text);
}

TEST_F(PluginFieldRoundTrip, EachColumnIsReadIntoItsOwnMemberAndPageKey) {
    // Each pass marks one column. If the reader, a conversion or the page put that column's value
    // into another member or key, the marked value turns up in the wrong place and the compare
    // fails there.
    for (const TableColumn& marked : columns) {
        SCOPED_TRACE("marked: " + marked.name);
        const std::map<std::string, Value> stored = with_marked(marked.name);
        store_raw(stored);

        // The id column is TEXT with no meaningful value, so the lookup uses "id base", or "id
        // marked" in the pass that marks it.
        auto row = get_plugin_row_by_id(std::get<std::string>(stored.at("id")));
        ASSERT_TRUE(row.has_value()) << row.error();
        ASSERT_TRUE(row->has_value());
        for (const TableColumn& column : columns) {
            EXPECT_EQ(shown(row_members().at(column.name).get(**row)), shown(stored.at(column.name))) << column.name;
        }

        // To the page's object: each key a column's (the tag names aside), with its value.
        std::string object;
        plugin_to_json(plugin_from_row(**row), object);
        const Json page = Json::parse(object);
        // Every key except tags must be a column and hold that column's value in page form.
        // Columns the page leaves out are not checked here.
        for (const auto& [key, written] : page.items()) {
            if (key == "tags") continue;
            ASSERT_TRUE(stored.contains(key)) << "the page's key " << key << " is no column";
            EXPECT_EQ(written, page_form(stored.at(key), written)) << key;
        }
        // The stored list must be exactly this one page object while deleted_at is NULL. In the
        // pass that marks deleted_at it must be empty.
        auto answer = stored_list_answer();
        ASSERT_TRUE(answer.has_value()) << answer.error();
        const Json listed = Json::parse(answer->json)["plugins"];
        if (std::holds_alternative<std::nullptr_t>(stored.at("deleted_at"))) {
            EXPECT_EQ(listed, Json::array({page}));
        } else {
            EXPECT_TRUE(listed.empty()) << "a row marked gone is not listed";
        }

        // Back from the page's record: the columns it carries as they were, the others as in
        // a row made from a plug-in on disk.
        const PluginRow from_disk = plugin_to_row(plugin_from_row(**row));
        const PluginRow fresh;
        for (const TableColumn& column : columns) {
            const Value back = row_members().at(column.name).get(from_disk);
            if (page.contains(column.name)) {
                EXPECT_EQ(shown(back), shown(stored.at(column.name))) << column.name;
            } else if (!binds_now(entry_named(column.name)->write)) {
                EXPECT_EQ(shown(back), shown(row_members().at(column.name).get(fresh))) << column.name;
            }
        }
    }
}

TEST_F(PluginFieldRoundTrip, EachColumnIsWrittenFromItsOwnMemberByEveryFormOfTheUpsert) {
    // What the upsert leaves in a column over a stored row holding `before`.
    auto expected_update = [](const PluginColumnEntry& column, const Value& before, const Value& written) -> Value {
        switch (column.write) {
            case ColumnWrite::FromDisk: return written;
            case ColumnWrite::KeptUnlessNull:
                return std::holds_alternative<std::nullptr_t>(written) ? before : written;
            case ColumnWrite::ListedAgain: return nullptr;
            case ColumnWrite::Key:
            case ColumnWrite::Kept:
            case ColumnWrite::FirstWrite:
            case ColumnWrite::EachWrite: break;
        }
        return before;
    };
    for (const TableColumn& marked : columns) {
        SCOPED_TRACE("marked: " + marked.name);
        const std::map<std::string, Value> written = with_marked(marked.name);
        const Value& id = written.at("id");

        // On an empty table the upsert inserts. Every column must hold the written value, except
        // those bound to the write time. Those must all hold one time, equal to first_seen.
        raw->exec("DELETE FROM plugins");
        ASSERT_TRUE(upsert_plugin(row_of(written)).has_value());
        std::map<std::string, std::string> inserted = read_raw(id);
        for (const TableColumn& column : columns) {
            const std::string& now = inserted[column.name];
            if (binds_now(entry_named(column.name)->write)) {
                EXPECT_NE(now, shown(written.at(column.name))) << column.name << " holds the time of the write";
                EXPECT_EQ(now, inserted["first_seen"]) << column.name;
            } else {
                EXPECT_EQ(now, shown(written.at(column.name))) << column.name;
            }
        }
        if (marked.name == "id") continue;  // another id is another row

        // Over a listed row (the refresh, unless an indexed column changes) and over a row
        // marked gone (the insert's conflict clause).
        for (const Value& gone : {Value(nullptr), Value("gone")}) {
            SCOPED_TRACE("stored deleted_at: " + shown(gone));
            // The stored row holds base values and written differs only in the marked column, so
            // each pass tests one column's write rule with different before and after values.
            // deleted_at is set per case.
            std::map<std::string, Value> before = with_marked("");
            before["deleted_at"] = gone;
            store_raw(before);
            // Fixed texts in first_seen and last_seen make any rewrite of them visible as a change
            // from 'first' or 'last'.
            raw->exec("UPDATE plugins SET first_seen = 'first', last_seen = 'last'");
            before["first_seen"] = "first";
            before["last_seen"] = "last";
            ASSERT_TRUE(upsert_plugin(row_of(written)).has_value());
            std::map<std::string, std::string> updated = read_raw(id);
            for (const TableColumn& column : columns) {
                const PluginColumnEntry& listed = *entry_named(column.name);
                // An EachWrite column must be neither the stored 'last' nor the written value. It
                // takes the time of this write.
                if (listed.write == ColumnWrite::EachWrite) {
                    EXPECT_NE(updated[column.name], "last") << column.name << " holds the time of the write";
                    EXPECT_NE(updated[column.name], shown(written.at(column.name))) << column.name;
                } else {
                    EXPECT_EQ(updated[column.name],
                              shown(expected_update(listed, before.at(column.name), written.at(column.name))))
                        << column.name;
                }
            }
        }
    }
}

}  // namespace
}  // namespace vosterly
