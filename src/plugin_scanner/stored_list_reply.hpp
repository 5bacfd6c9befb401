#pragma once
// scan_plugins' answer without a scan: the stored list, when the database holds plug-ins and no
// rescan is asked for, either written from the rows or, when the scan cache keeps the answer
// written from a database that has not changed since, that answer again.
#include <optional>

#include "command_interface/app_handle.hpp"
#include "command_interface/command.hpp"

namespace vosterly {

// Writes the line about the stored rows and answers the stored list, with the last progress
// event, having put the list in the scan cache; nothing when no rows are listed (or they
// cannot be read): then a full scan is the answer.
std::optional<CommandResult> answer_from_stored_list(AppHandle& app);

// Writes the line about the stored rows only, for a forced rescan: how many, and how many
// have a price, read as load_all_plugins reads them (rows that do not read count as none).
void log_stored_row_counts();

}  // namespace vosterly
