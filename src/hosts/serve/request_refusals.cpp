#include "hosts/serve/request_refusals.hpp"

#include <fmt/core.h>

#include "app_shell/shell.hpp"
#include "hosts/serve/answer_writing.hpp"
#include "hosts/serve/deadline_server.hpp"
#include "hosts/serve/request_guard.hpp"
#include "hosts/serve/serve_limits.hpp"

namespace vosterly::serve {
namespace {

// Two Content-Length headers that differ leave open where the body ends; the library would
// take the first, another reader of the same bytes the second.
bool content_lengths_differ(const httplib::Request& req) {
    const std::size_t count = req.get_header_value_count("Content-Length");
    for (std::size_t i = 1; i < count; ++i)
        if (req.get_header_value("Content-Length", i) != req.get_header_value("Content-Length", 0)) return true;
    return false;
}

// Whether the head says a body follows it. The library reads a body only for a call, and for a
// page request would read it as the next request instead.
bool declares_body(const httplib::Request& req) {
    if (req.has_header("Transfer-Encoding")) return true;
    if (!req.has_header("Content-Length")) return false;
    return req.get_header_value("Content-Length").find_first_not_of('0') != std::string::npos;
}

}  // namespace

bool is_call_path(const std::string& path) { return path.rfind("/ipc/", 0) == 0; }

std::optional<Refusal> refuse_by_head(const httplib::Request& req, int port, const std::string& token) {
    // The checks below read one Host and one Origin; a second, which another reader might take
    // instead, makes the request ambiguous, as do lengths that differ.
    if (req.get_header_value_count("Host") > 1 || req.get_header_value_count("Origin") > 1) {
        return Refusal{400, "a request may name its Host and its Origin once each"};
    }
    if (content_lengths_differ(req)) return Refusal{400, "a request's Content-Length headers differ"};
    std::optional<std::string> origin;
    if (req.has_header("Origin")) origin = req.get_header_value("Origin");
    if (!host_header_allowed(req.get_header_value("Host"), port) || !origin_allowed(origin, port)) {
        return Refusal{403, "requests must come from the loopback address"};
    }
    const bool is_call = is_call_path(req.path);
    if (is_call || req.path == "/events") {
        const std::string sent =
            req.path == "/events" ? req.get_param_value("token") : req.get_header_value("X-Vosterly-Token");
        if (!token_matches(sent, token)) return Refusal{403, "missing or wrong access token"};
    }
    // Only a call has a body to read.
    const bool reads_page = req.method == "GET" || req.method == "HEAD";
    const bool calls = req.method == "POST" && is_call;
    if (!reads_page && !calls) return Refusal{404, "Not Found"};
    if (!calls && declares_body(req)) return Refusal{404, "Not Found"};
    // The body limit is checked against the length a body declares; the library applies it to
    // no other framing (it read a chunked body of any size).
    if (req.has_header("Transfer-Encoding")) {
        return Refusal{411, "a request body must come with its Content-Length"};
    }
    if (req.has_header("Content-Length")) {
        switch (body_length(req.get_header_value("Content-Length"), max_call_body_bytes)) {
            case BodyLength::Acceptable:
                break;
            case BodyLength::TooLarge:
                return Refusal{413, fmt::format("the request body is larger than {} MiB",
                                                max_call_body_bytes / (1024 * 1024))};
            case BodyLength::NotANumber:
                return Refusal{400, "the request's Content-Length is not a number of bytes"};
        }
    }
    return std::nullopt;
}

void explain_library_refusal(const httplib::Request& req, httplib::Response& res) {
    if (!res.body.empty()) return;
    if (!is_call_path(req.path) && res.status == 404) {
        answer_not_found(res);
        return;
    }
    std::string text;
    if (this_connection::request_overdue()) {
        res.status = 408;
        text = fmt::format("the request did not arrive whole within {} s", request_deadline.count());
    } else if (res.status == 413 && req.body.size() > form_body_limit_bytes &&
               req.get_header_value("Content-Type").rfind("application/x-www-form-urlencoded", 0) == 0) {
        text = fmt::format("a form-encoded request body may hold at most {} KiB; send the "
                           "arguments as Content-Type application/json",
                           form_body_limit_bytes / 1024);
    } else if (res.status == 413) {
        text = fmt::format("the request body is larger than {} MiB", max_call_body_bytes / (1024 * 1024));
    } else {
        text = fmt::format("the request failed with HTTP status {}", res.status);
    }
    res.set_content(answer_envelope(error_answer(text)), json_type);
}

}  // namespace vosterly::serve
