#pragma once
// The "scan-progress" event: how far a scan or refresh has come, for the page's progress bar.
#include <cstdint>
#include <string_view>

#include "command_interface/app_handle.hpp"

namespace vosterly {

// Sends {"progress":P,"step":"..."} to every page. A failed delivery is ignored: progress is
// a courtesy to the page, and the scan goes on whether or not anyone watches.
void emit_scan_progress(AppHandle& app, uint8_t progress, std::string_view step);

}  // namespace vosterly
