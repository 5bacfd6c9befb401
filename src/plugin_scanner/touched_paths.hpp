#pragma once
// The step every scan takes once it holds the library still (scan_coordination.hpp): what its
// walk found where a file operation changed something since the walk began goes, and what is
// there now is read again, as the walk would have read it. So no list is kept, and no row
// stored, where a bundle no longer is.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "database/settings.hpp"  // ScanPath
#include "records/records.hpp"

namespace vosterly {

// Whether `path` is one of the paths `touched` or lies below one.
bool touched_by(std::string_view path, const std::vector<std::string>& touched);

// Takes out of `found` what lies at or below a path of `touched`, and appends what a walk of
// `walked` finds there now (read_changed_paths). Answers where the plug-ins read again begin in
// `found`: they run from there to its end. Nothing changes when nothing was touched.
std::size_t read_touched_again(std::vector<Plugin>& found, const std::vector<ScanLocation>& walked,
                               const std::vector<std::string>& touched);
// The same for a walk of the scan list's folders, as get_scan_paths gives them.
std::size_t read_touched_again(std::vector<Plugin>& found, const std::vector<ScanPath>& folders,
                               const std::vector<std::string>& touched);

}  // namespace vosterly
