#pragma once
// Walking several plug-in locations as one job. Each folder is walked once, however many
// locations look at it, on several threads: its tree is cut into parts (a whole subtree each)
// that are walked and read independently and put back together in walk order. A bundle is
// read while its part is walked, from what the walk saw inside it, and nothing of the walk is
// kept but what the diagnostic lines need and the plug-ins found. Each location's lines and
// plug-ins then come out exactly as walking the locations one after the other would give them.
#include <cstddef>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "records/records.hpp"

namespace vosterly {

struct DirectoryScan {
    std::vector<Plugin> plugins;      // in the order the walk met them
    std::vector<std::string> errors;  // the readers never fail, so this stays empty
    // Plug-ins found but not read because their path's hash was known beforehand (their path
    // texts, in walk order): a caller that already holds them needs only to learn that they are
    // there.
    std::vector<std::string> unread;
};

// Paths a caller holds already, each as its hash (make_plugin_id of the path text): the id a
// bundle found there is first given, which is not always the id of the row that holds it.
using KnownPathHashes = std::unordered_set<std::string>;

class LocationScanner {
public:
    // Walks and reads everything at once. With `known`, a plug-in whose path's hash it holds is
    // found, counted and reported as usual, but not read: its "Successfully parsed" line is left
    // out and it comes back among the unread paths instead of the plug-ins. `known` must outlive
    // the constructor only.
    explicit LocationScanner(std::vector<ScanLocation> locations, const KnownPathHashes* known = nullptr);
    // Walks everything at once but reads nothing yet, for a caller that learns only later
    // which plug-ins it knows: read_found must come before the first take.
    struct DeferReading {};
    LocationScanner(std::vector<ScanLocation> locations, DeferReading);
    // On a scanner made with DeferReading: reads the plug-ins found whose path hashes `known`
    // does not hold (from the disk alone, as their readers do) and leaves the others unread, as
    // the first constructor would have with `known`. Once; `known` must outlive this call only.
    void read_found(const KnownPathHashes& known);
    ~LocationScanner();
    LocationScanner(const LocationScanner&) = delete;
    LocationScanner& operator=(const LocationScanner&) = delete;

    // Writes the diagnostic lines of location `index` and hands over its findings. Call once
    // per location, in order, so the lines keep the order of a sequential scan.
    DirectoryScan take(std::size_t index);
    // The same, appended to what `into` holds already.
    void take(std::size_t index, DirectoryScan& into);

    // How many plug-ins location `index` will hand over (read or unread).
    std::size_t found_count(std::size_t index) const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace vosterly
