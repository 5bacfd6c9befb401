#pragma once
// Row counts and the file's size, for diagnosis (the page does not ask for them).
#include <cstdint>
#include <expected>
#include <string>

#include "command_interface/command.hpp"
#include "text/json.hpp"

namespace vosterly {

struct DbStats {
    int32_t total_plugins = 0;
    int32_t active_plugins = 0;
    int32_t deleted_plugins = 0;
    int32_t total_tags = 0;
    int32_t plugins_with_api_data = 0;
    uint64_t db_size_bytes = 0;  // 0 when the file's status cannot be read
};

Json db_stats_to_json(const DbStats& stats);

std::expected<DbStats, std::string> read_db_stats();

// Command get_db_stats.
CommandResult get_db_stats();

}  // namespace vosterly
