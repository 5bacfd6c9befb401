#pragma once
// Plug-in rows stored straight into the test's database, and the columns the licence and list
// commands write read back.
#include <optional>
#include <string>

#include "database/plugin_rows.hpp"

namespace vosterly::test {

// Stores a row with this id, name, maker, format text and version; answers the id.
std::string store_plugin(const std::string& id, const std::string& name, const std::string& manufacturer,
                         const std::string& format = "VST3", const std::string& version = "1.0");

// One column of the row with this id (NULL as nothing).
std::optional<std::string> stored_text(const std::string& id, const std::string& column);
std::optional<long long> stored_integer(const std::string& id, const std::string& column);

// Marks the row deleted, as a scan does for a plug-in that is gone.
void mark_deleted(const std::string& id);

}  // namespace vosterly::test
