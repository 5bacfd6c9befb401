#pragma once
// How the loopback host's answers go out: call answers as the envelope (docs/page-bridge.md),
// page files as they are, neither compressed, and the refusals written before the HTTP library
// has read a request.
#include <httplib.h>

#include <string>

#include "app_shell/dispatcher.hpp"

namespace vosterly::serve {

inline constexpr const char* json_type = "application/json";

// `body` as it is, of type `type`.
void send_uncompressed(httplib::Response& res, std::string body, const std::string& type);

// The envelope of `answer` with `status`. `ending`: the host has been asked to end, and only a
// plain body still goes out.
void answer_http(httplib::Response& res, int status, Answer answer, bool ending = false);

// 404 with the text "Not Found", as every path that is no page, file or call gets it.
void answer_not_found(httplib::Response& res);

// The whole answer, head and envelope, to a request refused before the HTTP library read it;
// it says that the connection closes.
std::string refusal_answer(int status, const std::string& text);

}  // namespace vosterly::serve
