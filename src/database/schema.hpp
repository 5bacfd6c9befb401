#pragma once
// The library's tables, indexes, column migrations and starting tags. Run in full at every
// process's first database use; each statement succeeds or fails harmlessly on a file that
// has the schema already, so there is no schema version.
#include <sqlite3.h>

#include <expected>
#include <string>

namespace vosterly {

struct DefaultTag {
    const char* name;
    const char* color;
};

// The tags a new library starts with, in the order they are inserted.
inline constexpr DefaultTag kDefaultTags[] = {
    {"Favorite", "#FFD700"}, {"Mastering", "#9B59B6"}, {"Mixing", "#E67E22"}, {"Writing", "#3498DB"},
    {"CPU Heavy", "#E74C3C"}, {"Go-To", "#2ECC71"},   {"Legacy", "#95A5A6"},
};

// Creates or migrates the schema on an open connection and inserts the starting tags. The
// migration lines go to standard output. The error is SQLite's message for the failed step.
std::expected<void, std::string> set_up_schema(sqlite3* db);

}  // namespace vosterly
