#include "hosts/serve/answer_writing.hpp"

#include <algorithm>
#include <array>
#include <memory>
#include <string_view>

#include <fmt/core.h>

#include "app_shell/shell.hpp"

namespace vosterly::serve {
namespace {

// A large answer goes out as its envelope's head, its own text and the tail, read where they
// lie, since copying a whole list into an envelope costs more than writing it.
void send_answer_pieces(httplib::Response& res, Answer answer) {
    auto shared = std::make_shared<const Answer>(std::move(answer));
    const std::array<std::string_view, 3> pieces = {answer_envelope_head(*shared), shared->json,
                                                    answer_envelope_tail};
    std::size_t total = 0;
    for (std::string_view piece : pieces) total += piece.size();
    res.set_content_provider(total, json_type,
                             [shared, pieces](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                 for (std::string_view piece : pieces) {
                                     if (length == 0) break;
                                     if (offset >= piece.size()) {
                                         offset -= piece.size();
                                         continue;
                                     }
                                     const std::size_t n = std::min(length, piece.size() - offset);
                                     if (!sink.write(piece.data() + offset, n)) return false;
                                     offset = 0;
                                     length -= n;
                                 }
                                 // Asked for bytes past the answer: nothing more can be written,
                                 // and the connection ends rather than being asked again.
                                 return length == 0;
                             });
}

const char* reason_phrase(int status) {
    switch (status) {
        case 400:
            return "Bad Request";
        case 408:
            return "Request Timeout";
        case 414:
            return "URI Too Long";
        case 416:
            return "Range Not Satisfiable";
        case 431:
            return "Request Header Fields Too Large";
        default:
            return "Error";
    }
}

}  // namespace

// httplib compresses a plain body on the fly for every client that accepts it, with brotli at
// its slowest setting when the browser offers it, which costs seconds on a long list and time
// on every small answer. Nothing over the loopback address gains from that, so a body goes
// out as a stream of known length, which httplib sends as it is. Only while the host is ending
// does a body stay plain, since httplib stops writing streams then: that is the answer to the
// call that ended it, which is short.
void send_uncompressed(httplib::Response& res, std::string body, const std::string& type) {
    auto shared = std::make_shared<const std::string>(std::move(body));
    res.set_content_provider(shared->size(), type,
                             [shared](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                 // Never a byte past the body, whatever the library asks for.
                                 if (offset > shared->size() || length > shared->size() - offset) return false;
                                 return sink.write(shared->data() + offset, length);
                             });
}

void answer_http(httplib::Response& res, int status, Answer answer, bool ending) {
    res.status = status;
    // Refusals are short, and the error handler expects them as a body of their own.
    if (status == 200 && !ending) {
        send_answer_pieces(res, std::move(answer));
    } else {
        res.set_content(answer_envelope(answer), json_type);
    }
}

void answer_not_found(httplib::Response& res) {
    res.status = 404;
    res.set_content("Not Found", "text/plain; charset=utf-8");
}

std::string refusal_answer(int status, const std::string& text) {
    const std::string body = answer_envelope(error_answer(text));
    return fmt::format("HTTP/1.1 {} {}\r\nContent-Type: {}\r\nContent-Length: {}\r\nConnection: close\r\n\r\n{}",
                       status, reason_phrase(status), json_type, body.size(), body);
}

}  // namespace vosterly::serve
