#pragma once
// The full scan's storing step: the rows of every plug-in found and the marks of the listed rows
// not found, committed together in one transaction, the answer written beside them.
#include <cstdint>
#include <expected>
#include <string>

#include "plugin_scanner/scan_commands.hpp"  // ScanAnswerWriter
#include "records/records.hpp"

namespace vosterly {

struct StoredFullScan {
    std::string answer;   // written by the scan's answer writer from the records as stored
    int32_t removed = 0;  // the listed rows marked deleted
};

// Gives each plug-in of `result` the id of its row (keep_stored_ids), stores every one and marks
// every listed row whose plug-in was not found as deleted, all in one transaction, while the
// answer is written from the records on a thread of its own. A row that cannot be written ends
// the storing: the rows before it are kept, committed, no row is marked, and the call fails with
// "Failed to save plugin to database: ". Marks that cannot be made undo the whole transaction
// ("Failed to mark vanished plugins as deleted: "), as does an answer that could not be written,
// whose failure is thrown here once the transaction has ended.
std::expected<StoredFullScan, std::string> store_full_scan(ScanResult& result, const ScanAnswerWriter& write_answer);

}  // namespace vosterly
