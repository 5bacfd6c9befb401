// Licence matching: the name and company forms, the similarity, the score of the worked
// cases, and the fast matcher giving exactly the choice of scoring every row. The threshold and
// the lines about the best row are tested through the import, which applies them.
#include <gtest/gtest.h>

#include <random>

#include "reports/ilok_matching.hpp"
#include "reports/ilok_name_forms.hpp"

namespace vosterly {
namespace {

IlokLicense license(const std::string& name, const std::string& publisher) {
    IlokLicense l;
    l.name = name;
    l.publisher = publisher;
    return l;
}

PluginRow row(const std::string& name, const std::string& manufacturer) {
    PluginRow r;
    r.id = "id-" + name;
    r.name = name;
    r.manufacturer = manufacturer;
    return r;
}

TEST(IlokNames, NormalizedStrippedAndCompanyForms) {
    const std::vector<std::pair<std::string, std::string>> normalized = {
        {"Reverb (Mono)", "reverb_mono"},
        {"Reverb (Mono) [x64]", "reverb_mono__x64"},  // three underscores collapse to two
        {"Acme Verb 2", "acme_verb_2"},
        {"  Pro-Q 3.1 ", "pro_q_3_1"},
        {"a____b", "a__b"},
        {"Tab\tKept", "tab\tkept"},
        {"()[]", ""},
        {"\xCE\xA3\xCE\x9F\xCE\xA3 X", "\xCF\x83\xCE\xBF\xCF\x82_x"},  // ΣΟΣ X: the word-final sigma is ς
    };
    for (const auto& [text, expected] : normalized) EXPECT_EQ(normalize_ilok_name(text), expected) << text;

    const std::vector<std::pair<std::string, std::string>> stripped = {
        {"eq_v2", "eq"}, {"dev1ce", "dece"}, {"v2", ""}, {"plate_v55", "plate5"}, {"a_v1_b", "a_b"},
        {"synth_v3_v2", "synth"}, {"vv11", "v1"},
    };
    for (const auto& [text, expected] : stripped) EXPECT_EQ(strip_version_suffixes(text), expected) << text;

    EXPECT_EQ(ilok_company_key("Plug-in_Alliance Inc."), "pluginallianceinc");
    EXPECT_EQ(ilok_company_key("Acme\tAudio"), "acme\taudio");
}

TEST(IlokNames, JaroWinklerFigures) {
    EXPECT_NEAR(jaro_winkler("martha", "marhta"), 0.9611111111111111, 1e-15);
    EXPECT_NEAR(jaro_winkler("dixon", "dicksonx"), 0.8133333333333332, 1e-15);
    EXPECT_NEAR(jaro_winkler("abcdef", "aghijklm"), (1.0 / 6 + 1.0 / 8 + 1.0) / 3, 1e-15);  // no boost below 0.7
    EXPECT_EQ(jaro_winkler("", ""), 1.0);
    EXPECT_EQ(jaro_winkler("a", ""), 0.0);
    EXPECT_EQ(jaro_winkler("a", "b"), 0.0);
    // Code points, not bytes: "é" against "e" shares nothing, "éa" against "éb" shares one character.
    EXPECT_EQ(jaro_winkler("\xC3\xA9", "e"), 0.0);
    EXPECT_NEAR(jaro_winkler("\xC3\xA9" "a", "\xC3\xA9" "b"), 2.0 / 3, 1e-15);
}

TEST(IlokScore, WorkedCases) {
    struct Case {
        std::string license_name, publisher, row_name, manufacturer;
        float score;
    };
    const std::vector<Case> cases = {
        // Names equal after normalising, with each kind of company pair.
        {"Delay One", "", "delay-one", "Acme", 0.6f},
        {"Delay One", "Acme", "delay_one", "Other", 0.3f},
        {"Delay One", "Acme", "Delay One", "Acme Audio", 0.4f},
        {"Delay One", "Acme Audio", "Delay.One", "ACME-audio", 0.5f},
        // One name contains the other.
        {"Acme Verb 2", "", "Verb 2", "", 0.4f},
        {"Acme Verb 2", "Zeta", "Verb 2", "Omega", 0.2f},
        {"Acme Verb 2", "Acme", "Verb 2", "Acme Labs", 0.3f},
        {"Acme Verb 2", "Acme", "Verb 2", "acme", 0.4f},
        // Unrelated names (no similarity above 0.4, stripped names unrelated).
        {"Zzz", "", "Qqq", "Acme", 0.0f},
        {"Zzz", "Acme", "Qqq", "Acme Audio", 0.1f},
        {"Zzz", "Acme", "Qqq", "acme", 0.2f},
        // An empty row name is contained in every licence name.
        {"Anything", "", "()", "", 0.4f},
        // Stripped names: equal but short adds 0.35, equal and 4 bytes or more adds 0.5.
        {"EQ V2", "", "EQ V3", "", 0.3f * 0.92f + 0.35f},
        {"Comp V2", "", "Comp V3", "", 0.3f * static_cast<float>(jaro_winkler("comp_v2", "comp_v3")) + 0.5f},
        // A licence named V2 strips to the empty text, which every stripped name contains.
        {"V2", "", "Delay", "", 0.35f},
        // The similarity alone, just above 0.4: 0.3 x 0.4306.
        {"abcdef", "", "aghijklm", "", 0.3f * static_cast<float>((1.0 / 6 + 1.0 / 8 + 1.0) / 3)},
    };
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(ilok_match_score(license(c.license_name, c.publisher), row(c.row_name, c.manufacturer)), c.score)
            << c.license_name << " / " << c.row_name << " (" << c.publisher << " / " << c.manufacturer << ")";
    }
}

// Names and makers drawn from a small vocabulary, so that equal, contained, similar and
// version-marked names and every kind of company pair occur often.
std::string draw(std::mt19937& random, const std::vector<std::string>& words, int most) {
    std::string text;
    const int count = std::uniform_int_distribution<int>(0, most)(random);
    for (int i = 0; i < count; ++i) {
        if (i > 0) text += " -._()"[std::uniform_int_distribution<int>(0, 5)(random)];
        text += words[std::uniform_int_distribution<std::size_t>(0, words.size() - 1)(random)];
    }
    return text;
}

TEST(IlokMatcher, ChoosesExactlyTheRowThatScoringEveryRowChooses) {
    const std::vector<std::string> name_words = {"Verb", "verb", "Delay", "V2", "v3", "Pro", "Q", "EQ", "Comp",
                                                 "Plate", "Space", "Echo", "Ec", "x64", "(Mono)", "\xC3\x89" "cho", "1",
                                                 "Extraordinarily-Long-Product-Name-Of-The-Deluxe-Edition"};
    const std::vector<std::string> maker_words = {"Acme", "ACME", "Audio", "Labs", "Zeta", "A", "Plug-in", ""};
    std::mt19937 random(20240611);
    std::vector<PluginRow> rows;
    for (int i = 0; i < 400; ++i) {
        PluginRow r = row(draw(random, name_words, 3), draw(random, maker_words, 2));
        r.id = "row" + std::to_string(i);
        rows.push_back(r);
        if (i % 7 == 0) rows.push_back(r);  // copies in other formats score alike
    }
    // Names whose character counts overflow a counter.
    rows.push_back(row(std::string(300, 'a'), "Acme"));
    rows.push_back(row(std::string(299, 'a') + "b", ""));
    const IlokMatcher matcher(rows);
    int matched = 0;
    for (int i = 0; i < 1500; ++i) {
        IlokLicense l = license(draw(random, name_words, 4), draw(random, maker_words, 2));
        if (i % 500 == 0) l.name = std::string(280 + i / 50, 'a');
        std::optional<std::size_t> expected_row;
        float expected_score = 0.0f;
        for (std::size_t r = 0; r < rows.size(); ++r) {
            const float score = ilok_match_score(l, rows[r]);
            if (score > expected_score) {
                expected_score = score;
                expected_row = r;
            }
        }
        const auto best = matcher.best_row(l);
        ASSERT_EQ(best.has_value(), expected_row.has_value()) << l.name << " / " << l.publisher;
        if (!best) continue;
        ASSERT_EQ(best->row, *expected_row) << l.name << " / " << l.publisher;
        ASSERT_EQ(best->score, expected_score) << l.name << " / " << l.publisher;
        matched += expected_score > kIlokMatchThreshold;
    }
    EXPECT_GT(matched, 100) << "the drawn cases should exercise real matches";
}

// Every licence of a table of awkward names scored against every row of the same table, the
// straightforward way, and the fast matcher asked the same: the same row and the same score
// each time. The names cover what the matcher's shortcuts look at: equal and contained names,
// names of exactly 64 and of 65 characters (the position masks), non-ASCII letters whose
// lower case is longer or context-dependent, characters outside the letter and digit buckets,
// counts that overflow, version markers, empty and separator-only names and company texts.
TEST(IlokMatcher, ATableOfAwkwardNamesGivesTheChoiceOfScoringEveryRow) {
    const std::vector<std::string> names = {
        "", "()", "_", "V2", "v1v2", "EQ V2", "EQ V3", "Eq", "eq_v22", "Pro-Q 3", "Pro Q3", "ProQ", "pro",
        "Delay", "Delay One", "delay_one", "Delay One (Mono)", "Reverb (Mono) [x64]", "Tab\tDelay", "Tab Delay",
        "\xCE\xA3\xCE\x9F\xCE\xA3", "\xCF\x83\xCE\xBF\xCF\x82", "\xC3\x89" "cho", "Echo", "Stra\xC3\x9F" "e", "STRASSE",
        "\xC4\xB0stanbul", "istanbul", "\xF0\x9F\x8E\xB9 Keys", "Keys", "dev1ce", "device", "Comp V2 Deluxe",
        "Comp Deluxe", std::string(64, 'a'), std::string(65, 'a'), std::string(63, 'a') + "\xC3\xA9",
        std::string(300, 'x'), std::string(300, 'x') + "y", "abababababababababababababababababababab",
        "ba", "a.b-c_d e(f)g[h]", "abcdefgh", "abcdefhg", "1176", "1176 Limiter", "LA-2A", "la2a",
    };
    const std::vector<std::string> makers = {"", "Acme", "ACME audio", "acme-audio", "Audio", "-", ".", "Zeta",
                                             "\xC3\x86r\xC3\xB8", "\xC3\xA6R\xC3\x98"};
    std::vector<PluginRow> rows;
    for (std::size_t n = 0; n < names.size(); ++n) {
        for (std::size_t m = n % 3; m < makers.size(); m += 3) {
            PluginRow r = row(names[n], makers[m]);
            r.id = "row" + std::to_string(rows.size());
            rows.push_back(r);
        }
    }
    const IlokMatcher matcher(rows);
    for (const std::string& name : names) {
        for (const std::string& publisher : makers) {
            const IlokLicense l = license(name, publisher);
            std::optional<std::size_t> expected_row;
            float expected_score = 0.0f;
            for (std::size_t r = 0; r < rows.size(); ++r) {
                const float score = ilok_match_score(l, rows[r]);
                if (score > expected_score) {
                    expected_score = score;
                    expected_row = r;
                }
            }
            const auto best = matcher.best_row(l);
            ASSERT_EQ(best.has_value(), expected_row.has_value()) << name << " / " << publisher;
            if (!best) continue;
            EXPECT_EQ(best->row, *expected_row) << name << " / " << publisher;
            EXPECT_EQ(best->score, expected_score) << name << " / " << publisher;
        }
    }
}

}  // namespace
}  // namespace vosterly
