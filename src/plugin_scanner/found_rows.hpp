#pragma once
// The storing step of the scans: the rows of the plug-ins found, written one after the other
// on the caller's lock and inside its transaction (with_database_transaction), the statements
// prepared once and reused, so a scan storing thousands of rows does not compile them
// thousands of times.
#include <expected>
#include <optional>
#include <string>

#include "database/connection.hpp"
#include "database/plugin_rows.hpp"
#include "records/records.hpp"

namespace vosterly {

class FoundRowWriter {
public:
    explicit FoundRowWriter(DbGuard& db) : db_(db) {}

    // Prepares the statements, unless they are already; the database's error if they cannot be.
    // A writer prepares them on its first row by itself; a caller that must fail before it
    // writes anything, whatever it has to write, asks first.
    std::expected<void, std::string> ready();

    // Writes the plug-in's row by the upsert's rules (upsert_plugin). `unstored` says that no
    // row has the plug-in's id, as the caller knows from reading the ids on the same lock: a
    // plug-in new to the library has no row to refresh.
    std::expected<void, std::string> write(const Plugin& plugin, bool unstored = false);

private:
    DbGuard& db_;
    std::optional<PluginUpserter> upserter_;
};

}  // namespace vosterly
