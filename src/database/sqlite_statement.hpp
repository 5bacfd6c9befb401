#pragma once
// A prepared SQLite statement for one operation: prepared when the operation runs, bound by
// position (?1..?n), stepped, read with strict column types, finalised when it goes out of
// scope. Every failure comes back as SQLite's own message for it, which callers put after
// their own prefix. Page texts only ever reach SQL as bound parameters.
#include <sqlite3.h>

#include <cstdint>
#include <expected>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace vosterly {

// One bound parameter: NULL, an integer or a text (the text is copied by SQLite).
using SqlParam = std::variant<std::nullptr_t, int64_t, std::string_view>;

inline SqlParam sql_param(const std::string& text) { return std::string_view(text); }
inline SqlParam sql_param(int32_t value) { return static_cast<int64_t>(value); }
inline SqlParam sql_param(const std::optional<std::string>& text) {
    if (!text) return nullptr;
    return std::string_view(*text);
}
inline SqlParam sql_param(const std::optional<int64_t>& value) {
    if (!value) return nullptr;
    return *value;
}
inline SqlParam sql_param(const std::optional<int32_t>& value) {
    if (!value) return nullptr;
    return static_cast<int64_t>(*value);
}
inline SqlParam sql_param(bool flag) { return static_cast<int64_t>(flag ? 1 : 0); }

class Statement {
public:
    static std::expected<Statement, std::string> prepare(sqlite3* db, std::string_view sql);

    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

    // Binds the parameters to ?1, ?2, ... in order.
    std::expected<void, std::string> bind(std::initializer_list<SqlParam> params);
    // The same without copying the texts: they must stay as they are until the statement is
    // reset or bound again. For statements run thousands of times in a row.
    std::expected<void, std::string> bind_borrowed(std::initializer_list<SqlParam> params);

    // Runs the statement one step: true when a result row is ready, false when it is done.
    std::expected<bool, std::string> step();

    // Column reads. No value is converted between storage classes: a value of another class
    // is an error naming the column.
    // With `copy` false a text is checked as usual but handed back empty: for readers that need
    // to know that a row reads, and only a few of its texts.
    std::expected<std::string, std::string> text(int column, bool copy = true) const;
    std::expected<std::optional<std::string>, std::string> optional_text(int column, bool copy = true) const;
    std::expected<int64_t, std::string> int64(int column) const;
    std::expected<std::optional<int64_t>, std::string> optional_int64(int column) const;
    std::expected<int32_t, std::string> int32(int column) const;
    std::expected<std::optional<int32_t>, std::string> optional_int32(int column) const;

    sqlite3_stmt* handle() const { return stmt_; }

private:
    Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
    std::string type_error(int column) const;

    sqlite3* db_ = nullptr;
    sqlite3_stmt* stmt_ = nullptr;
};

// SQLite's message for the connection's latest failure.
std::string sqlite_error_text(sqlite3* db);

// Prepares, binds and runs a statement that returns no rows; answers the number of rows it
// changed.
std::expected<int, std::string> execute(sqlite3* db, std::string_view sql,
                                        std::initializer_list<SqlParam> params = {});

// Runs a one-row query whose single column is an integer within the signed 32-bit range.
std::expected<int32_t, std::string> query_int32(sqlite3* db, std::string_view sql,
                                                std::initializer_list<SqlParam> params = {});

// Reads the columns of one result row in order, keeping the first failure, so a mapper can
// read a whole row and check once at the end.
class RowReader {
public:
    // `copied`: the columns whose texts are copied out (bit n for column n); the texts of the
    // others are checked but read as empty, a NULL still as none.
    explicit RowReader(const Statement& statement, uint64_t copied = ~uint64_t{0})
        : statement_(statement), copied_(copied) {}

    std::string text();
    std::optional<std::string> optional_text();
    std::optional<int64_t> optional_int64();
    int32_t int32();
    std::optional<int32_t> optional_int32();
    bool flag();  // an integer within the signed 32-bit range; true when not 0

    // The first failing column's error, if any.
    const std::optional<std::string>& error() const { return error_; }

private:
    template <typename T>
    T take(std::expected<T, std::string> value);

    bool copies() const { return next_ < 64 && (copied_ >> next_) & 1u; }

    const Statement& statement_;
    uint64_t copied_;
    int next_ = 0;
    std::optional<std::string> error_;
};

}  // namespace vosterly
