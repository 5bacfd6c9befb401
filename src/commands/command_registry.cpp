#include "commands/command_registry.hpp"

#include <string_view>
#include <utility>

#include "command_interface/command_body.hpp"
#include "command_interface/command_table.hpp"
#include "commands/reset_command.hpp"
#include "database/database_commands.hpp"
#include "duplicate_detector/duplicate_commands.hpp"
#include "file_operations/file_operations_commands.hpp"
#include "plugin_scanner/scan_cache.hpp"
#include "plugin_scanner/scan_commands.hpp"
#include "reports/reports_commands.hpp"

namespace vosterly {
namespace {

// For the commands the table marks (empties_scan_cache): every cached plug-in carries its tag
// names, so a new or removed link must empty the cache, and the database, below the scanner,
// cannot do it itself. Emptied only after the body succeeded and its database lock is released.
// (The two locks may be held together, in one order only: the database's first, then the
// cache's, as the full scan does when it looks up the stored list's answer on the lock it reads
// the rows on; see scan_cache.hpp.)
CommandBody emptying_scan_cache_on_success(CommandBody body) {
    return [body = std::move(body)](DecodedArgs& args, AppHandle& app) {
        CommandResult result = body(args, app);
        if (result) clear_scan_cache();
        return result;
    };
}

bool empties_scan_cache(std::string_view name) {
    const CommandSpec* command = find_command(name);
    return command != nullptr && command->empties_scan_cache;
}

std::vector<BodyEntry> gather_bodies() {
    std::vector<BodyEntry> all = {
        body_for<command_args::reset_vosterly>([](auto&, AppHandle& app) { return reset_vosterly(app); }),
    };
    for (auto list : {database_command_bodies, scan_command_bodies, file_operations_command_bodies,
                      duplicate_detector_command_bodies, reports_command_bodies}) {
        for (BodyEntry& entry : list()) {
            if (empties_scan_cache(entry.name)) entry.body = emptying_scan_cache_on_success(std::move(entry.body));
            all.push_back(std::move(entry));
        }
    }
    return all;
}

}  // namespace

const std::vector<BodyEntry>& registered_bodies() {
    static const std::vector<BodyEntry> bodies = gather_bodies();
    return bodies;
}

}  // namespace vosterly
