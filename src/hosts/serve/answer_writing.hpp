#pragma once
// How the loopback host's answers go out: call answers as the envelope (docs/page-bridge.md),
// page files as they are, neither compressed, each with the length of exactly the body it
// holds. An answer is its head and the pieces of its body, read where they lie: a list of
// thousands of plug-ins is not copied into an envelope, and a page file is one shared copy
// however many clients read it.
#include <boost/asio/buffer.hpp>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app_shell/dispatcher.hpp"

namespace vosterly::serve {

inline constexpr const char* json_type = "application/json";

struct OutgoingAnswer {
    std::string head;  // the status line and the headers, up to the blank line
    std::vector<boost::asio::const_buffer> body;
    std::vector<std::shared_ptr<const void>> owners;  // what `body` points into
    bool closes = false;                              // the connection ends once it is written
};

// The envelope of `answer` with `status`.
OutgoingAnswer envelope_answer(int status, Answer answer, bool closes);

// A refusal: its status and the envelope of `text`, the connection ending after it.
OutgoingAnswer refusal_answer(int status, const std::string& text);

// `body` of type `type`; with `head_only` the head alone, as the answer to a HEAD request.
OutgoingAnswer body_answer(int status, std::shared_ptr<const std::string> body, std::string_view type,
                           bool head_only, bool closes);

// 404 with the text "Not Found", as every path that is no page, file or call gets it.
OutgoingAnswer not_found_answer(bool head_only, bool closes);

// The status line and headers of an answer whose body is `length` bytes of `type`.
std::string answer_head(int status, std::string_view type, std::size_t length, bool closes);

}  // namespace vosterly::serve
