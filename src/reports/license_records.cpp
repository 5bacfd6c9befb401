/*
 * Each write is a single UPDATE on the plugins table, keyed by the plug-in's id. The locked forms
 * take the database lock for one statement through run_locked, or lock and then delegate to the
 * held form; the held forms run on a DbGuard the caller already holds, so several writes can share
 * one lock. The command functions turn the outcome into JSON null on success, or into their own
 * prefix followed by the database error text.
 */
#include "reports/license_records.hpp"

#include "database/sqlite_statement.hpp"
#include "records/license_json.hpp"

namespace vosterly {
namespace {

// The guard lives only for this call, so the lock spans just this statement; a failure to lock
// returns its text as is.
std::expected<void, std::string> run_locked(std::string_view sql, std::initializer_list<SqlParam> params) {
    auto db = lock_database();
    if (!db) return std::unexpected(db.error());
    // Whatever execute returns on success is discarded, so an id that matches no row still
    // succeeds.
    auto changed = execute(db->handle(), sql, params);
    if (!changed) return std::unexpected(changed.error());
    return {};
}

std::expected<void, std::string> run_held(DbGuard& db, std::string_view sql, std::initializer_list<SqlParam> params) {
    auto changed = execute(db.handle(), sql, params);
    if (!changed) return std::unexpected(changed.error());
    return {};
}

CommandResult answer(const std::expected<void, std::string>& done, const char* prefix) {
    // A failed note update, for example, answers "Failed to update notes: " followed by the
    // database message.
    if (!done) return std::unexpected(prefix + done.error());
    return Json(nullptr);
}

// Parameters are numbered, so each initializer list below gives the value first and the id second,
// matching ?1 and ?2; the clearing statements take only the id.
constexpr std::string_view kSetLicenseInfo = "UPDATE plugins SET license_info = ?1 WHERE id = ?2";
constexpr std::string_view kClearLicenseInfo = "UPDATE plugins SET license_info = NULL WHERE id = ?1";
constexpr std::string_view kClearManualLicense = "UPDATE plugins SET manual_license = NULL WHERE id = ?1";
constexpr std::string_view kSetManualLicense = "UPDATE plugins SET manual_license = ?1 WHERE id = ?2";
constexpr std::string_view kSetNotes = "UPDATE plugins SET user_notes = ?1 WHERE id = ?2";
constexpr std::string_view kSetRating = "UPDATE plugins SET user_rating = ?1 WHERE id = ?2";

}  // namespace

std::expected<void, std::string> set_license_info(DbGuard& db, const std::string& plugin_id,
                                                  const IlokLicense& license) {
    std::string text;
    // The licence is serialised just before its statement; in the locked overload this happens
    // while the lock is already held.
    ilok_license_to_json(license, text);
    return run_held(db, kSetLicenseInfo, {text, plugin_id});
}

std::expected<void, std::string> set_license_info(const std::string& plugin_id, const IlokLicense& license) {
    auto db = lock_database();
    if (!db) return std::unexpected(db.error());
    return set_license_info(*db, plugin_id, license);
}

std::expected<void, std::string> clear_license_info(DbGuard& db, const std::string& plugin_id) {
    return run_held(db, kClearLicenseInfo, {plugin_id});
}

std::expected<void, std::string> clear_license_info(const std::string& plugin_id) {
    return run_locked(kClearLicenseInfo, {plugin_id});
}

std::expected<void, std::string> clear_manual_license(DbGuard& db, const std::string& plugin_id) {
    return run_held(db, kClearManualLicense, {plugin_id});
}

std::expected<void, std::string> clear_manual_license(const std::string& plugin_id) {
    return run_locked(kClearManualLicense, {plugin_id});
}

CommandResult update_plugin_ilok_license(const std::string& id, const IlokLicense& license) {
    return answer(set_license_info(id, license), "Failed to update iLok license: ");
}

CommandResult clear_plugin_ilok_license(const std::string& id) {
    return answer(clear_license_info(id), "Failed to clear iLok license: ");
}

CommandResult update_plugin_manual_license(const std::string& id, const std::string& license_type,
                                           const std::optional<std::string>& serial_number) {
    std::string text;
    manual_license_to_json(ManualLicense{license_type, serial_number}, text);
    // This write has no held form: it always takes the lock itself, after the JSON text is built.
    return answer(run_locked(kSetManualLicense, {text, id}), "Failed to update manual license: ");
}

CommandResult clear_plugin_manual_license(const std::string& id) {
    return answer(clear_manual_license(id), "Failed to clear manual license: ");
}

CommandResult update_plugin_notes(const std::string& plugin_id, const std::optional<std::string>& notes) {
    // The optional note goes through sql_param, as the optional rating does below, before being
    // bound as ?1.
    return answer(run_locked(kSetNotes, {sql_param(notes), plugin_id}), "Failed to update notes: ");
}

CommandResult update_plugin_rating(const std::string& plugin_id, std::optional<int32_t> rating) {
    return answer(run_locked(kSetRating, {sql_param(rating), plugin_id}), "Failed to update rating: ");
}

}  // namespace vosterly
