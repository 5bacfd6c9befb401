/*
 * Checks UTF-8 by walking the bytes with ICU's U8_NEXT and returning false at the first ill-formed
 * sequence; empty input counts as valid.
 */
#include "text/utf8.hpp"

#include <unicode/utf8.h>

#include <cstdint>

namespace vosterly {

bool is_valid_utf8(std::string_view bytes) {
    const auto* s = reinterpret_cast<const uint8_t*>(bytes.data());
    const int32_t length = static_cast<int32_t>(bytes.size());
    int32_t i = 0;
    while (i < length) {
        UChar32 c;
        U8_NEXT(s, i, length, c);
        if (c < 0) return false;
    }
    return true;
}

}  // namespace vosterly
