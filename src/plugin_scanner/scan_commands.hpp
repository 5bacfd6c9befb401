#pragma once
// The three scan commands: the full scan (or the stored list), the incremental refresh and
// the re-reading of given bundles. Each takes its catalogue from a source so that a
// measurement can match against a catalogue of its own; the commands use the built-in one.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "command_interface/app_handle.hpp"
#include "command_interface/command.hpp"
#include "database/plugin_json.hpp"  // scan_result_to_json
#include "database/settings.hpp"  // ScanPath
#include "plugin_scanner/catalog.hpp"
#include "plugin_scanner/location_scanner.hpp"  // KnownPathHashes
#include "records/records.hpp"

namespace vosterly {

// How a full scan writes its answer (on a thread of its own, while the rows are stored).
using ScanAnswerWriter = std::function<std::string(const ScanResult&)>;

// scan_plugins: the stored list when the database holds plug-ins and no rescan is asked for;
// otherwise a full scan of the configured folders with catalogue matching, stored rows, soft
// deletion of vanished plug-ins and a scan-history row. Answers a ScanResult. A failure on one
// of its helper threads (building the catalogue, writing the answer) is thrown on the
// command's own thread, where the dispatcher answers it as the call's failure; nothing of the
// scan is then stored.
CommandResult scan_plugins(AppHandle& app, bool force_rescan, bool force_rematch,
                           const CatalogSource& catalog = product_catalog,
                           const ScanAnswerWriter& write_answer = scan_result_to_json);

// What the refresh's walk of the folders gives: the plug-ins read, and the paths (as text) of
// those found but left unread because a stored row has their path. A scan that reads everything
// gives no unread paths.
struct RefreshScan {
    ScanResult scan;
    std::vector<std::string> unread_paths;

    RefreshScan(ScanResult read) : scan(std::move(read)) {}  // NOLINT: any full reading will do
    RefreshScan(ScanResult read, std::vector<std::string> unread)
        : scan(std::move(read)), unread_paths(std::move(unread)) {}
};

// The stored rows' paths, as the refresh hands them to its scan: each as its hash, the id a
// bundle at that path would be given (make_plugin_id), so a bundle found there is known without
// being read. They are read while the folders are walked, so asking may wait for them. Asking
// first also writes the refresh's line about the stored rows, which comes before every line of
// the scan.
using StoredPathHashSource = std::function<const KnownPathHashes&()>;

// How the refresh walks the folders: it answers the plug-ins found at no stored row's path
// (it may answer more; the refresh keeps only the others).
using FolderScan = std::function<RefreshScan(const std::vector<ScanPath>& folders, const StoredPathHashSource& stored)>;

// The refresh's own folder scan: it walks first, then asks for the stored path hashes, and
// leaves the stored plug-ins found unread.
RefreshScan scan_for_new_plugins(const std::vector<ScanPath>& folders, const StoredPathHashSource& stored);

// refresh_plugins: removes the rows of plug-ins that are gone or lie in no configured folder,
// adds the plug-ins not stored yet, and answers the stored list as read back.
CommandResult refresh_plugins(AppHandle& app, const CatalogSource& catalog = product_catalog,
                              const FolderScan& scan = scan_for_new_plugins);

// rescan_plugins: re-reads and stores the bundles at `paths`, deletes the rows of paths that
// hold no plug-in, and answers the plug-ins read. A row that cannot be stored or deleted fails
// the call with the database's text ("Failed to save plugin to database: ", "Failed to delete
// plugin from database: "); the paths before it stay done.
CommandResult rescan_plugins(const std::vector<std::string>& paths);

// The refresh's outcome sentence for n new and r removed plug-ins.
std::string refresh_outcome_message(std::size_t added, std::size_t removed);

// The command bodies of the three scans and the reading of bundles, one row each; the command
// registry gathers them with every other subsystem's.
std::vector<BodyEntry> scan_command_bodies();

}  // namespace vosterly
