#pragma once
// One running Vosterly per library. The hosts keep their turn-taking (scans beside file
// operations) inside their own process, so a second host on the same HOME would walk and
// write the same rows unseen; the first host therefore holds a lock on its library for as long
// as it runs, and any later one stops before it touches the database.
#include <expected>
#include <string>

namespace vosterly {

// The status a host ends with when the library is taken.
inline constexpr int library_taken_exit_status = 3;

// What a host tells the user when it does not start: a headline and the detail under it.
struct LibraryLockRefusal {
    std::string headline;
    std::string detail;

    // Both as one diagnostic line.
    std::string line() const { return headline + ": " + detail; }
};

// Takes the lock on the library of this process's HOME (on its database file, "vosterly.db"
// in the support folder, reached through links; made empty when missing, which SQLite takes as
// a new database) for the rest of the process; the refusal when another Vosterly holds it
// ("Vosterly is already running"), whichever HOME it was started with. A lock that cannot be
// taken for another reason (a file system without locks) is told on standard error and lets
// the start go on. A killed holder's lock is gone with it. The database is then opened only on
// the file locked: one renamed into its place afterwards is refused (see
// keep_to_locked_library_file), so that the lock always guards the file in use.
std::expected<void, LibraryLockRefusal> hold_library_lock();

}  // namespace vosterly
