/*
 * Turns raw path bytes into displayable text and cuts paths into components without touching the
 * file system. path_to_text and append_debug_escaped both walk the bytes with ICU's U8_NEXT, which
 * steps over one code point or one ill-formed subsequence and reports the latter as a negative
 * value. The first replaces each ill-formed part with U+FFFD; the second escapes it byte by byte.
 * The component functions split on '/' only and return views into the caller's text, so that text
 * must outlive the result.
 */
#include "text/path_text.hpp"

#include "text/utf8.hpp"

#include <unicode/utf8.h>

#include <fmt/format.h>

namespace vosterly {

std::string path_to_text(std::string_view bytes) {
    // Valid input is copied unchanged, so the loop below only runs for paths that need at least
    // one replacement.
    if (is_valid_utf8(bytes)) return std::string(bytes);
    std::string text;
    text.reserve(bytes.size() + 8);
    const auto* s = reinterpret_cast<const uint8_t*>(bytes.data());
    const int32_t length = static_cast<int32_t>(bytes.size());
    int32_t i = 0;
    while (i < length) {
        const int32_t start = i;
        UChar32 c;
        U8_NEXT(s, i, length, c);  // an ill-formed sequence is consumed as its maximal subpart
        if (c < 0) {
            // One U+FFFD per ill-formed subsequence. Two separate bad bytes between a and b give
            // a, two replacement characters, then b.
            text += "\xEF\xBF\xBD";
        } else {
            // A valid code point is copied as its original bytes, i - start of them, rather than
            // re-encoded.
            text.append(bytes.data() + start, static_cast<std::size_t>(i - start));
        }
    }
    return text;
}

void append_debug_quoted(std::string& out, std::string_view bytes) {
    out.push_back('"');
    append_debug_escaped(out, bytes);
    out.push_back('"');
}

void append_debug_escaped(std::string& out, std::string_view bytes) {
    const auto* s = reinterpret_cast<const uint8_t*>(bytes.data());
    const int32_t length = static_cast<int32_t>(bytes.size());
    int32_t i = 0;
    while (i < length) {
        // Printable ASCII other than the quote and the backslash stands as it is: a walk writes
        // hundreds of thousands of paths, nearly all of them nothing else.
        int32_t run = i;
        while (run < length && s[run] >= 0x20 && s[run] < 0x7F && s[run] != '"' && s[run] != '\\') ++run;
        if (run > i) {
            out.append(bytes.data() + i, static_cast<std::size_t>(run - i));
            i = run;
            continue;
        }
        const int32_t start = i;
        UChar32 c;
        U8_NEXT(s, i, length, c);
        if (c < 0) {
            // Each byte of the ill-formed part is written separately as two upper-case hex digits,
            // so a lone 0xFF becomes \xFF.
            for (int32_t b = start; b < i; ++b) fmt::format_to(std::back_inserter(out), "\\x{:02X}", s[b]);
            continue;
        }
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\0': out += "\\0"; break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    fmt::format_to(std::back_inserter(out), "\\u{{{:x}}}", static_cast<uint32_t>(c));
                } else {
                    out.append(bytes.data() + start, static_cast<std::size_t>(i - start));
                }
        }
    }
}

std::string debug_quoted(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() + 2);
    append_debug_quoted(out, bytes);
    return out;
}

std::optional<std::string_view> file_name(std::string_view path) {
    // Trailing separators and "." components do not name anything.
    while (true) {
        while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
        // This loops because removing "/." can expose more to strip. For "/a/b/./", the trailing
        // "/" goes first, then "/.", leaving "/a/b".
        if (path.size() >= 2 && path.ends_with("/.")) {
            path.remove_suffix(2);
            continue;
        }
        break;
    }
    // "./" reduces to "." here, and like "/" it names nothing.
    if (path.empty() || path == "/" || path == ".") return std::nullopt;
    const std::size_t slash = path.rfind('/');
    std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
    // A path without a slash is its own last component; a last component of ".." names no file.
    if (last.empty() || last == "..") return std::nullopt;
    return last;
}

std::optional<std::string_view> file_stem(std::string_view path) {
    auto name = file_name(path);
    if (!name) return std::nullopt;
    const std::size_t dot = name->rfind('.');
    // A dot at index 0 marks a hidden name, not an extension, so ".bashrc" is its own stem.
    if (dot == std::string_view::npos || dot == 0) return name;
    return name->substr(0, dot);
}

std::optional<std::string_view> file_extension(std::string_view path) {
    auto name = file_name(path);
    if (!name) return std::nullopt;
    const std::size_t dot = name->rfind('.');
    // ".bashrc" has no extension, while "a.tar.gz" gives "gz".
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    return name->substr(dot + 1);
}

std::optional<std::string_view> parent_path(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    if (path.empty() || path == "/") return std::nullopt;
    const std::size_t slash = path.rfind('/');
    // A single relative component has an empty parent rather than none: "c" gives "".
    if (slash == std::string_view::npos) return std::string_view{};
    std::string_view parent = path.substr(0, slash);
    while (parent.size() > 1 && parent.back() == '/') parent.remove_suffix(1);
    // The parent is empty only when the last slash was the first byte, as in "/a", whose parent is
    // "/".
    if (parent.empty()) return std::string_view{"/"};
    return parent;
}

}  // namespace vosterly
