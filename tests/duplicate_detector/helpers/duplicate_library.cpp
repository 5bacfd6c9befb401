/*
 * Carries out the duplicate fixture's steps against the real settings, scanner, scan cache and
 * plug-in table. configure stores the folders as a compact JSON array, and store_scanned reads
 * them back through get_scan_paths, so it must run after configure and after the bundles exist.
 * Scans and cache reads discard their standard error, while call keeps the page call's lines in
 * diagnostics.
 */
#include "helpers/duplicate_library.hpp"

#include "database/connection.hpp"
#include "database/plugin_rows.hpp"
#include "database/settings.hpp"
#include "database/sqlite_statement.hpp"
#include "plugin_scanner/folder_walk.hpp"
#include "plugin_scanner/plugin_id.hpp"
#include "plugin_scanner/scan_cache.hpp"
#include "support/open_library_quietly.hpp"

namespace vosterly::test {

namespace {
// Shared by the filling and the checking of the cache, so the two agree on the name.
constexpr const char* kMarker = "only in the cache";
}

void DuplicateLibrary::SetUp() {
    ASSERT_TRUE(open_library_quietly().has_value());
}

void DuplicateLibrary::configure(const std::vector<std::string>& folders) {
    Json list = Json::array();
    for (const auto& folder : folders) list.push_back(folder);
    ASSERT_TRUE(save_setting("pluginPaths", to_compact_json(list)));
}

std::string DuplicateLibrary::bundle(const std::string& path, const std::string& name, const std::string& identifier) {
    make_simple_bundle(path, name, identifier);
    return path;
}

void DuplicateLibrary::store_scanned() {
    auto folders = get_scan_paths();
    ASSERT_TRUE(folders) << folders.error();
    ::testing::internal::CaptureStderr();
    const ScanResult scanned = scan_plugins_in_paths(*folders);
    ::testing::internal::GetCapturedStderr();
    for (const Plugin& plugin : scanned.plugins) ASSERT_TRUE(upsert_plugin(plugin_to_row(plugin)));
}

void DuplicateLibrary::fill_cache_with_marker() {
    ScanResult cached;
    cached.plugins.emplace_back();
    cached.plugins.back().name = kMarker;
    store_scan_result(cached);
}

bool DuplicateLibrary::cache_holds_marker() {
    ::testing::internal::CaptureStderr();
    auto cached = get_or_scan_plugins();
    ::testing::internal::GetCapturedStderr();
    // True only for a list of exactly one entry with the marker's name; a scan that refilled the
    // cache gives false.
    return cached && cached->plugins.size() == 1 && cached->plugins[0].name == kMarker;
}

CallOutcome DuplicateLibrary::call(const std::string& name, Json args) {
    // Each call gets a fresh handle, so what it records belongs to that call alone; the previous
    // handle is destroyed here.
    app_ = std::make_unique<RecordingAppHandle>();
    ::testing::internal::CaptureStderr();
    CallOutcome outcome = run_page_call(name, std::move(args), *app_);
    diagnostics = ::testing::internal::GetCapturedStderr();
    return outcome;
}

std::string DuplicateLibrary::id_of(const std::string& path) { return make_plugin_id(path); }

std::string DuplicateLibrary::deleted_at(const std::string& path) const {
    auto db = lock_database();
    if (!db) return "database error: " + db.error();
    const std::string id = id_of(path);
    auto statement = Statement::prepare(db->handle(), "SELECT deleted_at FROM plugins WHERE id = ?1");
    if (!statement || !statement->bind({std::string_view(id)})) return "statement error";
    auto row = statement->step();
    // A failed step and a missing row both answer "no row".
    if (!row || !*row) return "no row";
    // An empty outer result and an SQL NULL both answer "NULL".
    return statement->optional_text(0).value_or(std::nullopt).value_or("NULL");
}

}  // namespace vosterly::test
