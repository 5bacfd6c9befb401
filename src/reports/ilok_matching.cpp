#include "reports/ilok_matching.hpp"

#include <fmt/format.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <unordered_set>

#include "platform/diagnostics.hpp"
#include "reports/unicode_text.hpp"

namespace vosterly {
namespace {

// The name in the three forms a comparison needs.
struct NameForms {
    std::string normalized;
    std::u32string points;  // the normalised name's code points, for the similarity
    std::string stripped;
};

std::u32string code_points(std::string_view text) {
    std::u32string points;
    points.reserve(text.size());
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    for (int32_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        points.push_back(c < 0 ? U'\uFFFD' : static_cast<char32_t>(c));
    }
    return points;
}

NameForms name_forms(std::string_view name) {
    NameForms forms;
    forms.normalized = normalize_ilok_name(name);
    forms.points = code_points(forms.normalized);
    forms.stripped = strip_version_suffixes(forms.normalized);
    return forms;
}

// Every occurrence of `pattern` replaced by nothing, in one left-to-right pass.
void remove_all(std::string& text, std::string_view pattern) {
    std::string out;
    std::size_t from = 0;
    for (std::size_t at; (at = text.find(pattern, from)) != std::string::npos; from = at + pattern.size()) {
        out.append(text, from, at - from);
    }
    if (from == 0) return;
    out.append(text, from, std::string::npos);
    text = std::move(out);
}

std::string_view trim_underscores(std::string_view text) {
    const std::size_t first = text.find_first_not_of('_');
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of('_') - first + 1);
}

bool contains_either(std::string_view a, std::string_view b) {
    if (a.size() >= b.size()) return a.find(b) != std::string_view::npos;
    return b.find(a) != std::string_view::npos;
}

double jaro_winkler_points(std::u32string_view a, std::u32string_view b) {
    const std::size_t a_len = a.size();
    const std::size_t b_len = b.size();
    if (a_len == 0 && b_len == 0) return 1.0;
    if (a_len == 0 || b_len == 0) return 0.0;
    const std::size_t half = std::max(a_len, b_len) / 2;
    const std::size_t range = half > 0 ? half - 1 : 0;

    // Names are short; the flags live on the stack unless one is not.
    std::array<bool, 256> small{};
    std::vector<bool> large;
    const bool on_stack = a_len + b_len <= small.size();
    if (!on_stack) large.assign(a_len + b_len, false);
    auto a_flag = [&](std::size_t i) -> auto { return on_stack ? small[i] : static_cast<bool>(large[i]); };
    auto b_flag = [&](std::size_t j) -> auto { return on_stack ? small[a_len + j] : static_cast<bool>(large[a_len + j]); };
    auto set_flags = [&](std::size_t i, std::size_t j) {
        if (on_stack) {
            small[i] = small[a_len + j] = true;
        } else {
            large[i] = large[a_len + j] = true;
        }
    };

    std::size_t matches = 0;
    for (std::size_t i = 0; i < a_len; ++i) {
        const std::size_t low = i > range ? i - range : 0;
        if (low >= b_len) break;  // every later window starts past the end of b
        const std::size_t high = std::min(b_len, i + range + 1);
        for (std::size_t j = low; j < high; ++j) {
            if (!b_flag(j) && a[i] == b[j]) {
                set_flags(i, j);
                ++matches;
                break;
            }
        }
        if (matches == b_len) break;  // nothing of b is left to match
    }
    if (matches == 0) return 0.0;

    std::size_t transpositions = 0;
    std::size_t j = 0;
    for (std::size_t i = 0; i < a_len; ++i) {
        if (!a_flag(i)) continue;
        while (!b_flag(j)) ++j;
        if (a[i] != b[j]) ++transpositions;
        ++j;
    }
    transpositions /= 2;

    const double m = static_cast<double>(matches);
    const double jaro = (m / static_cast<double>(a_len) + m / static_cast<double>(b_len) +
                         static_cast<double>(matches - transpositions) / m) /
                        3.0;
    if (!(jaro > 0.7)) return jaro;
    std::size_t prefix = 0;
    while (prefix < 4 && prefix < a_len && prefix < b_len && a[prefix] == b[prefix]) ++prefix;
    return jaro + 0.1 * static_cast<double>(prefix) * (1.0 - jaro);
}

// The name part of the score where neither normalised name equals or contains the other.
float similarity_part(double similarity) { return similarity > 0.4 ? 0.3f * static_cast<float>(similarity) : 0.0f; }

float stripped_bonus(const NameForms& a, const NameForms& b) {
    if (a.stripped == b.stripped && a.stripped.size() >= 4) return 0.5f;
    if (contains_either(a.stripped, b.stripped)) return 0.35f;
    return 0.0f;
}

float name_part(const NameForms& license, const NameForms& row) {
    if (license.normalized == row.normalized) return 0.6f;
    if (contains_either(license.normalized, row.normalized)) return 0.4f;
    return similarity_part(jaro_winkler_points(license.points, row.points)) + stripped_bonus(license, row);
}

IlokMatcher::CompanyPart company_part(std::string_view publisher, std::string_view publisher_key,
                                      bool maker_named, std::string_view maker_key) {
    IlokMatcher::CompanyPart part;
    part.both_named = !publisher.empty() && maker_named;
    if (!part.both_named) return part;
    if (publisher_key == maker_key) {
        part.bonus = 0.4f;
    } else if (contains_either(publisher_key, maker_key)) {
        part.bonus = 0.2f;
    }
    return part;
}

float final_score(float name, IlokMatcher::CompanyPart company) {
    if (!company.both_named) return name / 1.0f;
    return (name + company.bonus) / 2.0f;
}

// The largest name part any row can reach: a similarity of 1 and equal stripped names.
constexpr float kHighestNamePart = 0.3f * 1.0f + 0.5f;

// An upper bound of the similarity from the lengths alone: at most as many matches as the
// shorter name has characters and no transpositions, with the largest prefix boost the two
// names' real common prefix allows. Above the exact figure by more than any rounding.
double similarity_bound(std::u32string_view a, std::u32string_view b) {
    if (a.empty() || b.empty()) return a.size() == b.size() ? 1.0 : 0.0;
    const double m = static_cast<double>(std::min(a.size(), b.size()));
    double bound = (m / static_cast<double>(a.size()) + m / static_cast<double>(b.size()) + 1.0) / 3.0;
    if (bound > 0.7) {
        std::size_t prefix = 0;
        while (prefix < 4 && prefix < a.size() && prefix < b.size() && a[prefix] == b[prefix]) ++prefix;
        bound += 0.1 * static_cast<double>(prefix) * (1.0 - bound);
    }
    return bound + 1e-9;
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
    return std::string(trim_underscores(collapsed));
}

std::string strip_version_suffixes(std::string_view normalized) {
    std::string name(normalized);
    for (std::string_view marker : {"_v5", "_v4", "_v3", "_v2", "_v1", "v5", "v4", "v3", "v2", "v1", "_v5"}) {
        remove_all(name, marker);
    }
    return std::string(trim_underscores(name));
}

std::string ilok_company_key(std::string_view text) {
    std::string key = unicode_lower(text);
    std::erase_if(key, [](char c) { return c == ' ' || c == '-' || c == '.' || c == '_'; });
    return key;
}

double jaro_winkler(std::string_view a, std::string_view b) {
    return jaro_winkler_points(code_points(a), code_points(b));
}

float ilok_match_score(const IlokLicense& license, const PluginRow& row) {
    const float name = name_part(name_forms(license.name), name_forms(row.name));
    return final_score(name, company_part(license.publisher, ilok_company_key(license.publisher),
                                          !row.manufacturer.empty(), ilok_company_key(row.manufacturer)));
}

void write_best_match_lines(const IlokLicense& license, const PluginRow& row, float score) {
    log_stderr(fmt::format("[BEST] '{}' (iLok) best match is '{}' (plugin) with score {:.2f} (threshold: 0.13)",
                           license.name, row.name, score));
    if (score > kIlokCloseMatchFloor && !(score > kIlokMatchThreshold)) {
        log_stderr(fmt::format("  -> CLOSE MATCH: Score {:.2f} is just below threshold!", score));
    }
}

const PluginRow* find_best_ilok_match(const IlokLicense& license, const std::vector<PluginRow>& rows) {
    const PluginRow* candidate = nullptr;
    float best = 0.0f;
    for (const PluginRow& row : rows) {
        const float score = ilok_match_score(license, row);
        if (score > best) {
            best = score;
            candidate = &row;
        }
    }
    if (candidate == nullptr) return nullptr;
    write_best_match_lines(license, *candidate, best);
    return best > kIlokMatchThreshold ? candidate : nullptr;
}

struct IlokMatcher::Target {
    std::size_t row = 0;    // the first row with this name and manufacturer
    std::size_t maker = 0;  // index into maker_keys_
    NameForms name;
};

IlokMatcher::IlokMatcher(const std::vector<PluginRow>& rows) {
    // Rows that share name and manufacturer score alike, and only the first of them can win.
    std::unordered_map<std::string, std::size_t> maker_index;
    std::unordered_set<std::string> seen;  // the name's length, ":", the name and the manufacturer
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const PluginRow& row = rows[i];
        if (!seen.insert(std::to_string(row.name.size()) + ':' + row.name + row.manufacturer).second) continue;
        auto [maker, fresh] = maker_index.try_emplace(row.manufacturer, maker_keys_.size());
        if (fresh) {
            maker_keys_.push_back(ilok_company_key(row.manufacturer));
            maker_named_.push_back(!row.manufacturer.empty());
        }
        Target target{i, maker->second, name_forms(row.name)};
        targets_by_name_[target.name.normalized].push_back(targets_.size());
        targets_.push_back(std::move(target));
    }
}

IlokMatcher::~IlokMatcher() = default;

IlokMatcher::CompanyParts IlokMatcher::company_parts(std::string_view publisher) const {
    const std::string key = ilok_company_key(publisher);
    CompanyParts parts(maker_keys_.size());
    for (std::size_t m = 0; m < maker_keys_.size(); ++m) {
        parts[m] = company_part(publisher, key, maker_named_[m], maker_keys_[m]);
    }
    return parts;
}

std::optional<IlokBestRow> IlokMatcher::best_row(const IlokLicense& license, const CompanyParts& companies) const {
    const NameForms name = name_forms(license.name);
    std::optional<std::size_t> best;  // index into targets_
    float best_score = 0.0f;
    // Whether a target scoring `score` would be chosen over the best so far: a higher score,
    // or an equal one of an earlier row. A score of 0 is never chosen.
    auto would_win = [&](std::size_t t, float score) {
        if (score > best_score) return true;
        return best && score == best_score && targets_[t].row < targets_[*best].row;
    };
    auto consider = [&](std::size_t t, float score) {
        if (!would_win(t, score)) return;
        best = t;
        best_score = score;
    };

    // Rows with the very same name are the usual winners; scoring them first lets the sweep
    // below pass over most other rows on their bound alone.
    if (auto same = targets_by_name_.find(name.normalized); same != targets_by_name_.end()) {
        for (std::size_t t : same->second) consider(t, final_score(0.6f, companies[targets_[t].maker]));
    }
    for (std::size_t t = 0; t < targets_.size(); ++t) {
        const Target& target = targets_[t];
        const CompanyPart company = companies[target.maker];
        if (!would_win(t, final_score(kHighestNamePart, company))) continue;
        float part;
        if (name.normalized == target.name.normalized) {
            part = 0.6f;
        } else if (contains_either(name.normalized, target.name.normalized)) {
            part = 0.4f;
        } else {
            const float bonus = stripped_bonus(name, target.name);
            const double bound = similarity_bound(name.points, target.name.points);
            if (!would_win(t, final_score(similarity_part(bound) + bonus, company))) continue;
            part = similarity_part(jaro_winkler_points(name.points, target.name.points)) + bonus;
        }
        consider(t, final_score(part, company));
    }
    if (!best) return std::nullopt;
    return IlokBestRow{targets_[*best].row, best_score};
}

}  // namespace vosterly
