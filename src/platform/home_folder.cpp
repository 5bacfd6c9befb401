/*
 * Reads HOME anew on each call, accepting it only as valid UTF-8, and puts it in place of a
 * leading "~".
 */
#include "platform/home_folder.hpp"

#include "text/utf8.hpp"

#include <cstdlib>

namespace vosterly {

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
    if (folder.size() < 2 || !folder.starts_with("~/")) return folder;
    auto home = home_folder();
    if (!home) return std::unexpected("Failed to get home directory: " + home.error());
    // substr(1) keeps the slash: "~/Music" with HOME "/home/u" gives "/home/u/Music".
    return *home + folder.substr(1);
}

std::string home_text() { return home_folder().value_or(std::string()); }

std::string expand_home(const std::string& folder) {
    // There is no error path here: an unusable HOME reads as empty, so "~/Music" gives "/Music".
    if (folder.size() >= 2 && folder.starts_with("~/")) return home_text() + folder.substr(1);
    return folder;
}

}  // namespace vosterly
