// The licence matching's fast similarity (bit masks of each character's positions, for the
// ordinary names nearly all are) against the similarity written out plainly, the way it is
// defined, over many pairs of names: the fast form must give the same figure for every pair.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "reports/ilok_name_forms.hpp"

namespace vosterly {
namespace {

// Jaro-Winkler as defined, character by character: the match window max(|a|, |b|) / 2 - 1 (not
// below 0); each character of a takes the first equal, unmatched character of b inside it; the
// matched characters out of order, halved with integer division, are the transpositions; the
// boost of 0.1 per common starting character, at most four, applies above 0.7.
double plain_jaro_winkler(const std::u32string& a, const std::u32string& b) {
    if (a.empty() && b.empty()) return 1.0;
    if (a.empty() || b.empty()) return 0.0;
    const long window = std::max(0L, static_cast<long>(std::max(a.size(), b.size()) / 2) - 1);
    std::vector<bool> a_matched(a.size(), false), b_matched(b.size(), false);
    long matches = 0;
    for (long i = 0; i < static_cast<long>(a.size()); ++i) {
        const long from = std::max(0L, i - window);
        const long to = std::min(static_cast<long>(b.size()) - 1, i + window);
        for (long j = from; j <= to; ++j) {
            if (!b_matched[j] && a[i] == b[j]) {
                a_matched[i] = b_matched[j] = true;
                ++matches;
                break;
            }
        }
    }
    if (matches == 0) return 0.0;
    std::u32string a_order, b_order;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a_matched[i]) a_order += a[i];
    }
    for (std::size_t j = 0; j < b.size(); ++j) {
        if (b_matched[j]) b_order += b[j];
    }
    long out_of_order = 0;
    for (std::size_t k = 0; k < a_order.size(); ++k) out_of_order += a_order[k] != b_order[k];
    const long transpositions = out_of_order / 2;
    const double m = static_cast<double>(matches);
    const double jaro = (m / static_cast<double>(a.size()) + m / static_cast<double>(b.size()) +
                         static_cast<double>(matches - transpositions) / m) /
                        3.0;
    if (jaro <= 0.7) return jaro;
    std::size_t prefix = 0;
    while (prefix < 4 && prefix < a.size() && prefix < b.size() && a[prefix] == b[prefix]) ++prefix;
    return jaro + 0.1 * static_cast<double>(prefix) * (1.0 - jaro);
}

// Names from a few letters, so that pairs share characters, in and out of their windows.
std::string random_name(std::mt19937& random, std::size_t length, const std::string& letters) {
    std::string name;
    for (std::size_t i = 0; i < length; ++i) name += letters[random() % letters.size()];
    return name;
}

// A name close to `name`: a few characters swapped with their neighbours, replaced, dropped or
// added, as versions and spellings of one product differ.
std::string near_name(std::mt19937& random, std::string name, const std::string& letters) {
    const int edits = 1 + static_cast<int>(random() % 3);
    for (int e = 0; e < edits && !name.empty(); ++e) {
        const std::size_t at = random() % name.size();
        switch (random() % 4) {
            case 0:
                if (at + 1 < name.size()) std::swap(name[at], name[at + 1]);
                break;
            case 1: name[at] = letters[random() % letters.size()]; break;
            case 2: name.erase(at, 1); break;
            default: name.insert(at, 1, letters[random() % letters.size()]); break;
        }
    }
    return name;
}

TEST(FastJaroWinkler, GivesThePlainFigureForEveryPair) {
    const std::string e_acute = "\xC3\xA9", u_umlaut = "\xC3\xBC";
    std::vector<std::pair<std::string, std::string>> pairs = {
        {"", ""}, {"a", ""}, {"", "a"}, {"a", "a"}, {"a", "b"}, {"ab", "ba"}, {"abc", "abc"},
        {"martha", "marhta"}, {"dixon", "dicksonx"}, {"jellyfish", "smellyfish"}, {"crate", "trace"},
        {"abcdef", "badcfe"}, {"abcd", "dcba"}, {"aaaa", "aa"}, {"abab", "baba"}, {"pro_q_3", "pro_q_2"},
        {"comp_v2", "comp_v3"}, {"tape_echo", "echo_tape"},
        // Around 64 characters, where the masks end and the plain form takes over.
        {std::string(63, 'a') + "b", std::string(64, 'a')}, {std::string(64, 'a'), std::string(65, 'a')},
        {std::string(32, 'a') + std::string(32, 'b'), std::string(32, 'b') + std::string(32, 'a')},
        {std::string(100, 'x') + "y", "y" + std::string(100, 'x')},
        // Characters beyond letters, digits and "_": only the plain form reads them.
        {"caf" + e_acute, "cafe"}, {e_acute + "a", e_acute + "b"}, {"m" + u_umlaut + "ller", "muller"},
        {"synth+", "synth"}, {"a&b", "b&a"},
    };
    std::mt19937 random(20240517);
    const std::vector<std::string> alphabets = {"ab", "abc_", "abcdefgh0123_", "abcdefghijklmnopqrstuvwxyz0123456789_",
                                                "ab" + e_acute};
    for (int n = 0; n < 20000; ++n) {
        const std::string& letters = alphabets[random() % alphabets.size()];
        const std::size_t longest = random() % 8 == 0 ? 80 : 20;  // some past the masks' 64
        const std::string first = random_name(random, random() % longest, letters);
        const bool near = random() % 2 == 0;
        const std::string second =
            near ? near_name(random, first, letters) : random_name(random, random() % longest, letters);
        pairs.emplace_back(first, second);
    }

    std::size_t on_masks = 0, close = 0;
    for (const auto& [first, second] : pairs) {
        const NameForms a = name_forms(first), b = name_forms(second);
        const double plain = plain_jaro_winkler(a.points, b.points);
        ASSERT_NEAR(fast_jaro_winkler(a, b), plain, 1e-12) << '"' << first << "\" against \"" << second << '"';
        on_masks += a.positions.usable && b.positions.usable;
        close += plain > 0.7;
    }
    // Both ways of computing it were compared, and on close names as well as distant ones.
    EXPECT_GT(on_masks, pairs.size() / 2);
    EXPECT_LT(on_masks, pairs.size());
    EXPECT_GT(close, pairs.size() / 10);
}

}  // namespace
}  // namespace vosterly
