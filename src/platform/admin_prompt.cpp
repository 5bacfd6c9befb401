/*
 * Starts the looked-up osascript tool and feeds it the script through standard input.
 */
#include "platform/admin_prompt.hpp"

#include "platform/tool_lookup.hpp"

namespace vosterly {

std::expected<ProcessOutput, std::string> run_osascript(const std::string& script) {
    return run_process_with_input(find_tool("osascript"), {}, script);
}

}  // namespace vosterly
