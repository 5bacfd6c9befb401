/*
 * Reads HOME, refusing it unless its bytes are well-formed UTF-8, and uses it to expand a leading
 * "~/" in folder texts.
 */
#include "database/home_folder.hpp"

#include <unicode/utf8.h>

#include <cstdlib>

namespace vosterly {

bool is_valid_utf8(std::string_view bytes) {
    const auto* s = reinterpret_cast<const uint8_t*>(bytes.data());
    const int32_t length = static_cast<int32_t>(bytes.size());
    int32_t i = 0;
    while (i < length) {
        UChar32 c;
        // U8_NEXT moves i past one code point and sets c negative on an ill-formed sequence, so
        // the first bad sequence ends the check.
        U8_NEXT(s, i, length, c);
        if (c < 0) return false;
    }
    return true;
}

std::expected<std::string, std::string> home_folder() {
    const char* value = std::getenv("HOME");
    if (value == nullptr) return std::unexpected(std::string("environment variable not found"));
    std::string text(value);
    if (!is_valid_utf8(text)) {
        return std::unexpected(std::string("environment variable was not valid unicode"));
    }
    return text;
}

std::expected<std::string, std::string> home_expanded(const std::string& folder) {
    // Texts such as "~" or "~user/x" come back unchanged, and HOME is read only when a text needs
    // expanding.
    if (folder.size() < 2 || !folder.starts_with("~/")) return folder;
    auto home = home_folder();
    if (!home) return std::unexpected("Failed to get home directory: " + home.error());
    // substr(1) keeps the slash: with HOME "/home/a", "~/x" becomes "/home/a/x".
    return *home + folder.substr(1);
}

}  // namespace vosterly
