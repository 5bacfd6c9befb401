/*
 * Plans the walk by merging locations that share a path into one folder and recording, for every
 * value of an entry's match bits, which formats any location on that folder wants read. The
 * folders are cut into parts and walked in parallel, each part by its own task. count_uses then
 * records how many locations take each plug-in read, so take copies it for all but the last and
 * moves it then. take replays one location's diagnostic lines from what its parts kept,
 * interleaving the Checking lines, the count every hundred entries and the found lines in walk
 * order. Once a folder's last location has taken its findings, the folder's parts are freed.
 */
#include "plugin_scanner/location_scanner.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <fmt/format.h>
#include <limits>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "platform/directory_walk.hpp"
#include "plugin_scanner/batched_diagnostics.hpp"
#include "plugin_scanner/entry_name_rules.hpp"
#include "plugin_scanner/parallel_for.hpp"
#include "plugin_scanner/part_walker.hpp"
#include "plugin_scanner/walk_partition.hpp"
#include "plugin_scanner/walk_parts.hpp"
#include "text/path_text.hpp"

namespace vosterly {
namespace {

using location_walk::Folder;
using location_walk::Found;
using location_walk::Part;

// Marks a plan whose path failed stat, so it has no folder and take hands over nothing.
constexpr std::size_t kNoFolder = std::numeric_limits<std::size_t>::max();

// What one location asks of the walk: its folder among the walked ones and its extensions.
struct LocationPlan {
    ScanLocation location;
    std::vector<std::size_t> extensions;
    std::size_t folder = kNoFolder;  // none when the folder does not exist
    // The entries matching this location's extensions, read or unread, summed by count_uses.
    std::size_t found = 0;
};

// The lines a location's report begins with: what it scans, for a Downloads folder its first
// twenty entries, and the extensions it looks for.
void write_location_head(BatchedDiagnostics& sink, const ScanLocation& location,
                         const std::vector<std::size_t>& extensions) {
    sink.line(fmt::format("[DEBUG] scan_directory: Scanning {} for plugins", location.path));
    // Any path containing "Downloads" anywhere counts, not only a folder of that name.
    if (location.path.find("Downloads") != std::string::npos) {
        sink.line("[DEBUG] Scanning Downloads folder - listing all entries:");
        std::size_t shown = 0;
        walk_directory_tree_while(location.path, [&](const WalkEntry& entry) {
            struct stat st;
            if (::stat(entry.path.c_str(), &st) == 0) {
                if (S_ISREG(st.st_mode)) {
                    const auto extension = file_extension(entry.path);
                    sink.line(fmt::format("[DEBUG]   FILE: {} (ext: {})", debug_quoted(entry.path),
                                          extension ? path_to_text(*extension) : std::string("none")));
                } else if (S_ISDIR(st.st_mode)) {
                    sink.line(fmt::format("[DEBUG]   DIR:  {}", debug_quoted(entry.path)));
                }
            }
            // Stops after twenty entries seen, including those whose stat fails or that are
            // neither file nor folder, so fewer than twenty lines may be written.
            return ++shown < 20;
        });
    }
    sink.line(fmt::format("[DEBUG] scan_directory: Looking for extensions: {}", extension_list_text(extensions)));
}

}  // namespace

struct LocationScanner::State {
    std::vector<Folder> folders;
    std::vector<Part> parts;
    std::vector<LocationPlan> plans;
    std::vector<std::size_t> folder_of_part;
    // Set only by the DeferReading constructor and cleared by the first read_found.
    bool reading_deferred = false;

    void plan(std::vector<ScanLocation> locations);
    void walk(const KnownPathHashes* known, bool defer);
    void count_uses();
};

void LocationScanner::State::plan(std::vector<ScanLocation> locations) {
    std::unordered_map<std::string, std::size_t> folder_of_path;
    for (ScanLocation& location : locations) {
        LocationPlan plan;
        plan.extensions = extensions_of(location);
        plan.location = std::move(location);
        struct stat st;
        if (::stat(plan.location.path.c_str(), &st) == 0) {
            // Locations with the same path text share one folder, so it is walked once; the index
            // is its position in folders.
            auto [it, fresh] = folder_of_path.try_emplace(plan.location.path, folders.size());
            if (fresh) {
                Folder folder;
                folder.path = plan.location.path;
                folder.kind = S_ISDIR(st.st_mode) ? EntryKind::Directory
                              : S_ISREG(st.st_mode) ? EntryKind::Regular
                                                    : EntryKind::Other;
                folders.push_back(std::move(folder));
            }
            plan.folder = it->second;
            Folder& folder = folders[plan.folder];
            // One take is expected per location on this folder; the last one frees its parts.
            folder.takes_left++;
            // The walk writes Checking lines when any location on the folder is not a system one;
            // each location still decides at take whether to emit them.
            folder.lists_entries = folder.lists_entries || !plan.location.is_system;
            // For each match value from 1 up, adds the bit of the extension this location would
            // take such an entry as, so the walk reads each format at most once however many
            // locations want it.
            for (unsigned matches = 1; matches < folder.reads.size(); ++matches) {
                if (const std::size_t e = first_match(plan.extensions, matches); e != kNoExtension)
                    folder.reads[matches] |= static_cast<uint8_t>(1u << e);
            }
        }
        plans.push_back(std::move(plan));
    }

    location_walk::cut_into_parts(folders, parts);
}

// Must run after the plug-ins are read, since it relies on the plug-in indices read_found_entry
// stores in each found entry.
void LocationScanner::State::count_uses() {
    for (LocationPlan& plan : plans) {
        if (plan.folder == kNoFolder) continue;
        for (std::size_t p : folders[plan.folder].parts) {
            Part& part = parts[p];
            for (const Found& found : part.found) {
                const std::size_t e = first_match(plan.extensions, found.matches);
                if (e == kNoExtension) continue;
                ++plan.found;
                // Unread entries have no plug-in, so only read ones are counted as uses.
                if (!found.unread) part.uses[static_cast<std::size_t>(found.plugin[e])]++;
            }
        }
    }
}

void LocationScanner::State::walk(const KnownPathHashes* known, bool defer) {
    ::tzset();  // once for all the walk's readings, which format their modification times
    location_walk::split_big_parts(folders, parts);
    // Built after split_big_parts, which can change the parts, so each task can find its folder by
    // part index.
    folder_of_part.assign(parts.size(), 0);
    for (std::size_t f = 0; f < folders.size(); ++f)
        for (std::size_t p : folders[f].parts) folder_of_part[p] = f;
    // Each task writes only its own part, which is what makes running the parts in parallel
    // possible.
    parallel_for(parts.size(), [&](std::size_t p) {
        location_walk::walk_part(parts[p], folders[folder_of_part[p]], known, defer);
    });
}

LocationScanner::LocationScanner(std::vector<ScanLocation> locations, const KnownPathHashes* known)
    : state_(std::make_unique<State>()) {
    state_->plan(std::move(locations));
    state_->walk(known, false);
    // The walk must finish before uses are counted, as the found entries and their plug-ins come
    // from it.
    state_->count_uses();
}

LocationScanner::LocationScanner(std::vector<ScanLocation> locations, DeferReading)
    : state_(std::make_unique<State>()) {
    state_->plan(std::move(locations));
    // No plug-in is read yet, so uses are counted only in read_found.
    state_->walk(nullptr, true);
    state_->reading_deferred = true;
}

void LocationScanner::read_found(const KnownPathHashes& known) {
    // A second call, or a call on a scanner that already read while walking, does nothing.
    if (!state_->reading_deferred) return;
    state_->reading_deferred = false;
    // A bundle is read from the disk alone here, which gives what reading it from the walk
    // gives; a refresh has few new ones.
    parallel_for(state_->parts.size(), [&](std::size_t p) {
        Part& part = state_->parts[p];
        for (std::size_t i = 0; i < part.found.size(); ++i)
            if (!location_walk::note_if_known(part.found[i], known))
                location_walk::read_found_entry(part, state_->folders[state_->folder_of_part[p]], i, nullptr);
    });
    // Counted here, now that the deferred entries have plug-ins.
    state_->count_uses();
}

LocationScanner::~LocationScanner() = default;

std::size_t LocationScanner::found_count(std::size_t index) const { return state_->plans.at(index).found; }

DirectoryScan LocationScanner::take(std::size_t index) {
    DirectoryScan scan;
    // found_count includes unread entries, so this may reserve more than plugins receives.
    scan.plugins.reserve(found_count(index));
    take(index, scan);
    return scan;
}

void LocationScanner::take(std::size_t index, DirectoryScan& scan) {
    const LocationPlan& plan = state_->plans.at(index);
    // A location whose path did not exist writes no lines at all, not even its head lines.
    if (plan.folder == kNoFolder) return;
    Folder& folder = state_->folders[plan.folder];
    const ScanLocation& location = plan.location;

    BatchedDiagnostics sink;
    write_location_head(sink, location, plan.extensions);

    uint64_t total = 0, potential = 0, parsed = 0;
    // Decided per location: a system location sharing a folder with a listing one leaves the
    // part's Checking lines out.
    const bool lists_entries = !location.is_system;
    auto processed = [&](uint64_t count) { sink.line(fmt::format("[DEBUG] scan_directory: Processed {} files...", count)); };
    for (std::size_t p : folder.parts) {
        Part& part = state_->parts[p];
        auto report = [&](Found& found) {
            const std::size_t e = first_match(plan.extensions, found.matches);
            if (e == kNoExtension) return;
            ++potential;
            sink.line(fmt::format("[DEBUG] scan_directory: Found potential plugin: {} (type: {})", found.quoted,
                                  format_extension(kAllFormats[e])));
            ++parsed;
            if (found.unread) {
                scan.unread.push_back(found.text);
                return;
            }
            const auto at = static_cast<std::size_t>(found.plugin[e]);
            Plugin& plugin = part.plugins[at];
            sink.line("[DEBUG] scan_directory: Successfully parsed plugin: " + plugin.name);
            // The last location to take this plug-in moves it; every earlier one takes a copy.
            if (--part.uses[at] == 0) {
                scan.plugins.push_back(std::move(plugin));
            } else {
                scan.plugins.push_back(plugin);
            }
        };
        const uint64_t base = total;
        std::size_t next = 0;
        // Entry k's "Checking" line (when the location lists entries) comes first, then the count
        // when base + k is a multiple of 100, then the plug-ins found at k. The lines between one
        // such point and the next are written in one piece.
        uint32_t listed = 0;  // "Checking" lines written
        auto list_through = [&](uint32_t k) {
            if (!lists_entries || k <= listed) return;
            const std::size_t from = listed == 0 ? 0 : part.checking_ends[listed - 1];
            sink.lines(std::string_view(part.checking).substr(from, part.checking_ends[k - 1] - from));
            listed = k;
        };
        constexpr uint64_t kNoPoint = std::numeric_limits<uint64_t>::max();
        // The next multiple of 100 after the entries before this part: with base 250 it is 300,
        // and with 120 entries here it falls on entry 50 of the part.
        uint64_t mark = (base / 100 + 1) * 100;
        while (true) {
            const uint64_t found_at = next < part.found.size() ? base + part.found[next].position : kNoPoint;
            // A mark beyond this part's entries waits for the next part, whose base includes
            // these.
            const uint64_t mark_at = mark <= base + part.counted ? mark : kNoPoint;
            const uint64_t at = std::min(found_at, mark_at);
            if (at == kNoPoint) break;
            // The Checking line of the entry at this point comes before its count line and its
            // found lines.
            list_through(static_cast<uint32_t>(at - base));
            if (at == mark_at) {
                processed(mark);
                mark += 100;
            }
            while (next < part.found.size() && base + part.found[next].position == at) report(part.found[next++]);
        }
        // Writes the Checking lines left after the last found entry or count mark.
        list_through(part.counted);
        total = base + part.counted;
    }
    sink.line(fmt::format(
        "[DEBUG] scan_directory: Scanned {} total files, found {} potential plugin files, "
        "successfully parsed {} plugins",
        total, potential, parsed));

    // Once the last location on this folder has taken its findings, emptying the parts releases
    // their plug-ins and lines.
    if (--folder.takes_left == 0) {
        for (std::size_t p : folder.parts) state_->parts[p] = Part{};
        folder.parts.clear();
    }
}

}  // namespace vosterly
