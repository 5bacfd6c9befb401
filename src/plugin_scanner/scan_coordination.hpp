#pragma once
// What runs beside a scan. A scan command walks the folders for a while before it stores what
// it found, so a change made to the library in between would be undone or lost:
//   - a reset that deleted the rows while a scan was still walking would answer success and
//     then see them written back. So every scan command runs with a pass (enter_scan), and the
//     reset closes the gate: it waits until the scans under way have finished and lets no new
//     one in;
//   - a bundle renamed, moved or removed after the walk passed it would be stored where it no
//     longer is, a listed row naming nothing, and its real row, with everything the user stored
//     on it, marked gone. So file operations and scans take turns where it matters, and only
//     there: a file operation holds a BundleChange from before it touches a bundle until its
//     rows and the scan cache say where the bundle is now, and names every path it changed; a
//     scan watches from before its walk (ScanWatch) and stores what it found while it holds the
//     library still (ScanWatch::hold): no file operation is half done then, and the scan is
//     told every path changed since its walk began, which it reads again before storing. A file
//     operation so waits at most for one scan's storing, never for a walk, and a walk never
//     waits for a file operation.
//
// Lock order: a scan's pass comes before everything else it holds, and the reset closes the
// gate holding nothing. The library lock (BundleChange, HeldLibrary) comes first of the others,
// then the database's (lock_database), then the scan cache's. Nothing that holds one of the
// later ones takes an earlier one. The library lock is not re-entrant: a holder never makes a
// second BundleChange, holds again, or runs a scan.
#include <expected>
#include <mutex>
#include <string>
#include <vector>

namespace vosterly {

// What a scan command answers while the gate is closed.
inline constexpr const char* kScanRefusedDuringReset = "The plug-in library is being reset";

// Held by a running scan command; leaving lets a waiting reset go on.
class ScanPass {
public:
    ScanPass(ScanPass&& other) noexcept;
    ScanPass& operator=(ScanPass&&) = delete;
    ScanPass(const ScanPass&) = delete;
    ~ScanPass();

private:
    friend std::expected<ScanPass, std::string> enter_scan();
    ScanPass() = default;
    bool held_ = true;
};

// A pass for one scan command, or kScanRefusedDuringReset once a reset has closed the gate.
std::expected<ScanPass, std::string> enter_scan();

// Closes the gate and waits until every pass has been given back. Closings count: the gate
// opens again only when every closing has been undone.
void close_scan_gate();

// Undoes one closing: a reset that failed leaves the program running, and its scans with it.
void reopen_scan_gate();

class BundleChange {
public:
    // Waits while a scan stores what it found.
    BundleChange();
    ~BundleChange();
    BundleChange(const BundleChange&) = delete;
    BundleChange& operator=(const BundleChange&) = delete;

    // A path where a bundle went, or from where it went (renamed, moved, removed): the scans
    // under way read it again before they store.
    void touched(const std::string& path);

private:
    std::unique_lock<std::mutex> lock_;
};

// The library held still: no file operation runs while it lives.
struct HeldLibrary {
    std::unique_lock<std::mutex> lock;
    // The paths changed since the watch began, each once, in the order first named.
    std::vector<std::string> touched;
};

class ScanWatch {
public:
    // Begin before the folders are walked (and before the rows the scan relies on are read).
    ScanWatch();
    ~ScanWatch();
    ScanWatch(const ScanWatch&) = delete;
    ScanWatch& operator=(const ScanWatch&) = delete;

    // Waits until no file operation is under way and holds the library still; the paths
    // changed since the watch began come with it. Once per watch.
    HeldLibrary hold();

private:
    friend class BundleChange;
    std::vector<std::string> touched_;  // guarded by the coordination's own mutex
};

// The library held still for a scan that walks nothing and reads its bundles as it goes (the
// re-reading of given paths), or reads rows it will store in the cache.
HeldLibrary hold_library_still();

}  // namespace vosterly
