/*
 * Opens the library database under HOME read-only, steps the query and renders each row as its
 * columns' text joined by "|", with NULL as "NULL". Open or prepare failures are recorded as test
 * failures, and the result then holds no rows.
 */
#include "helpers/library_rows.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace vosterly::test {

std::vector<std::string> library_rows(const std::filesystem::path& home, const std::string& query) {
    const std::string database = (home / "Library/Application Support/Vosterly/vosterly.db").string();
    sqlite3* db = nullptr;
    std::vector<std::string> out;
    EXPECT_EQ(sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK) << database;
    sqlite3_stmt* statement = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, query.c_str(), -1, &statement, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    // A failed prepare leaves statement null, so this loop is skipped.
    while (statement && sqlite3_step(statement) == SQLITE_ROW) {
        std::string row;
        for (int c = 0; c < sqlite3_column_count(statement); ++c) {
            const unsigned char* text = sqlite3_column_text(statement, c);
            row += (c ? "|" : "") + std::string(text ? reinterpret_cast<const char*>(text) : "NULL");
        }
        out.push_back(row);
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return out;
}

}  // namespace vosterly::test
