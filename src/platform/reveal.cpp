#include "platform/reveal.hpp"

#include "platform/process.hpp"
#include "platform/tool_lookup.hpp"

namespace vosterly {

std::expected<void, std::string> start_reveal(const std::string& path) {
    return spawn_detached(find_tool(kRevealTool), {"-R", path});
}

}  // namespace vosterly
