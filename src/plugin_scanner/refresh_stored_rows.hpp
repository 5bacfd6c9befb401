#pragma once
// What the refresh reads of the stored rows: each listed row's id and path, for the removal
// rule and for telling the walk which bundles are stored, and, from the same reading, the
// stored list written as an answer, which the refresh answers again when nothing changed.
#include <cstddef>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "database/connection.hpp"
#include "database/database_mark.hpp"
#include "database/stored_list_answer.hpp"
#include "plugin_scanner/location_scanner.hpp"  // KnownPathHashes

namespace vosterly {

// What the removal rule needs of a stored row. The rows are read as load_all_plugins reads
// them (one row that does not read fails the reading, which then counts as no rows at all),
// but only these two texts of each are kept.
struct ListedPlace {
    std::string id;
    std::string path;
};

std::vector<ListedPlace> load_listed_places(DbGuard& db);
std::vector<ListedPlace> load_listed_places();

// The stored-list answer as written at some moment, with the database's mark at that moment.
struct EarlyAnswer {
    std::optional<StoredListAnswer> answer;
    std::optional<DatabaseMark> mark;
};

// The stored rows' places and, from the same reading, the stored list written as an answer.
struct StoredRows {
    std::vector<ListedPlace> places;
    EarlyAnswer early;
};
// Without a mark, the places without an answer to go with them; a row that does not read
// makes no places and no answer.
StoredRows read_stored_rows();

// Whether the database is still as `mark` saw it.
bool database_unchanged_since(const std::optional<DatabaseMark>& mark);

// The refresh's line about the stored rows: how many it found.
void log_stored_place_count(std::size_t count);

// Each place's path as its hash (make_plugin_id): the id a bundle found there is first given.
KnownPathHashes path_hashes_of(const std::vector<ListedPlace>& places);

// What the refresh goes on with: the stored rows as read, their path hashes, and the early
// answer that came with them.
struct RefreshStoredRows {
    std::vector<ListedPlace> places;
    KnownPathHashes path_hashes;
    EarlyAnswer early;
};

// The stored rows read (read_stored_rows) on a thread of their own while the folders are
// walked: the walk needs their paths only to choose what to read, once it is done. The line
// about the stored rows comes before every line of the walk: it is written when the walk first
// asks for the path hashes, or at the latest when the rows are taken.
class StoredRowsBesideWalk {
public:
    StoredRowsBesideWalk();
    StoredRowsBesideWalk(const StoredRowsBesideWalk&) = delete;
    StoredRowsBesideWalk& operator=(const StoredRowsBesideWalk&) = delete;

    // The path hashes, once read; a failure of the reading is thrown here.
    const KnownPathHashes& path_hashes();
    // Everything read, once read. Once.
    RefreshStoredRows take();

private:
    RefreshStoredRows read_;
    bool told_ = false;
    std::promise<void> done_;
    std::shared_future<void> ready_;
    std::jthread reader_;  // last: joined before what it fills goes
};

}  // namespace vosterly
