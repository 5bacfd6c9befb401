#pragma once
// The user's own values on a plug-in's row: its iLok licence record, its hand-entered
// licence, a note and a rating. Nothing is validated and an id that names no row is no
// error: each write is one statement on whatever row has that id.
//
// The shared operations come in two forms, like the row operations: one that takes the
// database lock for its statement, one that runs on a lock the caller holds.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "command_interface/command.hpp"
#include "database/connection.hpp"
#include "records/records.hpp"

namespace vosterly {

// license_info = the licence's compact JSON text.
std::expected<void, std::string> set_license_info(const std::string& plugin_id, const IlokLicense& license);
std::expected<void, std::string> set_license_info(DbGuard& db, const std::string& plugin_id,
                                                  const IlokLicense& license);
// license_info = NULL.
std::expected<void, std::string> clear_license_info(const std::string& plugin_id);
std::expected<void, std::string> clear_license_info(DbGuard& db, const std::string& plugin_id);
// manual_license = NULL.
std::expected<void, std::string> clear_manual_license(const std::string& plugin_id);
std::expected<void, std::string> clear_manual_license(DbGuard& db, const std::string& plugin_id);

// The commands.
CommandResult update_plugin_ilok_license(const std::string& id, const IlokLicense& license);
CommandResult clear_plugin_ilok_license(const std::string& id);
CommandResult update_plugin_manual_license(const std::string& id, const std::string& license_type,
                                           const std::optional<std::string>& serial_number);
CommandResult clear_plugin_manual_license(const std::string& id);
CommandResult update_plugin_notes(const std::string& plugin_id, const std::optional<std::string>& notes);
CommandResult update_plugin_rating(const std::string& plugin_id, std::optional<int32_t> rating);

}  // namespace vosterly
