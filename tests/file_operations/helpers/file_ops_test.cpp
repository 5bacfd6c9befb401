/*
 * Sets up the fixture's helpers: each page call runs through the dispatcher on a new recording app
 * handle, with standard error kept in `diagnostics`. Plug-in rows are built the way a scan builds
 * them and upserted, and `row_state` reads one row back as a single text tests can compare.
 * `SetUp` must open the library first, because `store_plugin` and `row_state` both need the
 * database.
 */
#include "helpers/file_ops_test.hpp"


#include "database/connection.hpp"
#include "database/plugin_rows.hpp"
#include "database/sqlite_statement.hpp"
#include "plugin_scanner/plugin_id.hpp"
#include "support/open_library_quietly.hpp"

namespace vosterly::test {

void FileOpsTest::SetUp() {
    ASSERT_TRUE(open_library_quietly().has_value());
}

// A new handle for each call means anything the handle records comes from this call alone.
CallOutcome FileOpsTest::call(const std::string& name, Json args) {
    app_ = std::make_unique<RecordingAppHandle>();
    ::testing::internal::CaptureStderr();
    CallOutcome outcome = run_page_call(name, std::move(args), *app_);
    diagnostics = ::testing::internal::GetCapturedStderr();
    return outcome;
}

std::string FileOpsTest::store_plugin(const std::string& path, const std::string& name, PluginFormat format) {
    Plugin plugin;
    plugin.id = make_plugin_id(path);
    plugin.name = name;
    plugin.manufacturer = "Acme";
    plugin.version = "1.0";
    plugin.format = format;
    plugin.path = path;
    // A path ending ".disabled" is stored as disabled, e.g. "Off.vst3.disabled" gives enabled 0,
    // the way the toggles name a disabled bundle.
    plugin.enabled = !path.ends_with(".disabled");
    auto stored = upsert_plugin(plugin_to_row(plugin));
    EXPECT_TRUE(stored) << stored.error();
    return plugin.id;
}

std::string FileOpsTest::row_state(const std::string& id) const {
    auto db = lock_database();
    if (!db) return "database error: " + db.error();
    auto statement = Statement::prepare(db->handle(), "SELECT path, enabled, deleted_at FROM plugins WHERE id = ?1");
    if (!statement || !statement->bind({std::string_view(id)})) return "statement error";
    auto row = statement->step();
    if (!row || !*row) return "no row";
    // The fallbacks "?" and -1 put a bad column into the compared text instead of failing here;
    // deleted_at comes back doubly optional, and both empty layers become "NULL".
    return statement->text(0).value_or("?") + "|" + std::to_string(statement->int64(1).value_or(-1)) + "|" +
           statement->optional_text(2).value_or(std::nullopt).value_or("NULL");
}

// The marker must be followed by exactly six characters and a closing quote; the opening quote is
// the last one before the marker. For example, in "mv 'a/.p-abc123' b" with prefix "p", this
// answers "a/.p-abc123".
std::string hidden_entry_in(const std::string& command, const std::string& prefix) {
    const std::string marker = "/." + prefix + "-";
    const std::size_t at = command.find(marker);
    if (at == std::string::npos) return "";
    const std::size_t open = command.rfind('\'', at);
    const std::size_t close = at + marker.size() + 6;
    if (open == std::string::npos || close >= command.size() || command[close] != '\'') return "";
    return command.substr(open + 1, close - open - 1);
}

}  // namespace vosterly::test
