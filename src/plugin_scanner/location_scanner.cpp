#include "plugin_scanner/location_scanner.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <ctime>
#include <fmt/format.h>
#include <limits>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>

#include "platform/diagnostics.hpp"
#include "platform/directory_walk.hpp"
#include "plugin_scanner/bundle_reader.hpp"
#include "plugin_scanner/folder_walk.hpp"
#include "plugin_scanner/parallel_for.hpp"
#include "plugin_scanner/plugin_folders.hpp"
#include "plugin_scanner/plugin_id.hpp"
#include "text/path_text.hpp"
#include "text/utf8.hpp"

namespace vosterly {
namespace {

constexpr std::size_t kFormats = kAllFormats.size();
constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();

// Diagnostic lines of one walk, written in large blocks: a walk of a big library writes a
// line per entry, and one write per line would cost more than the walk.
class LineSink {
public:
    ~LineSink() { flush(); }
    void line(std::string_view text) {
        buffer_ += text;
        buffer_.push_back('\n');
        if (buffer_.size() >= 64 * 1024) flush();
    }
    // Lines already made, each ending in a line break.
    void lines(std::string_view block) {
        buffer_ += block;
        if (buffer_.size() >= 64 * 1024) flush();
    }
    void flush() {
        if (buffer_.empty()) return;
        log_stderr(std::string_view(buffer_).substr(0, buffer_.size() - 1));  // it ends the last line itself
        buffer_.clear();
    }

private:
    std::string buffer_;
};

// The extensions a location looks for, as indexes into kAllFormats, in the order they are tried.
std::vector<std::size_t> extensions_of(const ScanLocation& location) {
    if (location.is_system) {
        for (std::size_t i = 0; i < kFormats; ++i)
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

// The first of `extensions` among the bits of `matches` (bit e for kAllFormats[e]), or kNone.
std::size_t first_match(const std::vector<std::size_t>& extensions, unsigned matches) {
    for (std::size_t e : extensions)
        if (matches & (1u << e)) return e;
    return kNone;
}

// An entry's name and extension as the name rules see them: the text when it is valid UTF-8,
// empty otherwise. Only a regular file has an extension.
struct EntryNames {
    std::string_view name;
    std::optional<std::string_view> extension;
};

EntryNames names_of(std::string_view path, EntryKind kind) {
    EntryNames names;
    if (auto name = file_name(path); name && is_valid_utf8(*name)) names.name = *name;
    if (kind == EntryKind::Regular) {
        if (auto extension = file_extension(path)) names.extension = is_valid_utf8(*extension) ? *extension : "";
    }
    return names;
}

// Which of the four extensions an entry's own name stands for, one bit each.
unsigned match_bits(EntryKind kind, const EntryNames& names) {
    unsigned bits = 0;
    for (std::size_t e = 0; e < kFormats; ++e) {
        if (entry_matches_extension(kind == EntryKind::Directory, names.name, names.extension,
                                    format_extension(kAllFormats[e])))
            bits |= 1u << e;
    }
    return bits;
}

// An entry that some location reports as a plug-in.
struct Found {
    uint32_t position = 0;  // among the counted entries of its part, from 1
    uint8_t matches = 0;    // the extensions its name stands for
    bool unread = false;    // its path's hash was known: found, not read
    std::string path;
    // Worked out while the part is walked, on its thread, rather than when the lines are
    // written one location after the other: the path in debug form, and as text when unread.
    std::string quoted;
    std::string text;
    std::array<int32_t, kFormats> plugin{-1, -1, -1, -1};  // the part's reading of it per extension
};

// A piece of one folder's walk: a single entry, or an entry with the whole tree below it.
// Together a folder's parts, in order, make exactly the entries of one depth-first walk.
struct Part {
    WalkEntry first;
    bool descend = false;
    uint32_t counted = 0;  // regular files and folders: the entries the walk counts
    std::vector<Found> found;
    std::vector<Plugin> plugins;
    std::vector<uint32_t> uses;  // per plug-in: how many locations have yet to hand it over
    // Locations that list every entry: one "Checking" line per counted entry, each with its
    // line break, back to back, and where each ends.
    std::string checking;
    std::vector<uint32_t> checking_ends;
};

Part new_part(std::string path, EntryKind kind, bool descend) {
    Part part;
    part.first = WalkEntry{std::move(path), kind};
    part.descend = descend;
    return part;
}

struct Folder {
    std::string path;
    EntryKind kind = EntryKind::Other;
    bool lists_entries = false;                // some location writes a line per entry
    std::array<uint8_t, 1u << kFormats> reads{};  // per set of matches: the extensions to read it as
    std::vector<std::size_t> parts;
    std::size_t takes_left = 0;
};

struct LocationPlan {
    ScanLocation location;
    std::vector<std::size_t> extensions;
    std::size_t folder = kNone;  // none when the folder does not exist
    std::size_t found = 0;
};

// A bundle folder read from what the walk sees below it, while the walk is inside it.
struct Reading {
    std::size_t found;  // in the part's found entries
    std::string executables;
    WalkedBundle walked;
};

// Reads found entry `index` of the part once for each extension some location reads it as.
void read_found_entry(Part& part, const Folder& folder, std::size_t index, const WalkedBundle* walked) {
    const unsigned reads = folder.reads[part.found[index].matches];
    for (std::size_t e = 0; e < kFormats; ++e) {
        if (!(reads & (1u << e))) continue;
        Plugin plugin = parse_plugin_bundle(part.found[index].path, kAllFormats[e], walked);
        part.found[index].plugin[e] = static_cast<int32_t>(part.plugins.size());
        part.plugins.push_back(std::move(plugin));
        part.uses.push_back(0);
    }
}

// Whether the entry's path hash is among `known`; keeps the path's text for the unread list
// if so.
bool note_if_known(Found& found, const KnownPathHashes& known) {
    std::string text = path_to_text(found.path);
    found.unread = known.contains(make_plugin_id(text));
    if (found.unread) found.text = std::move(text);
    return found.unread;
}

class PartWalker {
public:
    // With `defer`, nothing is read and no path is looked up: the entries are only found.
    PartWalker(Part& part, const Folder& folder, const KnownPathHashes* known, bool defer = false)
        : part_(part), folder_(folder), known_(known), defer_(defer) {}

    void walk() {
        EntryPath first{{}, {}, part_.first.path};
        if (!part_.descend) {
            visit(first, part_.first.kind, false);
            return;
        }
        const bool reading = visit(first, EntryKind::Directory, true);
        open(part_.first.path, reading, nullptr);
        while (!stack_.empty()) {
            Frame& top = stack_.back();
            if (top.next == top.children.size()) {
                const bool finished_reading = top.reading;
                stack_.pop_back();
                if (finished_reading) {
                    Reading done = std::move(readings_.back());
                    readings_.pop_back();
                    read(done.found, &done.walked);
                }
                continue;
            }
            const FolderEntry& child = top.children[top.next++];
            EntryPath path{top.path, child.name, {}};
            if (child.kind == EntryKind::Regular && !readings_.empty()) {
                for (Reading& r : readings_) {
                    if (!r.walked.size) continue;  // the first failed status decides
                    if (child.size_error != 0) {
                        r.walked.size = std::unexpected(std::system_category().message(child.size_error));
                    } else {
                        *r.walked.size += child.size;
                    }
                }
                if (top.executables_of != kNone && !readings_[top.executables_of].walked.executable)
                    readings_[top.executables_of].walked.executable = path.whole_path();
            }
            const EntryKind kind = child.kind;
            const bool began = visit(path, kind, true);
            if (kind == EntryKind::Directory) open(std::move(path.whole_path()), began, &child.name);
        }
    }

private:
    // An entry's path, made only when something needs it whole: most entries of a walk are
    // files inside bundles that nothing reports, and joining each one's path costs more than
    // looking at it. A path is the parent and the name joined as join_path joins them.
    struct EntryPath {
        std::string_view parent;
        std::string_view name;
        std::string whole;  // given for the start of a part, else made on first use

        std::string& whole_path() {
            if (whole.empty()) {
                whole.reserve(parent.size() + 1 + name.size());
                whole = parent;
                if (whole.empty() || whole.back() != '/') whole.push_back('/');
                whole += name;
            }
            return whole;
        }
        bool joined() const { return !whole.empty(); }
    };

    // Folders are held open this many levels deep, so that the folders inside them are opened
    // by name; below that, by their whole paths, so that a deep tree on every thread of the
    // walk never runs out of descriptors.
    static constexpr std::size_t kFoldersHeldOpen = 24;

    struct Frame {
        std::string path;
        OpenFolder folder;  // held while the entries below are walked, when not too deep
        std::vector<FolderEntry> children;
        std::size_t next = 0;
        bool reading = false;              // a reading began at this folder
        std::size_t executables_of = kNone;  // the reading whose "Contents/MacOS" this is
    };

    // `name`, when given, is the folder's name in the folder on top of the stack.
    void open(std::string path, bool reading, const std::string* name) {
        Frame frame;
        frame.reading = reading;
        for (std::size_t r = 0; r < readings_.size(); ++r) {
            if (readings_[r].executables == path) {
                readings_[r].walked.executables_listed = true;
                frame.executables_of = r;
            }
        }
        const bool by_name = name != nullptr && !stack_.empty() && stack_.back().folder.valid();
        OpenFolder folder = by_name ? stack_.back().folder.open_child(*name) : OpenFolder::open(path);
        // Inside a bundle being read every regular file counts toward its size.
        frame.children = folder.entries(!readings_.empty());
        if (stack_.size() + 1 < kFoldersHeldOpen) frame.folder = std::move(folder);
        frame.path = std::move(path);
        stack_.push_back(std::move(frame));
    }

    // Counts the entry and notes it when some location reports it. Answers whether a reading
    // began at it: a bundle folder read from what the walk sees below it. Anything else that
    // is reported is read from the disk at once.
    bool visit(EntryPath& at, EntryKind kind, bool tree_follows) {
        if (kind != EntryKind::Regular && kind != EntryKind::Directory) return false;
        ++part_.counted;
        // An entry's own name is the last piece of its path.
        const EntryNames names = names_of(at.joined() ? std::string_view(at.whole) : at.name, kind);
        const unsigned matches = match_bits(kind, names);
        const bool reported = folder_.reads[matches] != 0;
        std::string quoted;
        if (folder_.lists_entries) {
            // Written straight into the part's lines: a walk writes one per entry.
            const bool is_directory = kind == EntryKind::Directory;
            std::string& lines = part_.checking;
            lines += is_directory ? "[DEBUG] scan_directory: Checking DIR: " : "[DEBUG] scan_directory: Checking FILE: ";
            const std::size_t quoted_at = lines.size();
            if (at.joined()) {
                append_debug_quoted(lines, at.whole);
            } else {
                lines.push_back('"');
                append_debug_escaped(lines, at.parent);
                if (at.parent.empty() || at.parent.back() != '/') lines.push_back('/');
                append_debug_escaped(lines, at.name);
                lines.push_back('"');
            }
            if (reported) quoted.assign(lines, quoted_at, lines.size() - quoted_at);
            lines += " (extension/name: ";
            lines += is_directory ? names.name : names.extension.value_or(std::string_view());
            lines += ")\n";
            part_.checking_ends.push_back(static_cast<uint32_t>(lines.size()));
        } else if (reported) {
            quoted = debug_quoted(at.whole_path());
        }
        if (!reported) return false;
        const std::string& path = at.whole_path();
        Found found;
        found.position = part_.counted;
        found.matches = static_cast<uint8_t>(matches);
        found.path = path;
        found.quoted = std::move(quoted);
        if (defer_) {
            part_.found.push_back(std::move(found));
            return false;
        }
        if (known_ != nullptr) note_if_known(found, *known_);
        part_.found.push_back(std::move(found));
        if (part_.found.back().unread) return false;
        if (kind == EntryKind::Directory && tree_follows) {
            readings_.push_back({part_.found.size() - 1, join_path(path, "Contents/MacOS"), {}});
            return true;
        }
        read(part_.found.size() - 1, nullptr);
        return false;
    }

    void read(std::size_t index, const WalkedBundle* walked) { read_found_entry(part_, folder_, index, walked); }

    Part& part_;
    const Folder& folder_;
    const KnownPathHashes* known_;
    bool defer_;
    std::vector<Frame> stack_;
    std::vector<Reading> readings_;  // innermost last
};

}  // namespace

struct LocationScanner::State {
    std::vector<Folder> folders;
    std::vector<Part> parts;
    std::vector<LocationPlan> plans;
    std::vector<std::size_t> folder_of_part;
    bool reading_deferred = false;

    void plan(std::vector<ScanLocation> locations);
    void split_parts();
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
            folder.takes_left++;
            folder.lists_entries = folder.lists_entries || !plan.location.is_system;
            for (unsigned matches = 1; matches < folder.reads.size(); ++matches) {
                if (const std::size_t e = first_match(plan.extensions, matches); e != kNone)
                    folder.reads[matches] |= static_cast<uint8_t>(1u << e);
            }
        }
        plans.push_back(std::move(plan));
    }

    // Each folder's walk begins with the folder itself, then one part per entry in it.
    for (std::size_t f = 0; f < folders.size(); ++f) {
        Folder& folder = folders[f];
        folder.parts.push_back(parts.size());
        parts.push_back(new_part(folder.path, folder.kind, false));
        if (folder.kind != EntryKind::Directory) continue;
        for (FolderEntry& child : read_folder(folder.path)) {
            folder.parts.push_back(parts.size());
            parts.push_back(new_part(join_path(folder.path, child.name), child.kind, child.kind == EntryKind::Directory));
        }
    }
}

// Folders holding a few big sub-folders (one per maker, say) would leave most threads idle:
// such sub-folders are cut into their entries too, a few levels deep. A folder whose name
// marks a plug-in is never cut, so that a bundle is always walked within one part.
void LocationScanner::State::split_parts() {
    const std::size_t threads = std::min<std::size_t>(8, std::max(1u, std::thread::hardware_concurrency()));
    const std::size_t wanted = 8 * threads;
    for (int round = 0; round < 3; ++round) {
        std::size_t walking = 0;
        std::vector<std::size_t> splittable;
        for (std::size_t p = 0; p < parts.size(); ++p) {
            if (!parts[p].descend) continue;
            ++walking;
            if (match_bits(EntryKind::Directory, names_of(parts[p].first.path, EntryKind::Directory)) == 0)
                splittable.push_back(p);
        }
        if (walking >= wanted || splittable.empty()) return;
        std::vector<std::vector<FolderEntry>> listed(splittable.size());
        parallel_for(splittable.size(), [&](std::size_t i) { listed[i] = read_folder(parts[splittable[i]].first.path); });
        std::unordered_map<std::size_t, std::size_t> listing_of;
        for (std::size_t i = 0; i < splittable.size(); ++i) listing_of[splittable[i]] = i;
        for (Folder& folder : folders) {
            std::vector<std::size_t> order;
            for (std::size_t p : folder.parts) {
                order.push_back(p);
                auto it = listing_of.find(p);
                if (it == listing_of.end()) continue;
                parts[p].descend = false;
                const std::string parent = parts[p].first.path;
                for (FolderEntry& child : listed[it->second]) {
                    order.push_back(parts.size());
                    parts.push_back(new_part(join_path(parent, child.name), child.kind,
                                             child.kind == EntryKind::Directory));
                }
            }
            folder.parts = std::move(order);
        }
    }
}

void LocationScanner::State::count_uses() {
    for (LocationPlan& plan : plans) {
        if (plan.folder == kNone) continue;
        for (std::size_t p : folders[plan.folder].parts) {
            Part& part = parts[p];
            for (const Found& found : part.found) {
                const std::size_t e = first_match(plan.extensions, found.matches);
                if (e == kNone) continue;
                ++plan.found;
                if (!found.unread) part.uses[static_cast<std::size_t>(found.plugin[e])]++;
            }
        }
    }
}

void LocationScanner::State::walk(const KnownPathHashes* known, bool defer) {
    ::tzset();  // once for all the walk's readings, which format their modification times
    split_parts();
    folder_of_part.assign(parts.size(), 0);
    for (std::size_t f = 0; f < folders.size(); ++f)
        for (std::size_t p : folders[f].parts) folder_of_part[p] = f;
    parallel_for(parts.size(), [&](std::size_t p) {
        PartWalker(parts[p], folders[folder_of_part[p]], known, defer).walk();
    });
}

LocationScanner::LocationScanner(std::vector<ScanLocation> locations, const KnownPathHashes* known)
    : state_(std::make_unique<State>()) {
    state_->plan(std::move(locations));
    state_->walk(known, false);
    state_->count_uses();
}

LocationScanner::LocationScanner(std::vector<ScanLocation> locations, DeferReading)
    : state_(std::make_unique<State>()) {
    state_->plan(std::move(locations));
    state_->walk(nullptr, true);
    state_->reading_deferred = true;
}

void LocationScanner::read_found(const KnownPathHashes& known) {
    if (!state_->reading_deferred) return;
    state_->reading_deferred = false;
    // A bundle is read from the disk alone here, which gives what reading it from the walk
    // gives; a refresh has few new ones.
    parallel_for(state_->parts.size(), [&](std::size_t p) {
        Part& part = state_->parts[p];
        for (std::size_t i = 0; i < part.found.size(); ++i)
            if (!note_if_known(part.found[i], known)) read_found_entry(part, state_->folders[state_->folder_of_part[p]], i, nullptr);
    });
    state_->count_uses();
}

LocationScanner::~LocationScanner() = default;

std::size_t LocationScanner::found_count(std::size_t index) const { return state_->plans.at(index).found; }

DirectoryScan LocationScanner::take(std::size_t index) {
    DirectoryScan scan;
    scan.plugins.reserve(found_count(index));
    take(index, scan);
    return scan;
}

void LocationScanner::take(std::size_t index, DirectoryScan& scan) {
    const LocationPlan& plan = state_->plans.at(index);
    if (plan.folder == kNone) return;
    Folder& folder = state_->folders[plan.folder];
    const ScanLocation& location = plan.location;

    LineSink sink;
    sink.line(fmt::format("[DEBUG] scan_directory: Scanning {} for plugins", location.path));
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
            return ++shown < 20;
        });
    }
    sink.line(fmt::format("[DEBUG] scan_directory: Looking for extensions: {}", extension_list_text(plan.extensions)));

    uint64_t total = 0, potential = 0, parsed = 0;
    const bool lists_entries = !location.is_system;
    auto processed = [&](uint64_t count) { sink.line(fmt::format("[DEBUG] scan_directory: Processed {} files...", count)); };
    for (std::size_t p : folder.parts) {
        Part& part = state_->parts[p];
        auto report = [&](Found& found) {
            const std::size_t e = first_match(plan.extensions, found.matches);
            if (e == kNone) return;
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
        uint64_t mark = (base / 100 + 1) * 100;
        while (true) {
            const uint64_t found_at = next < part.found.size() ? base + part.found[next].position : kNoPoint;
            const uint64_t mark_at = mark <= base + part.counted ? mark : kNoPoint;
            const uint64_t at = std::min(found_at, mark_at);
            if (at == kNoPoint) break;
            list_through(static_cast<uint32_t>(at - base));
            if (at == mark_at) {
                processed(mark);
                mark += 100;
            }
            while (next < part.found.size() && base + part.found[next].position == at) report(part.found[next++]);
        }
        list_through(part.counted);
        total = base + part.counted;
    }
    sink.line(fmt::format(
        "[DEBUG] scan_directory: Scanned {} total files, found {} potential plugin files, "
        "successfully parsed {} plugins",
        total, potential, parsed));

    if (--folder.takes_left == 0) {
        for (std::size_t p : folder.parts) state_->parts[p] = Part{};
        folder.parts.clear();
    }
}

}  // namespace vosterly
