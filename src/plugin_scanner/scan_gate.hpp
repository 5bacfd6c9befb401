#pragma once
// The scan commands write plug-in rows long after they started; a reset that deleted the rows
// while one of them was still walking would answer success and then see them written back.
// So every scan command runs with a pass through this gate, and the reset closes the gate:
// it waits until the scans under way have finished and lets no new one in.
#include <expected>
#include <string>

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

}  // namespace vosterly
