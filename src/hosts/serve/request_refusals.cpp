/*
 * Decides from a parsed head alone whether the loopback host refuses a request, and with what
 * status and text. refuse_by_head checks in this order: the head's size and framing; a repeated
 * Host, Origin or token; the loopback Host and Origin; the token on /ipc/ and /events paths; and
 * last the method and declared body. Only a refusal from that last step is marked passed_checks.
 * refusal_of_unreadable_head maps the parser's own errors to the same statuses and texts.
 * target_path and query_value take the path and a percent-decoded query value from a target.
 */
#include "hosts/serve/request_refusals.hpp"

#include <boost/beast/http/error.hpp>

#include <fmt/core.h>

#include "hosts/serve/request_guard.hpp"
#include "hosts/serve/serve_limits.hpp"

namespace vosterly::serve {
namespace {

namespace http = boost::beast::http;

constexpr std::string_view token_header = "X-Vosterly-Token";

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// '+' becomes a space, as in form encoding, and a '%' not followed by two hex digits is kept as it
// is; "a%2Bb+c" becomes "a+b c", and "%zz" stays "%zz".
std::string percent_decoded(std::string_view text) {
    std::string decoded;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hex_digit(text[i + 1]) >= 0 && hex_digit(text[i + 2]) >= 0) {
            decoded.push_back(static_cast<char>(hex_digit(text[i + 1]) * 16 + hex_digit(text[i + 2])));
            i += 2;
        } else {
            decoded.push_back(text[i] == '+' ? ' ' : text[i]);
        }
    }
    return decoded;
}

// The head's own framing: what no page sends, refused whatever the request asks.
std::optional<Refusal> refuse_by_framing(const RequestHead& head) {
    // Rebuilt from the parsed method and target as if the version were HTTP/1.1 ending in CR LF;
    // "GET /index.html" counts 3+1+11+1+10 = 26 bytes.
    const std::size_t request_line =
        head.method_string().size() + 1 + head.target().size() + 1 + std::string_view("HTTP/1.1\r\n").size();
    if (request_line > max_request_line_bytes) {
        return Refusal{414, fmt::format("a request line may hold at most {} KiB", max_request_line_bytes / 1024)};
    }
    std::size_t headers = 0;
    // The 2 counts the empty CR LF line that ends the head.
    std::size_t head_bytes = request_line + 2;
    for (const auto& field : head) {
        if (++headers > max_request_headers) {
            return Refusal{431, fmt::format("a request may carry at most {} headers", max_request_headers)};
        }
        // Name, ": ", value, then CR LF; a 4-byte name with a 9-byte value counts 4+2+9+2 = 17.
        const std::size_t line = field.name_string().size() + 2 + field.value().size() + 2;
        if (line > max_header_line_bytes) {
            return Refusal{431, fmt::format("a header line may hold at most {} KiB", max_header_line_bytes / 1024)};
        }
        head_bytes += line;
    }
    if (head_bytes > max_request_head_bytes) {
        return Refusal{431, fmt::format("a request's line and headers may hold at most {} KiB",
                                        max_request_head_bytes / 1024)};
    }
    // Every answer goes out whole: a request for part of one is refused, not half served.
    if (head.count(http::field::range) > 0) {
        return Refusal{416, "the host answers every request whole, never a range of it"};
    }
    return std::nullopt;
}

// What the request asks, once it is known to be the page's: a method, a body and a length its
// path may have.
std::optional<Refusal> refuse_by_body(const RequestHead& head, bool is_call) {
    // Only a call has a body to read.
    const std::string_view method(head.method_string());
    const bool reads_page = method == "GET" || method == "HEAD";
    const bool calls = method == "POST" && is_call;
    const bool chunked = head.count(http::field::transfer_encoding) > 0;
    const std::string_view length(head[http::field::content_length]);
    // A Content-Length that is absent or only zeros ("0", "00") declares no body; any other
    // character in it, or any Transfer-Encoding, declares one.
    const bool declares_body = chunked || length.find_first_not_of('0') != std::string_view::npos;
    // GET and HEAD read the page and may not carry a body, and POST is taken only on a call path;
    // any other request, or a page read with a body, is answered as if its path did not exist.
    if (!reads_page && !calls) return Refusal{404, "Not Found"};
    if (!calls && declares_body) return Refusal{404, "Not Found"};
    if (chunked) return Refusal{411, "a request body must come with its Content-Length"};
    if (!length.empty()) {
        switch (body_length(length, max_call_body_bytes)) {
            case BodyLength::Acceptable:
                break;
            case BodyLength::TooLarge:
                return Refusal{413, fmt::format("the request body is larger than {} MiB",
                                                max_call_body_bytes / (1024 * 1024))};
            case BodyLength::NotANumber:
                return Refusal{400, "the request's Content-Length is not a number of bytes"};
        }
        // A form-encoded body is measured a second time, against its own limit, so a length that
        // passes the call limit can still be refused here.
        if (std::string_view(head[http::field::content_type]).starts_with("application/x-www-form-urlencoded") &&
            body_length(length, form_body_limit_bytes) == BodyLength::TooLarge) {
            return Refusal{413, fmt::format("a form-encoded request body may hold at most {} KiB; send the "
                                            "arguments as Content-Type application/json",
                                            form_body_limit_bytes / 1024)};
        }
    }
    return std::nullopt;
}

}  // namespace

// Everything before the first '?', or the whole target when there is none.
std::string_view target_path(std::string_view target) { return target.substr(0, target.find('?')); }

std::string query_value(std::string_view target, std::string_view name) {
    const std::size_t question = target.find('?');
    if (question == std::string_view::npos) return {};
    std::string_view query = target.substr(question + 1);
    // Walks the '&'-separated pairs and answers the first whose decoded name matches; for
    // "?a=1&token=x%20y" and "token" it gives "x y", and a bare "token" or an absent one gives an
    // empty text.
    while (!query.empty()) {
        const std::size_t amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        const std::size_t equals = pair.find('=');
        if (percent_decoded(pair.substr(0, equals)) == name)
            return equals == std::string_view::npos ? std::string() : percent_decoded(pair.substr(equals + 1));
        if (amp == std::string_view::npos) break;
        query.remove_prefix(amp + 1);
    }
    return {};
}

bool is_call_path(std::string_view path) { return path.starts_with("/ipc/"); }

std::optional<Refusal> refuse_by_head(const RequestHead& head, int port, const std::string& token) {
    if (auto refusal = refuse_by_framing(head)) return refusal;
    // The checks below read one Host, one Origin and one token; a second, which another reader
    // might take instead, makes the request ambiguous.
    if (head.count("Host") > 1 || head.count("Origin") > 1 || head.count(token_header) > 1) {
        return Refusal{400, "a request may name its Host, its Origin and its access token once each"};
    }
    std::optional<std::string> origin;
    if (auto found = head.find(http::field::origin); found != head.end()) {
        // A browser that sends an Origin names one; an empty one is no page's.
        if (found->value().empty()) return Refusal{400, "a request's Origin may not be empty"};
        origin = std::string(found->value());
    }
    // A missing Host reads as empty, so it fails here with 403.
    if (!host_header_allowed(std::string_view(head[http::field::host]), port) || !origin_allowed(origin, port)) {
        return Refusal{403, "requests must come from the loopback address"};
    }
    const std::string_view path = target_path(std::string_view(head.target()));
    const bool is_call = is_call_path(path);
    const bool is_stream = path == "/events";
    if (is_call || is_stream) {
        // /events takes its token from the query's token value, and a call takes it from the
        // X-Vosterly-Token header; a missing one is empty and never matches.
        const std::string sent =
            is_stream ? query_value(std::string_view(head.target()), "token") : std::string(head[token_header]);
        if (!token_matches(sent, token)) return Refusal{403, "missing or wrong access token"};
    }
    auto refusal = refuse_by_body(head, is_call);
    // Only this last step sets passed_checks, because only here has the request already cleared
    // the Host, Origin and token checks.
    if (refusal) refusal->passed_checks = true;
    return refusal;
}

Refusal refusal_of_unreadable_head(boost::system::error_code error, std::string_view unparsed) {
    if (error == http::error::header_limit) {
        const std::size_t line_feed = unparsed.find('\n');
        // A header limit reached before any line feed, or with a first line past the request-line
        // limit, is blamed on the request line (414); otherwise the whole head is too large (431).
        if (!unparsed.empty() && (line_feed == std::string_view::npos || line_feed + 1 > max_request_line_bytes))
            return Refusal{414, fmt::format("a request line may hold at most {} KiB", max_request_line_bytes / 1024)};
        return Refusal{431, fmt::format("a request's line and headers may hold at most {} KiB",
                                        max_request_head_bytes / 1024)};
    }
    if (error == http::error::body_limit) {
        return Refusal{413, fmt::format("the request body is larger than {} MiB", max_call_body_bytes / (1024 * 1024))};
    }
    if (error == http::error::bad_line_ending) return Refusal{400, "every line of a request's head must end with CR LF"};
    if (error == http::error::bad_field) return Refusal{400, "every header line must name its field before a colon"};
    if (error == http::error::bad_content_length)
        return Refusal{400, "a request's Content-Length must be one number of bytes"};
    if (error == http::error::bad_transfer_encoding)
        return Refusal{411, "a request body must come with its Content-Length"};
    if (error == http::error::bad_method || error == http::error::bad_target || error == http::error::bad_version)
        return Refusal{400, "a request must begin with its request line"};
    return Refusal{400, "the request's head cannot be read as HTTP/1.1"};
}

}  // namespace vosterly::serve
