#pragma once
// The loopback host's checks, done before a request does anything: every page in every browser
// on this machine can send requests to 127.0.0.1, so a request must name our address in its
// Host (no DNS rebinding), come from our own page if it names an origin at all, and carry the
// token printed at start (no other local page or program can call a command).
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vosterly::serve {

bool host_header_allowed(std::string_view host, int port);

// `origin` is absent when the request has no Origin header (a non-browser client).
bool origin_allowed(const std::optional<std::string>& origin, int port);

// Compares in time independent of where the texts first differ.
bool token_matches(std::string_view sent, std::string_view token);

// What a request's Content-Length header says of its body, read before any of it is.
enum class BodyLength { Acceptable, TooLarge, NotANumber };
BodyLength body_length(std::string_view content_length, std::size_t most_bytes);

}  // namespace vosterly::serve
