#pragma once
// What the loopback host refuses once the HTTP library has read a request's head, before a
// byte of its body is read or anything runs, and what it says of the refusals the library
// makes itself.
#include <httplib.h>

#include <optional>
#include <string>

namespace vosterly::serve {

struct Refusal {
    int status;
    std::string text;
};

// POST /ipc/<name>: the only requests with a body.
bool is_call_path(const std::string& path);

// Why the head alone refuses the request: its Host, Origin or token, a body it may not have or
// a body framed otherwise than by one Content-Length of at most the limit; nothing when it is
// read on.
std::optional<Refusal> refuse_by_head(const httplib::Request& req, int port, const std::string& token);

// Fills in the body of an answer the HTTP library refused itself (an oversized body, a path no
// route takes, a body cut off by its deadline), which it leaves empty: "Not Found" for a page,
// the envelope for anything else.
void explain_library_refusal(const httplib::Request& req, httplib::Response& res);

}  // namespace vosterly::serve
