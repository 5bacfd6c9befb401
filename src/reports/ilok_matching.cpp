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

// How many characters of each kind a name has, the kinds being a few dozen buckets (every
// lower-case letter and digit and "_" a bucket of its own): two names can share at most the
// sum of the smaller counts, which bounds their similarity without computing it.
constexpr std::size_t kCharBuckets = 48;

std::size_t char_bucket(char32_t c) {
    if (c >= 'a' && c <= 'z') return c - 'a';
    if (c >= '0' && c <= '9') return 26 + (c - '0');
    if (c == '_') return 36;
    return 37 + c % (kCharBuckets - 37);
}

struct CharCounts {
    std::array<uint8_t, kCharBuckets> count{};
    bool saturated = false;  // some bucket overflowed: the counts bound nothing
};

// Where each character occurs in a name, one bit per position, for names of at most 64
// characters made only of lower-case letters, digits and "_" (nearly every normalised name):
// the similarity's matching then takes a few bit operations per character.
constexpr std::size_t kSimpleBuckets = 37;  // the buckets of char_bucket that hold one character each

struct PositionMasks {
    bool usable = false;
    std::array<uint64_t, kSimpleBuckets> at{};
};

// The name in the forms a comparison needs.
struct NameForms {
    std::string normalized;
    std::u32string points;  // the normalised name's code points, for the similarity
    std::string stripped;
    CharCounts counts;      // of `points`
    CharCounts stripped_counts;
    std::size_t stripped_length = 0;  // in code points
    PositionMasks positions;
};

void mark_positions(std::u32string_view points, PositionMasks& masks) {
    if (points.size() > 64) return;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const std::size_t bucket = char_bucket(points[i]);
        if (bucket >= kSimpleBuckets) return;
        masks.at[bucket] |= uint64_t{1} << i;
    }
    masks.usable = true;
}

void count_characters(std::u32string_view points, CharCounts& counts) {
    for (char32_t c : points) {
        uint8_t& count = counts.count[char_bucket(c)];
        if (count == UINT8_MAX) counts.saturated = true;
        else ++count;
    }
}

// How many characters two names can have in common at most. When it equals the shorter
// name's length, one name may contain the other; otherwise it cannot.
std::size_t shared_bound(const CharCounts& a, std::size_t a_length, const CharCounts& b, std::size_t b_length) {
    const std::size_t shorter = std::min(a_length, b_length);
    if (a.saturated || b.saturated) return shorter;
    unsigned common = 0;  // written so that the compiler turns the loop into vector instructions
    for (std::size_t k = 0; k < kCharBuckets; ++k) common += a.count[k] < b.count[k] ? a.count[k] : b.count[k];
    return std::min<std::size_t>(shorter, common);
}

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
    count_characters(forms.points, forms.counts);
    mark_positions(forms.points, forms.positions);
    const std::u32string stripped_points = code_points(forms.stripped);
    forms.stripped_length = stripped_points.size();
    count_characters(stripped_points, forms.stripped_counts);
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
    std::array<unsigned char, 256> small;
    std::vector<unsigned char> large;
    unsigned char* a_flags = small.data();
    if (a_len + b_len > small.size()) {
        large.assign(a_len + b_len, 0);
        a_flags = large.data();
    } else {
        std::fill_n(a_flags, a_len + b_len, 0);
    }
    unsigned char* b_flags = a_flags + a_len;

    std::size_t matches = 0;
    for (std::size_t i = 0; i < a_len; ++i) {
        const std::size_t low = i > range ? i - range : 0;
        if (low >= b_len) break;  // every later window starts past the end of b
        const std::size_t high = std::min(b_len, i + range + 1);
        const char32_t c = a[i];
        for (std::size_t j = low; j < high; ++j) {
            if (b[j] == c && !b_flags[j]) {
                a_flags[i] = b_flags[j] = 1;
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
        if (!a_flags[i]) continue;
        while (!b_flags[j]) ++j;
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

// The same similarity on position masks, for two names whose masks are usable: a character
// of the first name matches the first unmatched equal character of the second inside the
// window, which is the lowest bit of its mask left after the matched and out-of-window ones.
double jaro_winkler_masks(const NameForms& first, const NameForms& second) {
    const std::u32string& a = first.points;
    const std::u32string& b = second.points;
    const std::size_t a_len = a.size();
    const std::size_t b_len = b.size();
    if (a_len == 0 && b_len == 0) return 1.0;
    if (a_len == 0 || b_len == 0) return 0.0;
    const std::size_t half = std::max(a_len, b_len) / 2;
    const std::size_t range = half > 0 ? half - 1 : 0;
    auto below = [](std::size_t n) { return n >= 64 ? ~uint64_t{0} : (uint64_t{1} << n) - 1; };

    uint64_t a_matched = 0, b_matched = 0;
    std::size_t matches = 0;
    for (std::size_t i = 0; i < a_len; ++i) {
        const std::size_t low = i > range ? i - range : 0;
        if (low >= b_len) break;
        const std::size_t high = std::min(b_len, i + range + 1);
        const uint64_t free = second.positions.at[char_bucket(a[i])] & ~b_matched & below(high) & ~below(low);
        if (free == 0) continue;
        b_matched |= free & (~free + 1);  // the lowest set bit
        a_matched |= uint64_t{1} << i;
        if (++matches == b_len) break;
    }
    if (matches == 0) return 0.0;

    std::size_t transpositions = 0;
    for (uint64_t ai = a_matched, bj = b_matched; ai != 0; ai &= ai - 1, bj &= bj - 1) {
        if (a[static_cast<std::size_t>(__builtin_ctzll(ai))] != b[static_cast<std::size_t>(__builtin_ctzll(bj))]) {
            ++transpositions;
        }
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

double fast_jaro_winkler(const NameForms& a, const NameForms& b) {
    if (a.positions.usable && b.positions.usable) return jaro_winkler_masks(a, b);
    return jaro_winkler_points(a.points, b.points);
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

// How many targets of the highest bounds are scored before the sweep.
constexpr std::size_t kScoredFirst = 8;

// An upper bound of the similarity without computing it: at most `shared` matches (the
// characters the names can have in common), no transpositions, and the largest prefix boost
// the two names' real common prefix allows. Above the exact figure by more than any rounding.
double similarity_bound(std::u32string_view a, std::u32string_view b, std::size_t shared) {
    if (a.empty() || b.empty()) return a.size() == b.size() ? 1.0 : 0.0;
    if (shared == 0) return 0.0;  // no character in common: the similarity is exactly 0
    const double m = static_cast<double>(shared);
    double bound = (m / static_cast<double>(a.size()) + m / static_cast<double>(b.size()) + 1.0) / 3.0;
    if (bound > 0.7) {
        std::size_t prefix = 0;
        while (prefix < 4 && prefix < a.size() && prefix < b.size() && a[prefix] == b[prefix]) ++prefix;
        bound += 0.1 * static_cast<double>(prefix) * (1.0 - bound);
    }
    return bound + 1e-9;
}

double similarity_bound(const NameForms& a, const NameForms& b) {
    return similarity_bound(a.points, b.points, shared_bound(a.counts, a.points.size(), b.counts, b.points.size()));
}

// An upper bound of the whole name part from the character counts alone: no substring search
// and no similarity.
float name_part_bound(const NameForms& license, const NameForms& row) {
    const std::size_t shorter = std::min(license.points.size(), row.points.size());
    const std::size_t shared = shared_bound(license.counts, license.points.size(), row.counts, row.points.size());
    if (shared == shorter && license.points.size() == row.points.size() && license.normalized == row.normalized) {
        return 0.6f;
    }
    const float containment = shared == shorter ? 0.4f : 0.0f;
    float bonus = 0.0f;
    if (license.stripped == row.stripped && license.stripped.size() >= 4) {
        bonus = 0.5f;
    } else if (shared_bound(license.stripped_counts, license.stripped_length, row.stripped_counts, row.stripped_length) ==
               std::min(license.stripped_length, row.stripped_length)) {
        bonus = 0.35f;  // one stripped name may contain the other
    }
    return std::max(containment, similarity_part(similarity_bound(license.points, row.points, shared)) + bonus);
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
        targets_by_stripped_[target.name.stripped].push_back(targets_.size());
        if (fresh) targets_of_maker_.emplace_back();
        targets_of_maker_[maker->second].push_back(targets_.size());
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
    // or an equal one of an earlier row. A score of 0 is never chosen. Once a target cannot
    // win it never can: the best only gets better.
    auto would_win = [&](std::size_t t, float score) {
        if (score > best_score) return true;
        return best && score == best_score && targets_[t].row < targets_[*best].row;
    };
    auto bound_of = [&](std::size_t t) {
        return final_score(name_part_bound(name, targets_[t].name), companies[targets_[t].maker]);
    };
    std::vector<bool> scored(targets_.size(), false);
    // Scores a target in full unless one of the bounds, from the cheapest up, shows that it
    // cannot win.
    auto score_target = [&](std::size_t t, std::optional<float> bound = std::nullopt) {
        if (scored[t]) return;
        scored[t] = true;
        const Target& target = targets_[t];
        const CompanyPart company = companies[target.maker];
        if (!would_win(t, final_score(kHighestNamePart, company))) return;
        if (!would_win(t, bound ? *bound : bound_of(t))) return;
        float part;
        if (name.normalized == target.name.normalized) {
            part = 0.6f;
        } else if (contains_either(name.normalized, target.name.normalized)) {
            part = 0.4f;
        } else {
            const float bonus = stripped_bonus(name, target.name);
            const double similarity = similarity_bound(name, target.name);
            if (!would_win(t, final_score(similarity_part(similarity) + bonus, company))) return;
            part = similarity_part(fast_jaro_winkler(name, target.name)) + bonus;
        }
        const float score = final_score(part, company);
        if (!would_win(t, score)) return;
        best = t;
        best_score = score;
    };
    auto score_listed = [&](const auto& index, const std::string& key) {
        if (auto found = index.find(key); found != index.end()) {
            for (std::size_t t : found->second) score_target(t);
        }
    };

    // The likely winners first: the same name, the same name without version markers, the
    // same company. With a good best from them, the sweep below passes over nearly every other
    // target on the company bound alone.
    score_listed(targets_by_name_, name.normalized);
    score_listed(targets_by_stripped_, name.stripped);
    for (std::size_t m = 0; m < companies.size(); ++m) {
        if (companies[m].bonus > 0.0f) {
            for (std::size_t t : targets_of_maker_[m]) score_target(t);
        }
    }
    if (best) {
        for (std::size_t t = 0; t < targets_.size(); ++t) score_target(t);
    } else {
        // Nothing alike by name or company: the targets with the highest bounds are scored
        // first, so that the best is found early and the sweep passes over the rest.
        std::vector<float> bounds(targets_.size());
        std::vector<std::size_t> order(targets_.size());
        for (std::size_t t = 0; t < targets_.size(); ++t) {
            bounds[t] = bound_of(t);
            order[t] = t;
        }
        const auto first = static_cast<std::ptrdiff_t>(std::min(kScoredFirst, order.size()));
        std::partial_sort(order.begin(), order.begin() + first, order.end(), [&](std::size_t a, std::size_t b) {
            return bounds[a] > bounds[b] || (bounds[a] == bounds[b] && a < b);
        });
        for (std::ptrdiff_t k = 0; k < first; ++k) score_target(order[static_cast<std::size_t>(k)], bounds[order[static_cast<std::size_t>(k)]]);
        for (std::size_t t = 0; t < targets_.size(); ++t) score_target(t, bounds[t]);
    }

    if (!best) return std::nullopt;
    return IlokBestRow{targets_[*best].row, best_score};
}

}  // namespace vosterly
