/*
 * Wraps sqlite3_stmt in a move-only owner that binds by position, steps, and reads columns with
 * strict type checks, reporting every failure as a string. prepare hands out a Statement only for
 * a real statement; bind fills ?1..?n, step advances, and each column read checks the index and
 * storage class before converting. execute and query_int32 chain these for one-shot use, and
 * RowReader walks a row's columns left to right, keeping only the first error.
 */
#include "database/sqlite_statement.hpp"

#include <fmt/format.h>

#include <limits>
#include <utility>

namespace vosterly {
namespace {

// Names the storage class for error messages; any code other than the four value classes reads as
// Null.
const char* storage_class_name(int type) {
    switch (type) {
        case SQLITE_INTEGER: return "Integer";
        case SQLITE_FLOAT: return "Real";
        case SQLITE_TEXT: return "Text";
        case SQLITE_BLOB: return "Blob";
        default: return "Null";
    }
}

}  // namespace

std::string sqlite_error_text(sqlite3* db) {
    const char* message = sqlite3_errmsg(db);
    return message != nullptr ? std::string(message) : std::string("unknown SQLite error");
}

std::expected<Statement, std::string> Statement::prepare(sqlite3* db, std::string_view sql) {
    sqlite3_stmt* stmt = nullptr;
    // Passing the size lets SQLite read a string_view that is not null-terminated; with a null
    // tail pointer only the first statement in the text is compiled.
    const int rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
    if (rc != SQLITE_OK) {
        std::string message = sqlite_error_text(db);
        // sqlite3_finalize accepts a null handle, so finalising on failure is harmless whether or
        // not a handle was made.
        sqlite3_finalize(stmt);
        return std::unexpected(std::move(message));
    }
    // SQLite reports OK with a null handle when the text holds only whitespace or comments, which
    // would otherwise give a Statement that has nothing to step.
    if (stmt == nullptr) return std::unexpected(std::string("not an SQL statement"));
    return Statement(db, stmt);
}

Statement::Statement(Statement&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), stmt_(std::exchange(other.stmt_, nullptr)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
    if (this != &other) {
        // Finalises the statement this object held before taking over; the moved-from object keeps
        // null handles, which finalise accepts later in its destructor.
        sqlite3_finalize(stmt_);
        db_ = std::exchange(other.db_, nullptr);
        stmt_ = std::exchange(other.stmt_, nullptr);
    }
    return *this;
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

namespace {

std::expected<void, std::string> bind_all(sqlite3* db, sqlite3_stmt* stmt, std::initializer_list<SqlParam> params,
                                          sqlite3_destructor_type texts) {
    int index = 1;
    for (const SqlParam& param : params) {
        int rc = SQLITE_OK;
        if (const auto* number = std::get_if<int64_t>(&param)) {
            rc = sqlite3_bind_int64(stmt, index, *number);
        } else if (const auto* text = std::get_if<std::string_view>(&param)) {
            // The length is in bytes, so embedded zero bytes are kept; `texts` decides whether
            // SQLite copies the text (TRANSIENT) or keeps the pointer (STATIC).
            rc = sqlite3_bind_text64(stmt, index, text->data(), text->size(), texts, SQLITE_UTF8);
        } else {
            rc = sqlite3_bind_null(stmt, index);
        }
        // Stops at the first failing parameter; the ones bound before it stay bound.
        if (rc != SQLITE_OK) return std::unexpected(sqlite_error_text(db));
        ++index;
    }
    return {};
}

}  // namespace

std::expected<void, std::string> Statement::bind(std::initializer_list<SqlParam> params) {
    return bind_all(db_, stmt_, params, SQLITE_TRANSIENT);
}

std::expected<void, std::string> Statement::bind_borrowed(std::initializer_list<SqlParam> params) {
    return bind_all(db_, stmt_, params, SQLITE_STATIC);
}

std::expected<bool, std::string> Statement::step() {
    const int rc = sqlite3_step(stmt_);
    // Any other result, such as BUSY or a constraint failure, becomes the connection's message.
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    return std::unexpected(sqlite_error_text(db_));
}

std::string Statement::type_error(int column) const {
    const char* name = sqlite3_column_name(stmt_, column);
    return fmt::format("Invalid column type {} at index: {}, name: {}",
                       storage_class_name(sqlite3_column_type(stmt_, column)), column,
                       name != nullptr ? name : "");
}

std::expected<std::string, std::string> Statement::text(int column, bool copy) const {
    if (column >= sqlite3_column_count(stmt_)) {
        return std::unexpected(fmt::format("Invalid column index: {}", column));
    }
    // The value must be stored as TEXT: an integer, real, blob or NULL in the column is an error,
    // although SQLite could convert it.
    if (sqlite3_column_type(stmt_, column) != SQLITE_TEXT) return std::unexpected(type_error(column));
    if (!copy) return std::string();
    // The size is read after the text pointer, so it counts the bytes of that UTF-8 text; a null
    // pointer with size 0 gives an empty string.
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    const int size = sqlite3_column_bytes(stmt_, column);
    return std::string(data != nullptr ? data : "", static_cast<std::size_t>(size));
}

std::expected<std::optional<std::string>, std::string> Statement::optional_text(int column, bool copy) const {
    // A NULL answers none before any type check; an index past the last column falls through to
    // text, which reports it.
    if (column < sqlite3_column_count(stmt_) && sqlite3_column_type(stmt_, column) == SQLITE_NULL) {
        return std::optional<std::string>();
    }
    auto value = text(column, copy);
    if (!value) return std::unexpected(value.error());
    return std::optional<std::string>(std::move(*value));
}

std::expected<int64_t, std::string> Statement::int64(int column) const {
    if (column >= sqlite3_column_count(stmt_)) {
        return std::unexpected(fmt::format("Invalid column index: {}", column));
    }
    if (sqlite3_column_type(stmt_, column) != SQLITE_INTEGER) {
        return std::unexpected(type_error(column));
    }
    return static_cast<int64_t>(sqlite3_column_int64(stmt_, column));
}

std::expected<std::optional<int64_t>, std::string> Statement::optional_int64(int column) const {
    if (column < sqlite3_column_count(stmt_) && sqlite3_column_type(stmt_, column) == SQLITE_NULL) {
        return std::optional<int64_t>();
    }
    auto value = int64(column);
    if (!value) return std::unexpected(value.error());
    return std::optional<int64_t>(*value);
}

std::expected<int32_t, std::string> Statement::int32(int column) const {
    auto value = int64(column);
    if (!value) return std::unexpected(value.error());
    // Example: a stored 3000000000 exceeds 2147483647 and fails here instead of wrapping.
    if (*value < std::numeric_limits<int32_t>::min() || *value > std::numeric_limits<int32_t>::max()) {
        return std::unexpected(fmt::format("Integer {} out of range at index {}", *value, column));
    }
    return static_cast<int32_t>(*value);
}

std::expected<std::optional<int32_t>, std::string> Statement::optional_int32(int column) const {
    if (column < sqlite3_column_count(stmt_) && sqlite3_column_type(stmt_, column) == SQLITE_NULL) {
        return std::optional<int32_t>();
    }
    auto value = int32(column);
    if (!value) return std::unexpected(value.error());
    return std::optional<int32_t>(*value);
}

std::expected<int, std::string> execute(sqlite3* db, std::string_view sql,
                                        std::initializer_list<SqlParam> params) {
    auto statement = Statement::prepare(db, sql);
    if (!statement) return std::unexpected(statement.error());
    if (auto bound = statement->bind(params); !bound) return std::unexpected(bound.error());
    for (;;) {
        auto row = statement->step();
        if (!row) return std::unexpected(row.error());
        if (!*row) break;
    }
    // Counts the rows changed by the connection's most recently completed INSERT, UPDATE or
    // DELETE.
    return sqlite3_changes(db);
}

std::expected<int32_t, std::string> query_int32(sqlite3* db, std::string_view sql,
                                                std::initializer_list<SqlParam> params) {
    auto statement = Statement::prepare(db, sql);
    if (!statement) return std::unexpected(statement.error());
    if (auto bound = statement->bind(params); !bound) return std::unexpected(bound.error());
    auto row = statement->step();
    if (!row) return std::unexpected(row.error());
    // Rows after the first are never stepped; the statement is finalised when it goes out of
    // scope.
    if (!*row) return std::unexpected(std::string("Query returned no rows"));
    return statement->int32(0);
}

template <typename T>
T RowReader::take(std::expected<T, std::string> value) {
    // The position advances even on failure, so later reads stay aligned with their columns.
    ++next_;
    if (value) return std::move(*value);
    // Only the first error is kept; a failed read returns a default value so the mapper can go on
    // reading.
    if (!error_) error_ = std::move(value.error());
    return T{};
}

std::string RowReader::text() { return take(statement_.text(next_, copies())); }
std::optional<std::string> RowReader::optional_text() { return take(statement_.optional_text(next_, copies())); }
std::optional<int64_t> RowReader::optional_int64() { return take(statement_.optional_int64(next_)); }
int32_t RowReader::int32() { return take(statement_.int32(next_)); }
std::optional<int32_t> RowReader::optional_int32() { return take(statement_.optional_int32(next_)); }
// Example: a stored 2 reads true and 0 reads false; a text fails the type check, reads false and
// keeps the error.
bool RowReader::flag() { return take(statement_.int32(next_)) != 0; }

}  // namespace vosterly
