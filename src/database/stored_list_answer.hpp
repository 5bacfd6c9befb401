#pragma once
// The listed rows written straight into the page's answer, a row at a time as they are read,
// for the commands that answer the stored list as it is.
#include <cstddef>
#include <expected>
#include <functional>
#include <string>

#include "database/connection.hpp"
#include "database/plugin_rows.hpp"

namespace vosterly {

// The answer of a command that answers the listed rows as they are: the scan result of those
// records (in load_all_plugins order), no locations, no errors, api_available true. Each row
// is written as it is read, so no list of records is held at all. `count` is the number of
// plug-ins in it.
struct StoredListAnswer {
    std::string json;
    std::size_t count = 0;
};
std::expected<StoredListAnswer, std::string> stored_list_answer();
std::expected<StoredListAnswer, std::string> stored_list_answer(DbGuard& db);
// The same, showing `also` each row as it is read, before it is written.
std::expected<StoredListAnswer, std::string> stored_list_answer(DbGuard& db,
                                                                const std::function<void(const PluginRow&)>& also);

}  // namespace vosterly
