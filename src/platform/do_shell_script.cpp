/*
 * Checks that a script is exactly the administrator sentence, then undoes the two escapes of its
 * string literal, reporting the offset of the first fault.
 */
#include "platform/do_shell_script.hpp"

namespace vosterly {

std::expected<std::string, std::string> parse_do_shell_script(std::string_view script) {
    constexpr std::string_view kOpening = "do shell script \"";
    constexpr std::string_view kClosing = "\" with administrator privileges";
    // The length test rejects a text in which the opening and the closing share one quote
    // character; there the substr length below would wrap around.
    if (script.size() < kOpening.size() + kClosing.size() || !script.starts_with(kOpening) ||
        !script.ends_with(kClosing)) {
        return std::unexpected(std::string("not a do shell script sentence with administrator privileges"));
    }
    const std::string_view literal = script.substr(kOpening.size(), script.size() - kOpening.size() - kClosing.size());
    std::string text;
    text.reserve(literal.size());
    for (std::size_t i = 0; i < literal.size(); ++i) {
        const char c = literal[i];
        if (c == '"') {
            return std::unexpected("unescaped double quote at offset " + std::to_string(i) + " of the string");
        }
        if (c != '\\') {
            text.push_back(c);
            continue;
        }
        if (i + 1 >= literal.size() || (literal[i + 1] != '\\' && literal[i + 1] != '"')) {
            return std::unexpected("stray backslash at offset " + std::to_string(i) + " of the string");
        }
        // The escaped character is kept and the backslash dropped: `echo \"hi\"` becomes `echo
        // "hi"`, and `a\\b` becomes `a\b`.
        text.push_back(literal[++i]);
    }
    return text;
}

}  // namespace vosterly
