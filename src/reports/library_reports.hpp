#pragma once
// The three read-only summaries of the plug-in list for the management views: plug-ins
// outside the standard folders, disk usage, and format coverage. Each is computed afresh from
// the list the scan cache holds (or a scan fills it with); nothing is stored.
#include <string>
#include <vector>

#include "command_interface/command.hpp"
#include "records/records.hpp"
#include "text/json.hpp"

namespace vosterly {

// The standard system folder of a format, suggested for a plug-in lying elsewhere.
const char* suggested_folder(PluginFormat format);

// The answers, as compact JSON text, built from a given list, in list order where an order is defined: plug-ins
// outside their standard folder; totals overall, by format and by vendor (largest first)
// with the 20 largest plug-ins; counts per format, products installed more than once or
// once (by name and manufacturer without regard to case), and counts per architecture.
std::string non_standard_plugins_report(const std::vector<Plugin>& plugins);
std::string disk_usage_report(const std::vector<Plugin>& plugins);
std::string format_coverage_report(const std::vector<Plugin>& plugins);

// The commands: the list from get_or_scan_plugins, whose error text is answered unchanged.
CommandResult find_non_standard_plugins();
CommandResult get_disk_usage();
CommandResult get_format_coverage();

}  // namespace vosterly
