#pragma once
// The refresh's removal rule: which stored rows go because their plug-ins are gone. A stored row
// goes when it lies in no folder of the scan list, or when its bundle is gone from a folder that
// is there; a row inside an unavailable folder stays as it is.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "database/settings.hpp"  // ScanPath
#include "plugin_scanner/refresh_stored_rows.hpp"
#include "records/records.hpp"

namespace vosterly {

// One folder of the scan list as the removal rule sees it. A folder whose root is not there
// (an unplugged drive, an unmounted share) is unavailable, not empty: the plug-ins in it are
// not gone, and deleting their rows would take the user's tags and licences with them.
struct RefreshFolder {
    std::string expanded;
    bool available = true;
    std::size_t kept = 0;  // stored rows kept because the folder is unavailable
    std::vector<std::string_view> parts;  // of `expanded`, worked out once for every row
};

// The scan list's folders, each expanded and looked up once.
std::vector<RefreshFolder> refresh_folders(const std::vector<ScanPath>& folders);

// The stored rows that go, in their order, the status calls made on several threads: a library
// of many thousand plug-ins makes as many calls. A bundle the walk has just seen (`unread` and
// `read`, as the walk found them) is there without asking again. Counts in each unavailable
// folder the rows it keeps.
std::vector<const ListedPlace*> rows_to_remove(const std::vector<ListedPlace>& stored,
                                               std::vector<RefreshFolder>& folders,
                                               const std::vector<std::string>& unread,
                                               const std::vector<Plugin>& read);

// The warning for each unavailable folder that kept stored rows.
void log_unavailable_folders(const std::vector<RefreshFolder>& folders);

// Whether `folder` (already expanded) contains `parent` when both are compared component by
// component; repeated and trailing separators and inner "." components do not count.
bool folder_contains(std::string_view folder, std::string_view parent);

}  // namespace vosterly
