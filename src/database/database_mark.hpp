#pragma once
// Whether the database is still as a reading saw it, so that an answer written from that
// reading can be given again without reading every row once more.
#include <cstdint>
#include <expected>
#include <string>

#include "database/connection.hpp"

namespace vosterly {

// What tells that the database is as it was: the rows this connection changed so far and the
// commits of other connections. Two equal marks mean that every query reads what it read.
struct DatabaseMark {
    int64_t changes = 0;
    int64_t data_version = 0;
    bool operator==(const DatabaseMark&) const = default;
};
std::expected<DatabaseMark, std::string> database_mark(DbGuard& db);

}  // namespace vosterly
