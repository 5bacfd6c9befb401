#pragma once
// Shell command texts run as the administrator, through one system prompt per batch, and the
// short-lived administrator session that the last successful prompt opened (one for the
// process, read through sudo_session_status).
//
//   run_admin_batch({move_command(a, b), "rm -rf -- " + shell_quote(c)});
//
// Everything here is portable; only starting the prompt's tool is the platform's
// (platform/admin_prompt.hpp), and the session's clocks come from platform/clocks.hpp.
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "command_interface/command.hpp"

namespace vosterly {

// Why an administrator batch did not run to its end: its kind, for a caller that treats a
// dismissed prompt apart from a failure (a removal answers it as the user's cancel), and the
// text the user reads, which a caller passes on as it stands.
struct AdminFailure {
    enum class Kind {
        cancelled,  // the user dismissed the prompt: nothing ran
        failed,     // the tool could not start, or a command of the batch failed
    };
    Kind kind = Kind::failed;
    std::string text;
};

// Runs the texts in order, joined with " && " (the first failing one stops the rest), under
// one administrator prompt, and waits until they have ended. An empty list runs nothing.
// Failures: "Operation cancelled by user" (cancelled: the prompt was dismissed), "Batch admin
// command failed: " and the tool's standard error, "Failed to run batch admin command: " and
// the cause when the tool cannot be started. Success stamps the session.
std::expected<void, AdminFailure> run_admin_batch(const std::vector<std::string>& commands);
std::expected<void, AdminFailure> run_admin_command(const std::string& command);

// The script text osascript is given for the joined commands:
// do shell script "ESCAPED" with administrator privileges, ESCAPED with every backslash
// doubled first and then every double quote preceded by a backslash.
std::string admin_script(const std::string& joined_commands);

// The session as get_sudo_session_status answers it.
struct SudoSessionStatus {
    bool active = false;
    uint64_t remaining_seconds = 0;  // whole seconds left of the 240-second window, 0 when inactive
    uint64_t expires_at_ms = 0;      // wall-clock end of the window; the current time when inactive
};

inline constexpr int kAdminSessionSeconds = 240;

SudoSessionStatus sudo_session_status();

// The two page commands.
CommandResult reauthenticate_sudo();
CommandResult get_sudo_session_status();

}  // namespace vosterly
