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
    // An empty token matches nothing, so an empty header can never pass.
    if (token.empty() || sent.size() != token.size()) return false;
    unsigned char difference = 0;
    for (std::size_t i = 0; i < token.size(); ++i)
        difference |= static_cast<unsigned char>(sent[i] ^ token[i]);
    return difference == 0;
}

BodyLength body_length(std::string_view content_length, std::size_t most_bytes) {
    if (content_length.empty()) return BodyLength::NotANumber;
    std::size_t value = 0;
    for (char c : content_length) {
        if (c < '0' || c > '9') return BodyLength::NotANumber;
        // Digits past the limit need not be read to know the answer (nor can they overflow).
        if (value > most_bytes) continue;
        value = value * 10 + static_cast<std::size_t>(c - '0');
    }
    // With most_bytes 100, "1000" reaches 100 after three digits; 100 is not past the limit, so
    // the fourth digit gives 1000, and the answer is TooLarge.
    return value > most_bytes ? BodyLength::TooLarge : BodyLength::Acceptable;
}

}  // namespace vosterly::serve
