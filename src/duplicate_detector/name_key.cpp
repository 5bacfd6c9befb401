#include "duplicate_detector/name_key.hpp"

#include <unicode/utf8.h>

#include "text/unicode_text.hpp"

namespace vosterly {

std::string duplicate_name_key(std::string_view name) {
    const std::string lowered = unicode_lower(name);
    const auto* bytes = reinterpret_cast<const uint8_t*>(lowered.data());
    const auto length = static_cast<int32_t>(lowered.size());
    std::string key;
    key.reserve(lowered.size());
    bool space_pending = false;
    for (int32_t i = 0; i < length;) {
        const int32_t start = i;
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        if (c == ' ') {
            space_pending = !key.empty();  // runs of spaces become one, none at the start
            continue;
        }
        // Tabs and other white space are dropped with everything else that is no letter,
        // digit or hyphen, so "Echo\tVerb" is "echoverb".
        if (c != '-' && (c < 0 || !is_letter_or_digit(c))) continue;
        if (space_pending) key.push_back(' ');
        space_pending = false;
        key.append(lowered, static_cast<std::size_t>(start), static_cast<std::size_t>(i - start));
    }
    return key;
}

}  // namespace vosterly
