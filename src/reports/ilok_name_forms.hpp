#pragma once
// A normalised product name in the forms the licence matching compares, worked out once per
// name: its code points, its stripped form, how many characters of each kind it has (which
// bound how much two names can share) and, for ordinary names, the positions of each
// character (which make the similarity a few bit operations per character). And the
// Jaro-Winkler similarity itself, over code points, in double precision.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vosterly {

// How many characters of each kind a name has, the kinds being a few dozen buckets (every
// lower-case letter and digit and "_" a bucket of its own): two names can share at most the
// sum of the smaller counts, which bounds their similarity without computing it.
constexpr std::size_t kCharBuckets = 48;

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
    double inverse_length = 0;  // 1 / points.size(), 0 for an empty name
};

NameForms name_forms(std::string_view name);

std::u32string code_points(std::string_view text);

// How many characters two names can have in common at most. When it equals the shorter
// name's length, one name may contain the other; otherwise it cannot.
// How many characters two names can have in common at most. When it equals the shorter
// name's length, one name may contain the other; otherwise it cannot.
std::size_t shared_bound(const CharCounts& a, std::size_t a_length, const CharCounts& b, std::size_t b_length);

// An upper bound of the similarity without computing it: at most `shared` matches (the
// characters the names can have in common), no transpositions, and the largest prefix boost
// the two names' real common prefix allows. Above the exact figure by more than any rounding.
double similarity_bound(const NameForms& first, const NameForms& second, std::size_t shared);

// The standard Jaro-Winkler similarity of a (first) and b (second): match window
// max(|a|, |b|) / 2 - 1, halved transpositions, the Winkler boost above 0.7 for a common
// prefix of up to four characters.
double jaro_winkler_points(std::u32string_view a, std::u32string_view b);
double jaro_winkler(std::string_view a, std::string_view b);

// The same figure, on the position masks when both names have them.
double fast_jaro_winkler(const NameForms& a, const NameForms& b);

}  // namespace vosterly
