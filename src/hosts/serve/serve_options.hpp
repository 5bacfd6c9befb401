#pragma once
// The loopback host's command line: `vosterly-serve [--port N]`.
#include <expected>
#include <string>
#include <vector>

namespace vosterly::serve {

struct ServeOptions {
    int port = 0;  // 0: a free port chosen by the system
};

// The error is a line for standard error saying what was wrong.
std::expected<ServeOptions, std::string> parse_serve_options(const std::vector<std::string>& args);

inline constexpr const char* serve_usage = "usage: vosterly-serve [--port N]";

}  // namespace vosterly::serve
