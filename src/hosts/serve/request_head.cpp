#include "hosts/serve/request_head.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <cctype>

namespace vosterly::serve {
namespace {

// The HTTP library honours a Range header by the numbers the client gives, past the end of the
// body included, so a range would read memory beyond an answer. The host answers every request
// whole and refuses a head asking for part of one, whatever the spelling of the field's name.
bool names_range(std::string_view header_line) {
    std::string_view name = header_line.substr(0, header_line.find(':'));
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
    constexpr std::string_view range = "range";
    return name.size() == range.size() && std::equal(name.begin(), name.end(), range.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) == b;
           });
}

}  // namespace

RequestHeadReader::Result RequestHeadReader::refuse(int status, std::string text) {
    refusal_ = HeadRefusal{status, std::move(text)};
    return Result::Refused;
}

RequestHeadReader::Result RequestHeadReader::read(std::string_view received) {
    for (;;) {
        const bool request_line = line_start_ == 0;
        const std::size_t most_line = request_line ? limits_.most_request_line_bytes : limits_.most_header_line_bytes;
        const std::size_t line_feed = received.find('\n', searched_);
        const std::size_t line_end = line_feed == std::string_view::npos ? received.size() : line_feed + 1;
        // A line past its limit is refused as soon as that is known, complete or not: a client
        // sending one endless line is told so instead of waiting for its deadline.
        if (line_end - line_start_ > most_line) {
            if (request_line) {
                return refuse(414, fmt::format("a request line may hold at most {} KiB", most_line / 1024));
            }
            return refuse(431, fmt::format("a header line may hold at most {} KiB", most_line / 1024));
        }
        if (line_end > limits_.most_head_bytes) {
            return refuse(431, fmt::format("a request's line and headers may hold at most {} KiB",
                                           limits_.most_head_bytes / 1024));
        }
        if (line_feed == std::string_view::npos) {
            searched_ = received.size();
            return Result::Incomplete;
        }
        const std::string_view line = received.substr(line_start_, line_feed - line_start_);
        if (line.empty() || line.back() != '\r') {
            return refuse(400, "every line of a request's head must end with CR LF");
        }
        const std::string_view content = line.substr(0, line.size() - 1);
        line_start_ = searched_ = line_end;
        if (request_line) {
            if (content.empty()) return refuse(400, "a request must begin with its request line");
            continue;
        }
        if (content.empty()) {
            head_bytes_ = line_end;
            return Result::Complete;
        }
        if (++headers_ > limits_.most_headers) {
            return refuse(431, fmt::format("a request may carry at most {} headers", limits_.most_headers));
        }
        if (content.find(':') == std::string_view::npos) {
            return refuse(400, "every header line must name its field before a colon");
        }
        if (names_range(content)) return refuse(416, "the host answers every request whole, never a range of it");
    }
}

}  // namespace vosterly::serve
