#pragma once
// A small HTTP/1.1 client for the tests and benchmarks of the loopback host: one request per
// connection, answered whole (or, for an event stream, piece by piece as it arrives), with read
// and write timeouts so that a host that never answers fails a test instead of hanging it.
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vosterly::test {

// Request headers in the order given; a name may come twice.
using Headers = std::multimap<std::string, std::string>;

struct HttpResponse {
    int status = 0;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;

    // The first header of that name (any case), or "".
    std::string get_header_value(std::string_view name) const;
    bool has_header(std::string_view name) const;
};

// Nothing when the request could not be sent or no whole answer came in time.
using HttpResult = std::optional<HttpResponse>;

class HttpClient {
public:
    HttpClient(std::string host, int port);

    void set_read_timeout(std::chrono::seconds timeout) { read_timeout_ = timeout; }
    void set_write_timeout(std::chrono::seconds timeout) { write_timeout_ = timeout; }

    HttpResult get(const std::string& path, const Headers& headers = {});
    HttpResult post(const std::string& path, const Headers& headers, const std::string& body,
                    const std::string& content_type);

    // A GET whose body goes to `receiver` as it arrives, until it returns false or the body
    // ends; the response holds the status and headers.
    HttpResult get(const std::string& path, const std::function<bool(const char*, std::size_t)>& receiver);

private:
    HttpResult send(const std::string& method, const std::string& path, const Headers& headers,
                    const std::string* body, const std::string& content_type,
                    const std::function<bool(const char*, std::size_t)>* receiver);

    std::string host_;
    int port_;
    std::chrono::seconds read_timeout_{30};
    std::chrono::seconds write_timeout_{30};
};

}  // namespace vosterly::test
