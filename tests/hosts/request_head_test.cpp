// The framing of request heads before the HTTP library reads them: where a head ends, and which
// heads are refused with which status, whether the bytes arrive at once or one at a time.
#include <gtest/gtest.h>

#include <string>

#include "hosts/serve/request_head.hpp"

namespace vosterly::serve {
namespace {

// Checks how a request head is framed before the HTTP library reads it: where the head ends, and
// which heads are refused with which status. Each case is read twice, once with all its bytes in
// one call and once a byte at a time, and both ways must give the same outcome. The cases sit at
// or just past the limits set here.
constexpr HeadLimits limits{64, 48, 3, 120};

// Holds the result of a read. head_bytes stays 0 unless the read completed, and status stays 0
// unless the head was refused.
struct Outcome {
    RequestHeadReader::Result result;
    std::size_t head_bytes = 0;
    int status = 0;
};

// One read call gets the whole buffer. The status is taken from refusal() whatever the result, so
// the cases expect it to read 0 when nothing was refused.
Outcome read_at_once(const std::string& bytes) {
    RequestHeadReader reader(limits);
    const auto result = reader.read(bytes);
    return {result, result == RequestHeadReader::Result::Complete ? reader.head_bytes() : 0, reader.refusal().status};
}

// The same bytes a byte at a time, stopping at the first answer that is not Incomplete.
Outcome read_trickled(const std::string& bytes) {
    RequestHeadReader reader(limits);
    for (std::size_t n = 1; n <= bytes.size(); ++n) {
        // Each call passes the whole prefix read so far, not just the newest byte, so the reader
        // always sees the buffer from its start.
        const auto result = reader.read(std::string_view(bytes).substr(0, n));
        if (result == RequestHeadReader::Result::Complete) return {result, reader.head_bytes(), 0};
        if (result == RequestHeadReader::Result::Refused) return {result, 0, reader.refusal().status};
    }
    // Every byte was given and no answer came, as a head without its blank line would leave it.
    return {RequestHeadReader::Result::Incomplete, 0, 0};
}

TEST(RequestHead, EndsAtTheFirstBlankLineAndRefusesWhatTheLibraryWouldMisread) {
    using R = RequestHeadReader::Result;
    const std::string line = "GET /a HTTP/1.1\r\n";
    struct Case {
        const char* what;
        std::string bytes;
        Outcome expected;
    };
    // head_bytes counts through the blank line and excludes any body. For example, the request
    // line is 17 bytes, "Host: x\r\n" adds 9 and the blank line adds 2, giving 17 + 11. A request
    // line at its limit is 5 + 48 + 9 + 2 = 64 bytes, and its blank line adds 2 more.
    const Case cases[] = {
        {"a head and a body after it", line + "Host: x\r\n\r\nbody", {R::Complete, line.size() + 11, 0}},
        {"no headers at all", line + "\r\n", {R::Complete, line.size() + 2, 0}},
        {"a head not yet ended", line + "Host: x\r\n", {R::Incomplete, 0, 0}},
        {"a header line without a colon", line + "Host x\r\n\r\n", {R::Refused, 0, 400}},
        {"a header line ended by a line feed alone", line + "Host: x\n\r\n", {R::Refused, 0, 400}},
        {"a request line ended by a line feed alone", "GET /a HTTP/1.1\nHost: x\r\n\r\n", {R::Refused, 0, 400}},
        {"a blank line before the request line", "\r\n" + line + "\r\n", {R::Refused, 0, 400}},
        {"a request line over its limit, not yet ended", "GET /" + std::string(70, 'a'), {R::Refused, 0, 414}},
        {"a request line at its limit", "GET /" + std::string(48, 'a') + " HTTP/1.1\r\n\r\n",
         {R::Complete, 64 + 2, 0}},
        {"a header line over its limit", line + "X: " + std::string(50, 'a'), {R::Refused, 0, 431}},
        {"one header too many", line + "A: 1\r\nB: 2\r\nC: 3\r\nD: 4\r\n\r\n", {R::Refused, 0, 431}},
        {"a range of the answer", line + "Range: bytes=0-9\r\n\r\n", {R::Refused, 0, 416}},
        {"a range named in capitals with a space", line + "RANGE : bytes=0-9\r\n\r\n", {R::Refused, 0, 416}},
        {"a field whose name ends in range", line + "X-Range: 1\r\n\r\n", {R::Complete, line.size() + 14, 0}},
        {"as many headers as allowed", line + "A: 1\r\nB: 2\r\nC: 3\r\n\r\n", {R::Complete, line.size() + 20, 0}},
        {"a head over its limit in short lines",
         line + "A: " + std::string(40, 'a') + "\r\nB: " + std::string(40, 'b') + "\r\nC: " + std::string(40, 'c') +
             "\r\n",
         {R::Refused, 0, 431}},
    };
    for (const Case& c : cases) {
        // Both ways of feeding the bytes are checked against the same expected outcome, so framing
        // cannot depend on how the bytes arrive.
        for (const auto& [how, outcome] : {std::pair{"at once", read_at_once(c.bytes)},
                                           std::pair{"a byte at a time", read_trickled(c.bytes)}}) {
            EXPECT_EQ(outcome.result, c.expected.result) << c.what << ", " << how;
            EXPECT_EQ(outcome.head_bytes, c.expected.head_bytes) << c.what << ", " << how;
            EXPECT_EQ(outcome.status, c.expected.status) << c.what << ", " << how;
        }
    }
}

}  // namespace
}  // namespace vosterly::serve
