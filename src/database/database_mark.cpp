#include "database/database_mark.hpp"

#include "database/sqlite_statement.hpp"

namespace vosterly {

std::expected<DatabaseMark, std::string> database_mark(DbGuard& db) {
    auto version = Statement::prepare(db.handle(), "PRAGMA data_version");
    if (!version) return std::unexpected(version.error());
    auto step = version->step();
    if (!step) return std::unexpected(step.error());
    // A step that yields no row is an error, so a mark is never made from a missing value.
    if (!*step) return std::unexpected(std::string("PRAGMA data_version returned no rows"));
    auto value = version->int64(0);
    if (!value) return std::unexpected(value.error());
    return DatabaseMark{sqlite3_total_changes64(db.handle()), *value};
}

}  // namespace vosterly
