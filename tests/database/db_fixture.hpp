#pragma once
// Helpers for the database tests: a temporary HOME per test (each test case runs in a process of
// its own, so the connection singleton starts fresh), and a second, raw SQLite connection to
// the same file for preparing odd contents and checking what was written.
#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_home.hpp"

namespace vosterly::test {

class ScratchHome : public TempHome {
public:
    std::filesystem::path db_file() const { return path() / "Library/Application Support/Vosterly/vosterly.db"; }
};

// Texts of a result, NULL written as "NULL", integers in decimal.
using Rows = std::vector<std::vector<std::string>>;

class RawDb {
public:
    explicit RawDb(const std::filesystem::path& file);
    ~RawDb();
    RawDb(const RawDb&) = delete;
    RawDb& operator=(const RawDb&) = delete;

    // Runs SQL text (several statements allowed); fails the test on an error.
    void exec(const std::string& sql);
    Rows query(const std::string& sql);
    std::string scalar(const std::string& sql);
    sqlite3* handle() const { return db_; }

private:
    sqlite3* db_ = nullptr;
};

std::string read_file(const std::filesystem::path& file);
void write_file(const std::filesystem::path& file, const std::string& content);

}  // namespace vosterly::test
