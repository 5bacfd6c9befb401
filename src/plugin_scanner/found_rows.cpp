/*
 * Prepares a PluginUpserter on first use and reuses it for every later row, converting each Plugin
 * with plugin_to_row.
 */
#include "plugin_scanner/found_rows.hpp"

#include <utility>

namespace vosterly {

std::expected<void, std::string> FoundRowWriter::ready() {
    // A failed prepare leaves upserter_ empty, so the next call tries again.
    if (upserter_) return {};
    auto prepared = PluginUpserter::prepare(db_);
    if (!prepared) return std::unexpected(prepared.error());
    upserter_.emplace(std::move(*prepared));
    return {};
}

std::expected<void, std::string> FoundRowWriter::write(const Plugin& plugin, bool unstored) {
    if (auto prepared = ready(); !prepared) return prepared;
    const PluginRow row = plugin_to_row(plugin);
    return unstored ? upserter_->upsert_unstored(row) : upserter_->upsert(row);
}

}  // namespace vosterly
