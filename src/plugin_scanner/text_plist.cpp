#include "plugin_scanner/text_plist.hpp"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "database/home_folder.hpp"  // is_valid_utf8

namespace vosterly {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// The characters of a string written without quotation marks: ASCII letters and digits and
// these few signs, enough for identifiers, versions and paths ("com.acme.Synth", "2.1.0").
bool is_unquoted(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
           c == '+' || c == '/' || c == ':' || c == '.' || c == '-';
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

void append_utf8(std::string& out, uint32_t code) {
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code >> 6)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (code >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (code >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

// One pass over the text, descending one call per array or dictionary; the nesting limit
// bounds the descent long before it could reach the end of a thread's stack.
class TextReader {
public:
    TextReader(std::string_view text, const PlistLimits& limits) : text_(text), limits_(limits) {}

    PlistNode read() {
        if (text_.starts_with(kByteOrderMark)) at_ = kByteOrderMark.size();
        PlistNode top = value();
        if (!top || !skip_blanks() || at_ != text_.size()) return nullptr;
        return top;
    }

private:
    bool at_end() const { return at_ >= text_.size(); }
    // Whether the next character is `c`, taking it if so.
    bool take(char c) {
        if (at_end() || text_[at_] != c) return false;
        ++at_;
        return true;
    }

    // Skips white space and comments between tokens; false when a block comment is left open.
    bool skip_blanks() {
        while (!at_end()) {
            if (is_blank(text_[at_])) {
                ++at_;
                continue;
            }
            if (text_.substr(at_, 2) == "//") {
                const std::size_t end = text_.find_first_of("\r\n", at_ + 2);
                at_ = end == std::string_view::npos ? text_.size() : end;
            } else if (text_.substr(at_, 2) == "/*") {
                const std::size_t end = text_.find("*/", at_ + 2);
                if (end == std::string_view::npos) return false;
                at_ = end + 2;
            } else {
                return true;
            }
        }
        return true;
    }

    // Counts one value built with `bytes` of text or data; false once past a limit.
    bool count(uint64_t bytes) {
        ++values_;
        bytes_ += bytes;
        return values_ <= limits_.objects && bytes_ <= limits_.bytes;
    }

    PlistNode value() {
        if (!skip_blanks() || at_end()) return nullptr;
        switch (text_[at_]) {
            case '{':
                return dictionary();
            case '(':
                return array();
            case '<':
                return data();
            default: {
                std::optional<std::string> text = string();
                if (!text) return nullptr;
                return PlistNode(plist_new_string(text->c_str()));
            }
        }
    }

    // A dictionary: every entry is a string key, "=", a value and ";", the last one too.
    PlistNode dictionary() {
        ++at_;
        if (++depth_ > limits_.depth || !count(0)) return nullptr;
        PlistNode dict(plist_new_dict());
        while (true) {
            if (!skip_blanks()) return nullptr;
            if (take('}')) break;
            std::optional<std::string> key = string();
            if (!key || !skip_blanks() || !take('=')) return nullptr;
            PlistNode item = value();
            if (!item || !skip_blanks() || !take(';')) return nullptr;
            // A key given twice keeps its last value, as in the XML form.
            plist_dict_set_item(dict.get(), key->c_str(), item.release());
        }
        --depth_;
        return dict;
    }

    // An array: values between commas, with one more comma after the last allowed.
    PlistNode array() {
        ++at_;
        if (++depth_ > limits_.depth || !count(0)) return nullptr;
        PlistNode list(plist_new_array());
        if (!skip_blanks()) return nullptr;
        while (!take(')')) {
            PlistNode item = value();
            if (!item) return nullptr;
            plist_array_append_item(list.get(), item.release());
            if (!skip_blanks()) return nullptr;
            if (take(')')) break;
            if (!take(',') || !skip_blanks()) return nullptr;
        }
        --depth_;
        return list;
    }

    // Data: pairs of hexadecimal digits, with white space between the pairs.
    PlistNode data() {
        ++at_;
        std::string bytes;
        while (true) {
            while (!at_end() && is_blank(text_[at_])) ++at_;
            if (take('>')) break;
            if (at_ + 1 >= text_.size()) return nullptr;
            const int high = hex_digit(text_[at_]);
            const int low = hex_digit(text_[at_ + 1]);
            if (high < 0 || low < 0) return nullptr;
            bytes.push_back(static_cast<char>(high * 16 + low));
            at_ += 2;
        }
        if (!count(bytes.size())) return nullptr;
        return PlistNode(plist_new_data(bytes.data(), bytes.size()));
    }

    // A string in quotation marks (double or single) or, without them, a run of the
    // characters is_unquoted allows.
    std::optional<std::string> string() {
        if (at_end()) return std::nullopt;
        std::optional<std::string> text;
        const char first = text_[at_];
        if (first == '"' || first == '\'') {
            text = quoted();
        } else if (is_unquoted(first)) {
            const std::size_t start = at_;
            while (!at_end() && is_unquoted(text_[at_])) ++at_;
            text.emplace(text_.substr(start, at_ - start));
        }
        if (!text || !count(text->size())) return std::nullopt;
        return text;
    }

    std::optional<std::string> quoted() {
        const char quote = text_[at_++];
        // What ends a plain run: the closing mark, an escape, or a NUL, which libplist's
        // strings cannot hold.
        const char stops[] = {quote, '\\', '\0'};
        std::string out;
        while (true) {
            const std::size_t stop = text_.find_first_of(std::string_view(stops, 3), at_);
            if (stop == std::string_view::npos) return std::nullopt;  // never closed
            out.append(text_.substr(at_, stop - at_));
            at_ = stop + 1;
            const char c = text_[stop];
            if (c == quote) return out;
            if (c == '\0' || !escape(out)) return std::nullopt;
        }
    }

    // The escape after a backslash, added to `out` as UTF-8.
    bool escape(std::string& out) {
        if (at_end()) return false;
        const char c = text_[at_++];
        switch (c) {
            case '"':
            case '\'':
            case '\\':
                out.push_back(c);
                return true;
            case 'a': out.push_back('\a'); return true;
            case 'b': out.push_back('\b'); return true;
            case 'f': out.push_back('\f'); return true;
            case 'n': out.push_back('\n'); return true;
            case 'r': out.push_back('\r'); return true;
            case 't': out.push_back('\t'); return true;
            case 'v': out.push_back('\v'); return true;
            case 'U':
                return unicode_escape(out);
            default:
                break;
        }
        if (c < '0' || c > '7') return false;
        // Up to three octal digits. Past ASCII they name a character of the NeXTSTEP encoding
        // the form once was written in, which no converter here knows: such a list is refused
        // rather than read with the wrong letters.
        unsigned code = static_cast<unsigned>(c - '0');
        for (int digits = 1; digits < 3 && !at_end() && text_[at_] >= '0' && text_[at_] <= '7'; ++digits)
            code = code * 8 + static_cast<unsigned>(text_[at_++] - '0');
        if (code == 0 || code > 0x7F) return false;
        out.push_back(static_cast<char>(code));
        return true;
    }

    // Up to four hexadecimal digits, one UTF-16 unit; a surrogate pair is written as two
    // escapes one after the other.
    std::optional<uint32_t> utf16_unit() {
        uint32_t unit = 0;
        int digits = 0;
        for (; digits < 4 && !at_end() && hex_digit(text_[at_]) >= 0; ++digits)
            unit = unit * 16 + static_cast<uint32_t>(hex_digit(text_[at_++]));
        if (digits == 0) return std::nullopt;
        return unit;
    }

    bool unicode_escape(std::string& out) {
        const auto is_high = [](uint32_t u) { return u >= 0xD800 && u <= 0xDBFF; };
        const auto is_low = [](uint32_t u) { return u >= 0xDC00 && u <= 0xDFFF; };
        std::optional<uint32_t> unit = utf16_unit();
        if (!unit || *unit == 0 || is_low(*unit)) return false;
        uint32_t code = *unit;
        if (is_high(code)) {
            if (text_.substr(at_, 2) != "\\U") return false;
            at_ += 2;
            std::optional<uint32_t> low = utf16_unit();
            if (!low || !is_low(*low)) return false;
            code = 0x10000 + ((code - 0xD800) << 10) + (*low - 0xDC00);
        }
        append_utf8(out, code);
        return true;
    }

    std::string_view text_;
    const PlistLimits& limits_;
    std::size_t at_ = 0;
    std::size_t depth_ = 0;
    uint64_t values_ = 0;
    uint64_t bytes_ = 0;
};

}  // namespace

bool looks_like_text_plist(std::string_view data) {
    if (data.starts_with("bplist00")) return false;
    if (data.starts_with(kByteOrderMark)) data.remove_prefix(kByteOrderMark.size());
    const std::size_t first = data.find_first_not_of(" \t\n\r\f\v");
    if (first == std::string_view::npos) return false;
    const char c = data[first];
    return c == '{' || c == '(' || c == '"' || c == '\'' || c == '/' || is_unquoted(c);
}

PlistNode plist_from_text(std::string_view text, const PlistLimits& limits) {
    // The UTF-8 test counts in 32 bits; no Info.plist comes near that size.
    if (text.size() > static_cast<std::size_t>(std::numeric_limits<int32_t>::max())) return nullptr;
    if (!is_valid_utf8(text)) return nullptr;
    return TextReader(text, limits).read();
}

}  // namespace vosterly
