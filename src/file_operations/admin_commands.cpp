/*
 * Runs shell commands with administrator privileges through an AppleScript "do shell script"
 * handed to osascript, and tracks how long the last granted prompt counts. run_admin_batch joins a
 * batch with " && " into one script, so one prompt covers it and each command runs only if the
 * ones before it succeeded. A success stamps a process-wide session under its mutex;
 * sudo_session_status reads that stamp to report what is left of a kAdminSessionSeconds window.
 */
#include "file_operations/admin_commands.hpp"

#include <mutex>
#include <optional>

#include "platform/admin_prompt.hpp"
#include "platform/clocks.hpp"
#include "platform/diagnostics.hpp"
#include "text/path_text.hpp"

namespace vosterly {
namespace {

// The text of a prompt the user dismissed.
constexpr const char* kCancelledText = "Operation cancelled by user";

// The administrator session: the uptime-clock time of the last successful prompt; empty until
// the first.
struct AdminSession {
    std::mutex mutex;
    std::optional<std::chrono::nanoseconds> stamp;
};

AdminSession& admin_session() {
    // Never deleted, so no destructor runs on it at exit.
    static AdminSession* session = new AdminSession;  // lives until the process ends
    return *session;
}

// Example: a\"b (a backslash then a quote) becomes a\\"b after the first pass and a\\\"b after the
// second, which AppleScript reads back as a\"b.
std::string escape_applescript(const std::string& text) {
    std::string escaped;
    escaped.reserve(text.size());
    // Backslashes first, so the ones added before double quotes are not doubled again.
    for (char c : text) {
        if (c == '\\') escaped += "\\\\";
        else escaped.push_back(c);
    }
    std::string result;
    result.reserve(escaped.size());
    for (char c : escaped) {
        if (c == '"') result += "\\\"";
        else result.push_back(c);
    }
    return result;
}

// Times before the epoch are clamped to 0.
uint64_t epoch_ms(std::chrono::system_clock::time_point when) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count();
    return ms < 0 ? 0 : static_cast<uint64_t>(ms);
}

}  // namespace

std::string admin_script(const std::string& joined_commands) {
    return "do shell script \"" + escape_applescript(joined_commands) + "\" with administrator privileges";
}

std::expected<void, AdminFailure> run_admin_batch(const std::vector<std::string>& commands) {
    // An empty batch succeeds without a prompt and leaves the session stamp as it was.
    if (commands.empty()) return {};
    std::string joined;
    for (const std::string& command : commands) {
        if (!joined.empty()) joined += " && ";
        joined += command;
    }
    log_stderr("[DEBUG] Running batch admin command: " + joined);

    auto output = run_osascript(admin_script(joined));
    // The script could not be run at all, so this is a plain failure, never a cancel.
    if (!output) {
        return std::unexpected(
            AdminFailure{AdminFailure::Kind::failed, "Failed to run batch admin command: " + output.error()});
    }
    if (output->succeeded()) {
        {
            std::lock_guard lock(admin_session().mutex);
            admin_session().stamp = uptime_now();
        }
        log_stderr("[DEBUG] Batch admin command completed successfully");
        return {};
    }
    // The prompt's tool tells a dismissed prompt only in its words on standard error (its
    // status is that of any failure): they are read here, once, into the failure's kind.
    const std::string error = path_to_text(output->err);
    if (error.find("User canceled") != std::string::npos || error.find("-128") != std::string::npos) {
        return std::unexpected(AdminFailure{AdminFailure::Kind::cancelled, kCancelledText});
    }
    return std::unexpected(AdminFailure{AdminFailure::Kind::failed, "Batch admin command failed: " + error});
}

std::expected<void, AdminFailure> run_admin_command(const std::string& command) {
    return run_admin_batch({command});
}

SudoSessionStatus sudo_session_status() {
    std::lock_guard lock(admin_session().mutex);
    const auto wall = wall_now();
    SudoSessionStatus status;
    status.expires_at_ms = epoch_ms(wall);
    // Without a stamp the answer is inactive, with expires_at_ms set to now.
    if (!admin_session().stamp) return status;
    auto elapsed = uptime_now() - *admin_session().stamp;
    // A stamp later than now counts as zero elapsed.
    if (elapsed < std::chrono::nanoseconds::zero()) elapsed = std::chrono::nanoseconds::zero();
    const std::chrono::nanoseconds window = std::chrono::seconds(kAdminSessionSeconds);
    if (elapsed > window) return status;
    const auto remaining = window - elapsed;
    const auto whole = std::chrono::duration_cast<std::chrono::seconds>(remaining).count();
    // Remaining time is truncated to whole seconds: 2.7 s left gives remaining_seconds 2 and an
    // expiry 2700 ms from now, while under 1 s left counts as inactive.
    if (whole == 0) return status;
    status.active = true;
    status.remaining_seconds = static_cast<uint64_t>(whole);
    status.expires_at_ms =
        epoch_ms(wall + std::chrono::duration_cast<std::chrono::system_clock::duration>(remaining));
    return status;
}

CommandResult reauthenticate_sudo() {
    // A harmless command run only to raise the prompt and, on success, restamp the session; a
    // dismissal answers "Operation cancelled by user".
    if (auto ran = run_admin_batch({"echo 'Authentication refreshed'"}); !ran) return std::unexpected(ran.error().text);
    return Json(nullptr);
}

CommandResult get_sudo_session_status() {
    const SudoSessionStatus status = sudo_session_status();
    Json answer = Json::object();
    answer["active"] = status.active;
    answer["remaining_seconds"] = status.remaining_seconds;
    answer["expires_at_ms"] = status.expires_at_ms;
    return answer;
}

}  // namespace vosterly
