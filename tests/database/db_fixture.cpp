/*
 * Implements the database test helpers: RawDb opens its own SQLite connection to a given file,
 * runs SQL and returns results as strings, turning SQL errors into test failures rather than
 * exceptions. Only a failure to open the file throws. read_file and write_file copy whole files in
 * binary mode, and write_file creates missing folders first.
 */
#include "db_fixture.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace vosterly::test {

RawDb::RawDb(const std::filesystem::path& file) {
    // Creates the folders, so a raw connection can be opened before the library has ever made its
    // file.
    std::filesystem::create_directories(file.parent_path());
    if (sqlite3_open(file.c_str(), &db_) != SQLITE_OK) throw std::runtime_error("cannot open raw connection");
    // Waits up to 5000 ms for a lock held by another connection instead of failing at once with
    // SQLITE_BUSY.
    sqlite3_busy_timeout(db_, 5000);
}

RawDb::~RawDb() { sqlite3_close(db_); }

void RawDb::exec(const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        ADD_FAILURE() << "SQL failed: " << (error ? error : "?") << "\n" << sql;
    }
    // Passing a null pointer to sqlite3_free does nothing, so this also covers the success path.
    sqlite3_free(error);
}

Rows RawDb::query(const std::string& sql) {
    Rows rows;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << "prepare failed: " << sqlite3_errmsg(db_) << "\n" << sql;
        return rows;
    }
    // Any step result other than a row, whether done or an error, ends the loop quietly with the
    // rows read so far.
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        std::vector<std::string> row;
        for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
            if (sqlite3_column_type(stmt, i) == SQLITE_NULL) {
                row.emplace_back("NULL");
            } else {
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
                // The copy uses the byte count, so text containing NUL bytes is kept whole.
                row.emplace_back(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt, i)));
            }
        }
        rows.push_back(std::move(row));
    }
    sqlite3_finalize(stmt);
    return rows;
}

std::string RawDb::scalar(const std::string& sql) {
    Rows rows = query(sql);
    // A query with no rows, or a statement with no columns, fails the test and yields an empty
    // string.
    if (rows.empty() || rows[0].empty()) {
        ADD_FAILURE() << "no value from: " << sql;
        return {};
    }
    return rows[0][0];
}

std::string read_file(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

void write_file(const std::filesystem::path& file, const std::string& content) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << content;
}

}  // namespace vosterly::test
