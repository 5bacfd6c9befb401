#include "plugin_scanner/part_walker.hpp"

#include <limits>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/directory_walk.hpp"
#include "plugin_scanner/plugin_id.hpp"
#include "text/path_text.hpp"

namespace vosterly::location_walk {
namespace {

constexpr std::size_t kNoReading = std::numeric_limits<std::size_t>::max();

// A bundle folder read from what the walk sees below it, while the walk is inside it.
struct Reading {
    std::size_t found;  // in the part's found entries
    std::string executables;
    WalkedBundle walked;
};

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
                if (top.executables_of != kNoReading && !readings_[top.executables_of].walked.executable)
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
        std::size_t executables_of = kNoReading;  // the reading whose "Contents/MacOS" this is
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

void read_found_entry(Part& part, const Folder& folder, std::size_t index, const WalkedBundle* walked) {
    const unsigned reads = folder.reads[part.found[index].matches];
    for (std::size_t e = 0; e < kFormatCount; ++e) {
        if (!(reads & (1u << e))) continue;
        Plugin plugin = parse_plugin_bundle(part.found[index].path, kAllFormats[e], walked);
        part.found[index].plugin[e] = static_cast<int32_t>(part.plugins.size());
        part.plugins.push_back(std::move(plugin));
        part.uses.push_back(0);
    }
}

bool note_if_known(Found& found, const KnownPathHashes& known) {
    std::string text = path_to_text(found.path);
    found.unread = known.contains(make_plugin_id(text));
    if (found.unread) found.text = std::move(text);
    return found.unread;
}

void walk_part(Part& part, const Folder& folder, const KnownPathHashes* known, bool defer) {
    PartWalker(part, folder, known, defer).walk();
}

}  // namespace vosterly::location_walk
