#pragma once
// Every external tool runs through here: an executable name found through PATH and an
// argument vector, never a shell unless the caller runs `sh -c` itself.
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace vosterly {

struct ProcessOutput {
    int exit_status = 0;     // the exit code; 128 + signal number when killed by a signal
    std::string out;         // everything written to standard output
    std::string err;         // everything written to standard error
    bool succeeded() const { return exit_status == 0; }
};

// Runs the tool to its end, reading both of its outputs to the end. The error is the
// system's cause when the tool could not be started at all ("... (os error N)"), among them
// "Invalid argument (os error 22)" for a text holding a NUL byte, which no program can be
// given whole; a tool that started and failed is a value with a non-zero status.
std::expected<ProcessOutput, std::string> run_process(const std::string& executable,
                                                      const std::vector<std::string>& arguments);

// The same with `input` on the tool's standard input, which is closed once all of it is
// written (or the tool stops reading). A text of any length can be handed over this way,
// where one argument may hold at most 128 KiB. An empty input is /dev/null, as above.
std::expected<ProcessOutput, std::string> run_process_with_input(const std::string& executable,
                                                                 const std::vector<std::string>& arguments,
                                                                 std::string_view input);

// Starts the tool and does not wait for it; it is reaped in the background, so it leaves no
// zombie. The error is the system's cause when it could not be started.
std::expected<void, std::string> spawn_detached(const std::string& executable,
                                                const std::vector<std::string>& arguments);

// "<strerror> (os error N)", the form the program reports system failures in.
std::string os_error_text(int error_number);

}  // namespace vosterly
