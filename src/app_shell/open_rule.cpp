#include "app_shell/open_rule.hpp"

#include <array>

namespace vosterly {
namespace {

bool is_word_character(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

// The rule "^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+": a scheme, a word character, then at
// least one more character that is not a line break. Only the first two characters after the
// scheme decide it, so it is checked by hand: a regular expression engine would recurse once
// per character of the address, and the page chooses how long that is.
bool address_may_be_opened(std::string_view address) {
    static constexpr std::array<std::string_view, 4> schemes = {"mailto:", "tel:", "http://", "https://"};
    for (std::string_view scheme : schemes) {
        if (!address.starts_with(scheme) || address.size() < scheme.size() + 2) continue;
        const char first = address[scheme.size()];
        const char next = address[scheme.size() + 1];
        if (is_word_character(first) && next != '\n' && next != '\r') return true;
    }
    return false;
}

std::expected<void, std::string> check_address_to_open(std::string_view address) {
    if (address_may_be_opened(address)) return {};
    return std::unexpected(std::string("shell.open refused the address: only mailto:, tel:, "
                                       "http:// and https:// addresses may be opened"));
}

std::expected<std::string, std::string> shell_open_address(const Json& args) {
    auto path = args.find("path");
    if (path == args.end() || !path->is_string())
        return std::unexpected(std::string("invalid args `path` for command `shell.open`: "
                                           "expected an address text"));
    std::string address = path->get<std::string>();
    if (auto admitted = check_address_to_open(address); !admitted) return std::unexpected(admitted.error());
    return address;
}

}  // namespace vosterly
