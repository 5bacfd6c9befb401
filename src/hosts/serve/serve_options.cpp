/*
 * Reads the arguments in order, each as --port N or --port=N; a later port replaces an earlier
 * one, and anything else is refused with a line saying why.
 */
#include "hosts/serve/serve_options.hpp"

#include <charconv>

namespace vosterly::serve {

std::expected<ServeOptions, std::string> parse_serve_options(const std::vector<std::string>& args) {
    ServeOptions options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string value;
        if (args[i] == "--port") {
            if (i + 1 >= args.size()) return std::unexpected(std::string("--port needs a port number"));
            value = args[++i];
        } else if (args[i].rfind("--port=", 0) == 0) {
            value = args[i].substr(7);
        } else {
            return std::unexpected("unknown argument " + args[i]);
        }
        int port = -1;
        // The whole value must parse: "80x" stops before x and is refused, "-1" parses but fails
        // the range, and an empty value is an error.
        auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), port);
        if (error != std::errc() || end != value.data() + value.size() || port < 0 || port > 65535)
            return std::unexpected("--port needs a port number from 0 to 65535, not " + value);
        options.port = port;
    }
    return options;
}

}  // namespace vosterly::serve
