/*
 * Builds HTTP/1.1 answers as a head string plus buffers that point into shared owners, so bodies
 * go out uncopied. envelope_answer splits a call answer into envelope head, JSON and tail.
 * body_answer sends one shared string, and the refusal and not-found answers are built on these
 * two.
 */
#include "hosts/serve/answer_writing.hpp"

#include <fmt/core.h>

#include "app_shell/shell.hpp"

namespace vosterly::serve {
namespace {

// A status outside this table gets "Error" as its phrase, while the status line still shows the
// real number.
const char* reason_phrase(int status) {
    switch (status) {
        case 100:
            return "Continue";
        case 200:
            return "OK";
        case 400:
            return "Bad Request";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 408:
            return "Request Timeout";
        case 411:
            return "Length Required";
        case 413:
            return "Payload Too Large";
        case 414:
            return "URI Too Long";
        case 416:
            return "Range Not Satisfiable";
        case 431:
            return "Request Header Fields Too Large";
        case 500:
            return "Internal Server Error";
        case 503:
            return "Service Unavailable";
        default:
            return "Error";
    }
}

}  // namespace

std::string answer_head(int status, std::string_view type, std::size_t length, bool closes) {
    // Content-Length is the length the caller passes and must equal the bytes in the body buffers.
    // For example, 404 with length 9 gives "HTTP/1.1 404 Not Found" and Content-Length: 9.
    return fmt::format("HTTP/1.1 {} {}\r\nContent-Type: {}\r\nContent-Length: {}\r\nConnection: {}\r\n\r\n", status,
                       reason_phrase(status), type, length, closes ? "close" : "keep-alive");
}

OutgoingAnswer envelope_answer(int status, Answer answer, bool closes) {
    // The answer moves into a shared owner first, so the views into its JSON stay valid while
    // out.owners holds it.
    auto shared = std::make_shared<const Answer>(std::move(answer));
    const std::string_view pieces[] = {answer_envelope_head(*shared), shared->json, answer_envelope_tail};
    OutgoingAnswer out;
    std::size_t length = 0;
    for (std::string_view piece : pieces) {
        length += piece.size();
        // An empty piece adds nothing to the length and gets no buffer.
        if (!piece.empty()) out.body.emplace_back(piece.data(), piece.size());
    }
    out.head = answer_head(status, json_type, length, closes);
    out.owners.push_back(std::move(shared));
    out.closes = closes;
    return out;
}

OutgoingAnswer refusal_answer(int status, const std::string& text) {
    return envelope_answer(status, error_answer(text), true);
}

OutgoingAnswer body_answer(int status, std::shared_ptr<const std::string> body, std::string_view type,
                           bool head_only, bool closes) {
    OutgoingAnswer out;
    out.head = answer_head(status, type, body->size(), closes);
    // For HEAD the head still states the full body's length, but no body buffer is sent.
    if (!head_only && !body->empty()) out.body.emplace_back(body->data(), body->size());
    out.owners.push_back(std::move(body));
    out.closes = closes;
    return out;
}

OutgoingAnswer not_found_answer(bool head_only, bool closes) {
    // One string, made once, is shared by every 404.
    static const auto text = std::make_shared<const std::string>("Not Found");
    return body_answer(404, text, "text/plain; charset=utf-8", head_only, closes);
}

}  // namespace vosterly::serve
