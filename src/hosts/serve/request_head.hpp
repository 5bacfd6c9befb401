#pragma once
// Where a request's head ends in the bytes a connection has sent, and whether it is a head the
// loopback host reads at all. The HTTP library that parses it afterwards skips what it cannot
// read (a line without its carriage return, a header line without a colon) and reads lines of
// any length, so the head is framed here first, strictly: every line ends with CR LF, every
// header line names its field before a colon, and the request line, each header line, the
// number of headers and the whole head stay within their limits, and no header asks for a range
// of the answer. What the library then parses is exactly what was checked here.
#include <cstddef>
#include <string>
#include <string_view>

namespace vosterly::serve {

struct HeadLimits {
    std::size_t most_request_line_bytes;  // its CR LF included
    std::size_t most_header_line_bytes;   // its CR LF included
    std::size_t most_headers;
    std::size_t most_head_bytes;  // the request line and the headers together
};

struct HeadRefusal {
    int status = 0;
    std::string text;  // what the answer says was wrong
};

// Reads a connection's bytes as they arrive. Each call looks only at what is new, so a head
// trickled in a byte at a time costs no more than one sent at once.
class RequestHeadReader {
public:
    explicit RequestHeadReader(HeadLimits limits) : limits_(limits) {}

    enum class Result { Incomplete, Complete, Refused };

    // `received` is every byte of the connection since the head began (what came before stays
    // the same from call to call). Complete: the head is its first head_bytes() bytes.
    Result read(std::string_view received);

    std::size_t head_bytes() const { return head_bytes_; }
    const HeadRefusal& refusal() const { return refusal_; }

private:
    Result refuse(int status, std::string text);

    HeadLimits limits_;
    std::size_t line_start_ = 0;  // where the line now being read begins
    std::size_t searched_ = 0;    // the line's bytes up to here hold no line feed
    std::size_t headers_ = 0;
    std::size_t head_bytes_ = 0;
    HeadRefusal refusal_;
};

}  // namespace vosterly::serve
