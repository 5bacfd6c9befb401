#pragma once
// Writing JSON text piece by piece, for the answers that hold thousands of records: building a
// JSON value of each record first and writing it afterwards costs more than the rest of the
// answer. The pieces are written exactly as to_compact_json writes them.
#include <cstdint>
#include <fmt/format.h>
#include <optional>
#include <string>
#include <string_view>

#include "text/json.hpp"

namespace vosterly {

// `text` as a JSON string. Printable ASCII without a quotation mark or a backslash is copied
// as it stands; anything else (escapes, non-ASCII, invalid UTF-8) goes through the JSON
// library's own writer, so every text comes out as the library writes it.
inline void append_json_string(std::string& out, std::string_view text) {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte > 0x7f || c == '"' || c == '\\') {
            out += to_compact_json(Json(std::string(text)));
            return;
        }
    }
    out.reserve(out.size() + text.size() + 2);
    out += '"';
    out += text;
    out += '"';
}

// An absent text as null.
inline void append_json_optional(std::string& out, const std::optional<std::string>& text) {
    if (text) {
        append_json_string(out, *text);
    } else {
        out += "null";
    }
}

inline void append_json_number(std::string& out, uint64_t value) { fmt::format_to(std::back_inserter(out), "{}", value); }

inline void append_json_bool(std::string& out, bool value) { out += value ? "true" : "false"; }

// `"key":`, for keys that are plain ASCII names.
inline void append_json_key(std::string& out, std::string_view key) {
    out += '"';
    out += key;
    out += "\":";
}

}  // namespace vosterly
