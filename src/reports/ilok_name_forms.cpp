/*
 * Builds the comparison forms of a name and computes Jaro-Winkler similarity on them. The forms
 * are normalised text, its code points, the version-stripped text, bucketed character counts and
 * per-character position masks. There are two matching paths: a plain one over code points and a
 * bit-mask one for names of at most 64 characters in simple buckets; both end in winkler_score.
 * shared_bound and similarity_bound give cheap upper bounds from the counts alone, which the
 * matcher uses to skip rows. Their figures only agree with the real similarity when the NameForms
 * come from name_forms.
 */
#include "reports/ilok_name_forms.hpp"

#include <unicode/utf8.h>

#include <algorithm>
#include <vector>

#include "reports/ilok_names.hpp"

namespace vosterly {
namespace {

// What both ways of finding the matched characters end in: the Jaro figure from the counts, and
// the boost for a common start of up to four characters when the names are already close.
double winkler_score(std::u32string_view a, std::u32string_view b, std::size_t matches, std::size_t transpositions) {
    // Needs matches > 0, because both callers return first. Example: MARTHA/MARHTA has m = 6, t =
    // 1, so (1 + 1 + 5/6)/3 ≈ 0.944. The common prefix "MAR" (3) then adds 0.3 × 0.056, giving ≈
    // 0.961.
    const double m = static_cast<double>(matches);
    const double jaro = (m / static_cast<double>(a.size()) + m / static_cast<double>(b.size()) +
                         static_cast<double>(matches - transpositions) / m) /
                        3.0;
    if (!(jaro > 0.7)) return jaro;
    std::size_t prefix = 0;
    while (prefix < 4 && prefix < a.size() && prefix < b.size() && a[prefix] == b[prefix]) ++prefix;
    return jaro + 0.1 * static_cast<double>(prefix) * (1.0 - jaro);
}

// Letters a–z fall in buckets 0–25, digits in 26–35 and '_' in 36. Any other character is folded
// by remainder into the buckets from 37 up, where distinct characters can share a bucket.
std::size_t char_bucket(char32_t c) {
    if (c >= 'a' && c <= 'z') return c - 'a';
    if (c >= '0' && c <= '9') return 26 + (c - '0');
    if (c == '_') return 36;
    return 37 + c % (kCharBuckets - 37);
}

void mark_positions(std::u32string_view points, PositionMasks& masks) {
    // A name longer than 64 cannot fit a 64-bit mask, so usable stays false.
    if (points.size() > 64) return;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const std::size_t bucket = char_bucket(points[i]);
        // One character beyond the simple buckets leaves usable false, so fast_jaro_winkler falls
        // back to the code-point path.
        if (bucket >= kSimpleBuckets) return;
        masks.at[bucket] |= uint64_t{1} << i;
    }
    masks.usable = true;
}

void count_characters(std::u32string_view points, CharCounts& counts) {
    for (char32_t c : points) {
        uint8_t& count = counts.count[char_bucket(c)];
        // A count stops at 255 and marks the counts saturated, after which shared_bound gives up
        // and returns the shorter length.
        if (count == UINT8_MAX) counts.saturated = true;
        else ++count;
    }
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
    // The match window is max length / 2 − 1 on each side. Two 6-character names get a range of 2.
    const std::size_t half = std::max(a_len, b_len) / 2;
    const std::size_t range = half > 0 ? half - 1 : 0;
    // A shift by 64 would be undefined, so 64 or more yields all bits.
    auto below = [](std::size_t n) { return n >= 64 ? ~uint64_t{0} : (uint64_t{1} << n) - 1; };

    uint64_t a_matched = 0, b_matched = 0;
    std::size_t matches = 0;
    for (std::size_t i = 0; i < a_len; ++i) {
        const std::size_t low = i > range ? i - range : 0;
        if (low >= b_len) break;
        const std::size_t high = std::min(b_len, i + range + 1);
        const uint64_t free = second.positions.at[char_bucket(a[i])] & ~b_matched & below(high) & ~below(low);
        if (free == 0) continue;
        // Isolates the lowest set bit (0b0110 gives 0b0010), choosing the earliest free position
        // just as the loop in jaro_winkler_points does.
        b_matched |= free & (~free + 1);  // the lowest set bit
        a_matched |= uint64_t{1} << i;
        if (++matches == b_len) break;
    }
    if (matches == 0) return 0.0;

    std::size_t transpositions = 0;
    // Clearing the lowest bit of each mask in step pairs the k-th matched position of a with the
    // k-th of b. ctz gives each position.
    for (uint64_t ai = a_matched, bj = b_matched; ai != 0; ai &= ai - 1, bj &= bj - 1) {
        if (a[static_cast<std::size_t>(__builtin_ctzll(ai))] != b[static_cast<std::size_t>(__builtin_ctzll(bj))]) {
            ++transpositions;
        }
    }
    transpositions /= 2;

    return winkler_score(a, b, matches, transpositions);
}

}  // namespace

// Equal characters share a bucket, so the sum of per-bucket minima is at least the number of Jaro
// matches. Example: "abc" and "abd" give 1 + 1 = 2.
std::size_t shared_bound(const CharCounts& a, std::size_t a_length, const CharCounts& b, std::size_t b_length) {
    const std::size_t shorter = std::min(a_length, b_length);
    if (a.saturated || b.saturated) return shorter;
    unsigned common = 0;  // written so that the compiler turns the loop into vector instructions
    for (std::size_t k = 0; k < kCharBuckets; ++k) common += a.count[k] < b.count[k] ? a.count[k] : b.count[k];
    return std::min<std::size_t>(shorter, common);
}

// Each code point takes at least one byte, so text.size() bounds the reservation. Malformed bytes
// become U+FFFD.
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

// The points and the stripped form both come from the normalised name. inverse_length stays at its
// default for an empty name, which similarity_bound never reads.
NameForms name_forms(std::string_view name) {
    NameForms forms;
    forms.normalized = normalize_ilok_name(name);
    forms.points = code_points(forms.normalized);
    forms.stripped = strip_version_suffixes(forms.normalized);
    count_characters(forms.points, forms.counts);
    mark_positions(forms.points, forms.positions);
    if (!forms.points.empty()) forms.inverse_length = 1.0 / static_cast<double>(forms.points.size());
    const std::u32string stripped_points = code_points(forms.stripped);
    forms.stripped_length = stripped_points.size();
    count_characters(stripped_points, forms.stripped_counts);
    return forms;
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

    return winkler_score(a, b, matches, transpositions);
}

// Compares the raw texts without normalising them first.
double jaro_winkler(std::string_view a, std::string_view b) { return jaro_winkler_points(code_points(a), code_points(b)); }

double fast_jaro_winkler(const NameForms& a, const NameForms& b) {
    if (a.positions.usable && b.positions.usable) return jaro_winkler_masks(a, b);
    return jaro_winkler_points(a.points, b.points);
}

// Assumes all shared characters match with no transpositions: (m/|a| + m/|b| + 1)/3. For 4 and 6
// points with shared 4, that is (1 + 0.667 + 1)/3 ≈ 0.889. The prefix boost grows with the base
// figure, so the result stays at or above the real similarity.
double similarity_bound(const NameForms& first, const NameForms& second, std::size_t shared) {
    const std::u32string& a = first.points;
    const std::u32string& b = second.points;
    if (a.empty() || b.empty()) return a.size() == b.size() ? 1.0 : 0.0;
    if (shared == 0) return 0.0;  // no character in common: the similarity is exactly 0
    const double m = static_cast<double>(shared);
    double bound = (m * first.inverse_length + m * second.inverse_length + 1.0) / 3.0;
    if (bound > 0.7) {
        std::size_t prefix = 0;
        while (prefix < 4 && prefix < a.size() && prefix < b.size() && a[prefix] == b[prefix]) ++prefix;
        bound += 0.1 * static_cast<double>(prefix) * (1.0 - bound);
    }
    // The small margin absorbs rounding differences between this sum and winkler_score's
    // divisions.
    return bound + 1e-9;
}

}  // namespace vosterly
