#include "hosts/serve/request_guard.hpp"

#include <fmt/core.h>

namespace vosterly::serve {

bool host_header_allowed(std::string_view host, int port) {
    return host == fmt::format("127.0.0.1:{}", port) || host == fmt::format("localhost:{}", port);
}

bool origin_allowed(const std::optional<std::string>& origin, int port) {
    if (!origin) return true;
    return *origin == fmt::format("http://127.0.0.1:{}", port) ||
           *origin == fmt::format("http://localhost:{}", port);
}

bool token_matches(std::string_view sent, std::string_view token) {
    if (token.empty() || sent.size() != token.size()) return false;
    unsigned char difference = 0;
    for (std::size_t i = 0; i < token.size(); ++i)
        difference |= static_cast<unsigned char>(sent[i] ^ token[i]);
    return difference == 0;
}

}  // namespace vosterly::serve
