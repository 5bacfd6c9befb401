/*
 * Builds the comparison texts: normalize_ilok_name lower-cases a name and turns its separators
 * into single underscores, strip_version_suffixes then deletes version markers from that result,
 * and ilok_company_key drops separators from a company name entirely.
 */
#include "reports/ilok_names.hpp"

#include <algorithm>

#include "text/unicode_text.hpp"

namespace vosterly {
namespace {

// Every occurrence of `pattern` replaced by nothing, in one left-to-right pass.
void remove_all(std::string& text, std::string_view pattern) {
    std::string out;
    std::size_t from = 0;
    // Each search starts just past the previous match, so text that closes up after a removal is
    // not searched again: removing "v1" from "vv11" leaves "v1".
    for (std::size_t at; (at = text.find(pattern, from)) != std::string::npos; from = at + pattern.size()) {
        out.append(text, from, at - from);
    }
    // With no match the text is left exactly as it was.
    if (from == 0) return;
    out.append(text, from, std::string::npos);
    text = std::move(out);
}

std::string_view trim_underscores(std::string_view text) {
    const std::size_t first = text.find_first_not_of('_');
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of('_') - first + 1);
}

}  // namespace

std::string normalize_ilok_name(std::string_view text) {
    std::string name = unicode_lower(text);
    for (char& c : name) {
        switch (c) {
            case ' ': case '-': case '.': case '_': case '(': case ')': case '[': case ']': c = '_'; break;
            default: break;
        }
    }
    // "__" to "_" in a single pass: three in a row leave two.
    std::string collapsed;
    collapsed.reserve(name.size());
    for (std::size_t i = 0; i < name.size(); ++i) {
        collapsed.push_back(name[i]);
        if (name[i] == '_' && i + 1 < name.size() && name[i + 1] == '_') ++i;
    }
    // A leading or trailing separator leaves an underscore at an end, which goes here: "(Mono)"
    // becomes "_mono_" and then "mono".
    return std::string(trim_underscores(collapsed));
}

std::string strip_version_suffixes(std::string_view normalized) {
    std::string name(normalized);
    for (std::string_view marker : {"_v5", "_v4", "_v3", "_v2", "_v1", "v5", "v4", "v3", "v2", "v1", "_v5"}) {
        remove_all(name, marker);
    }
    // A removal can leave an underscore at an end: "v2_synth" loses "v2", becomes "_synth" and is
    // trimmed to "synth".
    return std::string(trim_underscores(name));
}

std::string ilok_company_key(std::string_view text) {
    std::string key = unicode_lower(text);
    // Only these four single-byte separators are deleted, so "Acme-Audio Ltd." gives
    // "acmeaudioltd".
    std::erase_if(key, [](char c) { return c == ' ' || c == '-' || c == '.' || c == '_'; });
    return key;
}

}  // namespace vosterly
