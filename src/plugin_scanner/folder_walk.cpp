#include "plugin_scanner/folder_walk.hpp"

#include <sys/stat.h>

#include <array>
#include <tuple>
#include <fmt/format.h>
#include <unordered_map>
#include <unordered_set>

#include "platform/diagnostics.hpp"
#include "platform/directory_walk.hpp"
#include "plugin_scanner/bundle_reader.hpp"
#include "plugin_scanner/parallel_for.hpp"
#include "plugin_scanner/path_text.hpp"
#include "plugin_scanner/plugin_folders.hpp"

namespace vosterly {
namespace {

constexpr std::size_t kNoListing = static_cast<std::size_t>(-1);

bool exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// Diagnostic lines of one walk, written in large blocks: a walk of a big library writes a
// line per entry, and one write per line would cost more than the walk.
class LineSink {
public:
    ~LineSink() { flush(); }
    void line(std::string_view text) {
        if (!buffer_.empty()) buffer_.push_back('\n');
        buffer_ += text;
        if (buffer_.size() >= 64 * 1024) flush();
    }
    void flush() {
        if (buffer_.empty()) return;
        log_stderr(buffer_);
        buffer_.clear();
    }

private:
    std::string buffer_;
};


std::vector<std::size_t> extensions_of(const ScanLocation& location) {
    if (location.is_system) {
        for (std::size_t i = 0; i < kAllFormats.size(); ++i)
            if (kAllFormats[i] == location.format) return {i};
    }
    return {0, 1, 2, 3};
}

std::string extension_list_text(const std::vector<std::size_t>& extensions) {
    std::string text = "[";
    for (std::size_t i = 0; i < extensions.size(); ++i) {
        if (i > 0) text += ", ";
        text += fmt::format("\"{}\"", format_extension(kAllFormats[extensions[i]]));
    }
    return text + "]";
}

// One entry of a folder's listing, with what the name rules look at worked out once: a
// folder is scanned up to four times (once per format) and the same folder may be listed by
// several locations.
struct ListedEntry {
    WalkEntry entry;
    bool candidate = false;            // a regular file or a folder: the only entries that count
    std::size_t name_at = 0, name_size = 0;
    bool has_extension = false;
    std::size_t extension_at = 0, extension_size = 0;

    std::string_view name() const { return std::string_view(entry.path).substr(name_at, name_size); }
    std::optional<std::string_view> extension() const {
        if (!has_extension) return std::nullopt;
        return std::string_view(entry.path).substr(extension_at, extension_size);
    }
};

struct Listing {
    std::vector<ListedEntry> entries;
};

// A part of a path as an offset into it: the text when it is valid UTF-8, empty otherwise.
std::pair<std::size_t, std::size_t> utf8_part(const std::string& path, std::optional<std::string_view> part) {
    if (!part || !is_valid_utf8(*part)) return {0, 0};
    return {static_cast<std::size_t>(part->data() - path.data()), part->size()};
}

ListedEntry listed(WalkEntry entry) {
    ListedEntry item;
    item.entry = std::move(entry);
    const std::string& path = item.entry.path;
    item.candidate = item.entry.kind == EntryKind::Regular || item.entry.kind == EntryKind::Directory;
    std::tie(item.name_at, item.name_size) = utf8_part(path, file_name(path));
    if (item.entry.kind == EntryKind::Regular) {
        if (auto extension = file_extension(path)) {
            item.has_extension = true;
            std::tie(item.extension_at, item.extension_size) = utf8_part(path, extension);
        }
    }
    return item;
}

// The whole tree under `folder`, in the walk's order. The folder's own entries are walked on
// several threads, each subtree into a list of its own, and joined in listing order: that is
// exactly the depth-first order of one walk.
Listing list_tree(const std::string& folder) {
    // The start as the walk reports it: a link followed, a start that does not exist left out.
    Listing listing;
    struct stat st;
    if (::stat(folder.c_str(), &st) != 0) return listing;
    const EntryKind start_kind = S_ISDIR(st.st_mode)   ? EntryKind::Directory
                                 : S_ISREG(st.st_mode) ? EntryKind::Regular
                                                       : EntryKind::Other;
    std::vector<WalkEntry> children;
    if (start_kind == EntryKind::Directory) children = list_directory(folder);
    std::vector<std::vector<WalkEntry>> subtrees(children.size());
    parallel_for(children.size(), [&](std::size_t i) {
        if (children[i].kind != EntryKind::Directory) {
            subtrees[i].push_back(std::move(children[i]));
            return;
        }
        walk_directory_tree(children[i].path, [&](const WalkEntry& entry) { subtrees[i].push_back(entry); });
    });
    std::size_t total = 1;
    for (const auto& subtree : subtrees) total += subtree.size();
    listing.entries.reserve(total);
    listing.entries.push_back(listed(WalkEntry{folder, start_kind}));
    for (auto& subtree : subtrees)
        for (WalkEntry& entry : subtree) listing.entries.push_back(listed(std::move(entry)));
    return listing;
}

struct ReadJob {
    std::string path;
    std::size_t extension = 0;
    std::size_t listing = 0;  // where the walk met the entry
    std::size_t entry = 0;
    Plugin plugin;
    std::size_t uses = 0;  // how many locations still have to hand the plug-in over
};

struct LocationPlan {
    ScanLocation location;
    std::size_t listing = kNoListing;  // none when the folder does not exist
    std::vector<std::size_t> found;    // read jobs, in walk order
};

// One pass over a location's listing with the walk's rules. `found` is told of every entry
// that matched, with the extension that matched, and answers the plug-in read from it (or
// nothing while the reads are still being planned). Lines go to `sink` when there is one.
template <typename Found>
void walk_location(const ScanLocation& location, const Listing& listing, LineSink* sink, Found&& found) {
    const std::vector<std::size_t> extensions = extensions_of(location);
    if (sink) {
        sink->line(fmt::format("[DEBUG] scan_directory: Scanning {} for plugins", location.path));
        if (location.path.find("Downloads") != std::string::npos) {
            sink->line("[DEBUG] Scanning Downloads folder - listing all entries:");
            const std::size_t shown = std::min<std::size_t>(20, listing.entries.size());
            for (std::size_t i = 0; i < shown; ++i) {
                const WalkEntry& entry = listing.entries[i].entry;
                struct stat st;
                if (::stat(entry.path.c_str(), &st) != 0) continue;
                if (S_ISREG(st.st_mode)) {
                    const auto extension = file_extension(entry.path);
                    sink->line(fmt::format("[DEBUG]   FILE: {} (ext: {})", debug_quoted(entry.path),
                                           extension ? path_to_text(*extension) : std::string("none")));
                } else if (S_ISDIR(st.st_mode)) {
                    sink->line(fmt::format("[DEBUG]   DIR:  {}", debug_quoted(entry.path)));
                }
            }
        }
        sink->line(fmt::format("[DEBUG] scan_directory: Looking for extensions: {}",
                               extension_list_text(extensions)));
    }

    std::size_t total = 0;
    std::size_t potential = 0;
    std::size_t parsed = 0;
    for (std::size_t index = 0; index < listing.entries.size(); ++index) {
        const ListedEntry& item = listing.entries[index];
        const WalkEntry& entry = item.entry;
        // Links are never followed into: a bundle reached through a link is not found.
        if (!item.candidate) continue;
        const bool is_directory = entry.kind == EntryKind::Directory;
        ++total;
        const std::string_view name = item.name();
        const std::optional<std::string_view> extension = item.extension();

        if (sink && !location.is_system) {
            sink->line(fmt::format("[DEBUG] scan_directory: Checking {}: {} (extension/name: {})",
                                   is_directory ? "DIR" : "FILE", debug_quoted(entry.path),
                                   is_directory ? name : extension.value_or(std::string_view())));
        }
        if (sink && total % 100 == 0)
            sink->line(fmt::format("[DEBUG] scan_directory: Processed {} files...", total));

        for (std::size_t e : extensions) {
            const std::string_view wanted = format_extension(kAllFormats[e]);
            if (!entry_matches_extension(is_directory, name, extension, wanted)) continue;
            ++potential;
            const Plugin* plugin = found(index, e);
            if (sink) {
                sink->line(fmt::format("[DEBUG] scan_directory: Found potential plugin: {} (type: {})",
                                       debug_quoted(entry.path), wanted));
                sink->line(fmt::format("[DEBUG] scan_directory: Successfully parsed plugin: {}",
                                       plugin ? plugin->name : std::string()));
            }
            ++parsed;
            break;
        }
    }
    if (sink) {
        sink->line(fmt::format(
            "[DEBUG] scan_directory: Scanned {} total files, found {} potential plugin files, "
            "successfully parsed {} plugins",
            total, potential, parsed));
    }
}

}  // namespace

namespace {

// The disabled forms of an extension E, ".E.disabled" and "E.disabled", made once: the walk
// tests them for every entry of every pass.
struct DisabledForms {
    std::string dotted;
    std::string suffix;
};

const DisabledForms& disabled_forms(std::string_view extension) {
    static const std::array<DisabledForms, 4> forms = [] {
        std::array<DisabledForms, 4> made;
        for (std::size_t i = 0; i < kAllFormats.size(); ++i) {
            const std::string_view e = format_extension(kAllFormats[i]);
            made[i] = {fmt::format(".{}.disabled", e), fmt::format("{}.disabled", e)};
        }
        return made;
    }();
    for (std::size_t i = 0; i < kAllFormats.size(); ++i)
        if (format_extension(kAllFormats[i]) == extension) return forms[i];
    thread_local DisabledForms other;
    other = {fmt::format(".{}.disabled", extension), fmt::format("{}.disabled", extension)};
    return other;
}

}  // namespace

bool entry_matches_extension(bool is_directory, std::string_view name,
                             std::optional<std::string_view> file_extension, std::string_view extension) {
    const DisabledForms& forms = disabled_forms(extension);
    if (name.find(forms.dotted) != std::string_view::npos || name.ends_with(forms.suffix)) return true;
    if (is_directory) {
        return name.size() > extension.size() && name.ends_with(extension) &&
               name[name.size() - extension.size() - 1] == '.';
    }
    return file_extension && *file_extension == extension;
}

std::string debug_type_text(const std::optional<std::string>& type_text) {
    if (!type_text) return "None";
    return fmt::format("Some({})", debug_quoted(*type_text));
}

struct LocationScanner::State {
    std::vector<Listing> listings;
    std::vector<ReadJob> jobs;
    std::vector<LocationPlan> plans;
};

LocationScanner::LocationScanner(std::vector<ScanLocation> locations) : state_(new State) {
    std::unordered_map<std::string, std::size_t> listing_of_folder;
    std::unordered_map<std::string, std::size_t> job_of_reading;  // path bytes, NUL, extension

    for (ScanLocation& location : locations) {
        LocationPlan plan;
        plan.location = std::move(location);
        if (exists(plan.location.path)) {
            auto [it, inserted] = listing_of_folder.try_emplace(plan.location.path, state_->listings.size());
            if (inserted) state_->listings.push_back(list_tree(plan.location.path));
            plan.listing = it->second;
            const Listing& listing = state_->listings[plan.listing];
            walk_location(plan.location, listing, nullptr, [&](std::size_t entry, std::size_t extension) {
                const std::string& path = listing.entries[entry].entry.path;
                std::string key = path;
                key.push_back('\0');
                key.push_back(static_cast<char>('0' + extension));
                auto [job, fresh] = job_of_reading.try_emplace(std::move(key), state_->jobs.size());
                if (fresh) state_->jobs.push_back({path, extension, plan.listing, entry, {}, 0});
                state_->jobs[job->second].uses++;
                plan.found.push_back(job->second);
                return static_cast<const Plugin*>(nullptr);
            });
        }
        state_->plans.push_back(std::move(plan));
    }

    parallel_for(state_->jobs.size(), [this](std::size_t i) {
        ReadJob& job = state_->jobs[i];
        const Listing& listing = state_->listings[job.listing];
        if (listing.entries[job.entry].entry.kind != EntryKind::Directory) {
            job.plugin = parse_plugin_bundle(job.path, kAllFormats[job.extension]);
            return;
        }
        // A folder's contents follow it in the listing, up to the first entry outside it.
        const std::string inside = job.path.ends_with('/') ? job.path : job.path + "/";
        std::size_t end = job.entry + 1;
        while (end < listing.entries.size() && listing.entries[end].entry.path.starts_with(inside)) ++end;
        const KnownBundleTree known{end - job.entry - 1, [&listing, first = job.entry + 1](std::size_t k) -> const WalkEntry& {
                                        return listing.entries[first + k].entry;
                                    }};
        job.plugin = parse_plugin_bundle(job.path, kAllFormats[job.extension], &known);
    });
}

LocationScanner::~LocationScanner() { delete state_; }

DirectoryScan LocationScanner::take(std::size_t index) {
    LocationPlan& plan = state_->plans.at(index);
    DirectoryScan scan;
    if (plan.listing == kNoListing) return scan;
    LineSink sink;
    std::size_t next = 0;
    walk_location(plan.location, state_->listings[plan.listing], &sink, [&](std::size_t, std::size_t) {
        ReadJob& job = state_->jobs[plan.found[next++]];
        if (--job.uses == 0) {
            scan.plugins.push_back(std::move(job.plugin));
        } else {
            scan.plugins.push_back(job.plugin);
        }
        return &scan.plugins.back();
    });
    return scan;
}

DirectoryScan scan_directory(const ScanLocation& location) {
    LocationScanner scanner({location});
    return scanner.take(0);
}

ScanResult scan_plugins_in_paths(const std::vector<ScanPath>& folders) {
    log_stderr(fmt::format("[DEBUG] scan_plugins_in_paths called with {} paths", folders.size()));

    struct FolderPlan {
        std::string expanded;
        bool exists = false;
        std::size_t first_location = 0;
    };
    std::vector<FolderPlan> plans;
    std::vector<ScanLocation> locations;
    for (const auto& [folder, type_text] : folders) {
        FolderPlan plan;
        plan.expanded = expand_home(folder);
        plan.exists = exists(plan.expanded);
        plan.first_location = locations.size();
        if (plan.exists) {
            const bool is_system = folder.empty() || folder[0] != '~';
            if (type_text) {
                locations.push_back({plan.expanded, format_from_folder_type(*type_text), is_system});
            } else {
                for (PluginFormat format : kAllFormats) locations.push_back({plan.expanded, format, is_system});
            }
        }
        plans.push_back(std::move(plan));
    }

    LocationScanner scanner(locations);
    std::vector<Plugin> collected;
    ScanResult result;
    for (std::size_t i = 0; i < folders.size(); ++i) {
        const auto& [folder, type_text] = folders[i];
        const FolderPlan& plan = plans[i];
        log_stderr(fmt::format("[DEBUG] Scanning path: {} (type: {})", folder, debug_type_text(type_text)));
        log_stderr(fmt::format("[DEBUG] Expanded path: {}", plan.expanded));
        if (!plan.exists) {
            log_stderr(fmt::format("[DEBUG] Path does not exist: {}", plan.expanded));
            continue;
        }
        const std::size_t passes = type_text ? 1 : kAllFormats.size();
        for (std::size_t pass = 0; pass < passes; ++pass) {
            const ScanLocation& location = locations[plan.first_location + pass];
            DirectoryScan scan = scanner.take(plan.first_location + pass);
            if (type_text || !scan.plugins.empty()) {
                log_stderr(fmt::format("[DEBUG] Found {} {} plugins in {}", scan.plugins.size(),
                                       format_text(location.format), plan.expanded));
            }
            for (Plugin& plugin : scan.plugins) collected.push_back(std::move(plugin));
            for (std::string& error : scan.errors) result.errors.push_back(std::move(error));
        }
    }

    // The first reading of a path wins. Decide first, move afterwards: the set views the
    // paths held in `collected`.
    std::vector<bool> keep(collected.size());
    {
        std::unordered_set<std::string_view> seen;
        seen.reserve(collected.size());
        for (std::size_t i = 0; i < collected.size(); ++i) keep[i] = seen.insert(collected[i].path).second;
    }
    for (std::size_t i = 0; i < collected.size(); ++i)
        if (keep[i]) result.plugins.push_back(std::move(collected[i]));
    log_stderr(fmt::format("[DEBUG] Total unique plugins found: {}", result.plugins.size()));
    result.api_available = true;
    return result;
}

}  // namespace vosterly
