#pragma once
// What the loopback host refuses once a request's head has been parsed, before a byte of its
// body is read or anything runs, and what it answers to a head the parser could not read.
#include <boost/beast/http/message.hpp>
#include <boost/system/error_code.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace vosterly::serve {

using RequestHead = boost::beast::http::request_header<>;

struct Refusal {
    int status;
    std::string text;
    // Given to a request that passed the Host, Origin and token checks: the page's own, whose
    // client is owed its answer (an oversized body, say, is read and dropped so that a client
    // sending all of it still reads why it was refused).
    bool passed_checks = false;
};

// A request target's path (before any "?") and the value of one of its query's parameters,
// percent-decoded.
std::string_view target_path(std::string_view target);
std::string query_value(std::string_view target, std::string_view name);

// POST /ipc/<name>: the only requests with a body.
bool is_call_path(std::string_view path);

// Why the head alone refuses the request: its framing (a line or the whole too long, too many
// headers, a range asked for), a Host, Origin or token named twice, an empty Origin, a foreign
// Host or Origin, a wrong token, a body it may not have or a body framed otherwise than by a
// Content-Length of at most the limit; nothing when it is read on.
std::optional<Refusal> refuse_by_head(const RequestHead& head, int port, const std::string& token);

// The refusal of a head the parser stopped at with `error`; `unparsed` is what it had not taken
// of the head, from its beginning (empty once the request line was taken).
Refusal refusal_of_unreadable_head(boost::system::error_code error, std::string_view unparsed);

}  // namespace vosterly::serve
