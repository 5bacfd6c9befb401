// The catalogue's loading rules and the matching table, on catalogue texts of the tests' own.
#include <gtest/gtest.h>

#include <algorithm>

#include "plugin_scanner/catalog.hpp"
#include "plugin_scanner/embedded_catalog.hpp"
#include "text/json.hpp"

namespace vosterly {
namespace {

using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

// Builds one catalogue record with members n, k, d, p, u, b in that order, with u derived from k.
// extra is placed before the closing brace to add or repeat members, and nothing is escaped, so
// arguments must not hold quotes or backslashes.
std::string record(const std::string& k, const std::string& n, const std::string& d, const std::string& p = "Free",
                   const std::string& extra = "") {
    return "{\"n\":\"" + n + "\",\"k\":\"" + k + "\",\"d\":\"" + d + "\",\"p\":\"" + p + "\",\"u\":\"https://e.test/" + k +
           "\",\"b\":\"About " + n + "\"" + extra + "}";
}

// Any fault in the text yields an empty catalogue, not a partial one. Unknown members, even nested
// objects and null, are skipped, but a missing b, a repeated member, or a non-text or null value
// among the six reject everything.
TEST(CatalogLoading, AllOrNothing) {
    const std::string good = record("deepverb2", "Deep Verb 2", "Acme Audio Ltd");
    struct Case {
        std::string label, text;
        std::size_t size;
    };
    const std::vector<Case> cases = {
        {"valid", "[" + good + "," + record("other", "Other", "X") + "]", 2},
        {"white space around", " \n[" + good + "]\n\t", 1},
        {"unknown members skipped", "[" + record("a", "A", "X", "Free", R"(,"z":{"q":[1,{"k":2}]},"y":null)") + "]", 1},
        {"empty array", "[]", 0},
        {"a record lacks b", R"([{"n":"A","k":"a","d":"X","p":"Free","u":"https://e"}])", 0},
        {"a member twice", "[" + record("a", "A", "X", "Free", R"(,"k":"b")") + "]", 0},
        {"a value not a text", R"([{"n":"A","k":"a","d":"X","p":5,"u":"https://e","b":""}])", 0},
        {"null value", R"([{"n":"A","k":"a","d":"X","p":null,"u":"https://e","b":""}])", 0},
        {"trailing garbage", "[" + good + "] x", 0},
        {"syntax error", "[" + good + ",", 0},
        {"not an array", good, 0},
        {"element not an object", "[" + good + ",\"text\"]", 0},
        {"nested array element", "[[" + good + "]]", 0},
        {"empty text", "", 0},
    };
    // size() counts the loaded records; 0 stands for rejected text as well as an empty array.
    for (const auto& c : cases) EXPECT_EQ(ProductCatalog::parse(c.text).size(), c.size) << c.label;
}

TEST(CatalogLoading, LaterRecordWithAKeyWins) {
    // Record a appears twice; the later one replaces the earlier, so three records give size 2.
    const auto catalog = ProductCatalog::parse("[" + record("a", "First", "X", "$1") + "," + record("b", "B", "X") + "," +
                                               record("a", "Second", "X", "$2") + "]");
    ASSERT_EQ(catalog.size(), 2u);
    EXPECT_EQ(catalog.find("a")->n, "Second");
    EXPECT_EQ(catalog.find("a")->p, "$2");
    // find answers nullptr for a key that is absent.
    EXPECT_EQ(catalog.find("zz"), nullptr);
}

TEST(CatalogLoading, WritesTheLoadedLine) {
    CaptureStderr();
    load_catalog_text("[" + record("a", "A", "X") + "]");
    load_catalog_text("broken");
    const std::string lines = GetCapturedStderr();
    // The line ends in a duration, so only its start is matched; broken text still logs a count of
    // 0.
    EXPECT_NE(lines.find("[DEBUG] Loaded 1 database plugins in "), std::string::npos);
    EXPECT_NE(lines.find("[DEBUG] Loaded 0 database plugins in "), std::string::npos);
}

TEST(CatalogLoading, ShippedCatalogParsesWholeWithNormalisedKeys) {
    const auto catalog = ProductCatalog::parse(embedded_catalog);
    EXPECT_GE(catalog.size(), 30u);
    // Every shipped key must equal the normalised name, so a renamed product needs its key renamed
    // too.
    for (const auto& entry : catalog.entries()) {
        EXPECT_EQ(entry.k, normalize_catalog_key(entry.n)) << entry.n;
        EXPECT_EQ(entry.p, "Free") << entry.n;
        EXPECT_TRUE(entry.u.starts_with("https://")) << entry.n;
        EXPECT_FALSE(entry.d.empty() || entry.b.empty()) << entry.n;
    }
    // Shipped as one compact line, members in the order n, k, d, p, u, b.
    const Json parsed = Json::parse(embedded_catalog);
    // Re-serialising compactly must reproduce the shipped text up to its trailing newlines. That
    // only holds if the text is one compact line that keeps its member order.
    EXPECT_EQ(to_compact_json(parsed), std::string(embedded_catalog).substr(0, embedded_catalog.find_last_not_of("\n") + 1));
}

TEST(Normalisation, LowerCasesFullyAndKeepsLettersAndNumbers) {
    // Lower-casing runs first, then everything but letters and numbers is dropped: Deep Verb-2
    // gives deepverb2.
    EXPECT_EQ(normalize_catalog_key("Deep Verb-2"), "deepverb2");
    EXPECT_EQ(normalize_catalog_key("Ünïcode Söund"), "ünïcodesöund");
    EXPECT_EQ(normalize_catalog_key("STRASSE Ⅻ ½ ٣"), "strasseⅻ½٣");  // letter and other numbers stay
    EXPECT_EQ(normalize_catalog_key("İstanbul"), "istanbul");  // becomes i and a combining dot; the mark goes
    EXPECT_EQ(normalize_catalog_key("ΟΔΟΣ"), "οδος");                   // final sigma
    EXPECT_EQ(normalize_catalog_key("a\u0301!?€ b"), "ab");             // marks, punctuation, symbols go
    EXPECT_EQ(normalize_catalog_key("日本語"), "日本語");
    // Text with no letters or numbers normalises to empty.
    EXPECT_EQ(normalize_catalog_key("--"), "");
}

TEST(ManufacturerTest, EqualContainedOrSharingFourCharacters) {
    struct Case {
        std::string a, b;
        bool match;
    };
    // In the true cases, the normalised names are equal, one contains the other, or they share
    // their first four characters (acme in Acmex Labs and Acme Audio). Ünï and Ünx share only two,
    // and an empty or punctuation-only name never matches.
    const std::vector<Case> cases = {
        {"Acme", "Acme Audio", true},       {"Acme Audio", "Acme", true},
        {"Acmex Labs", "Acme Audio", true}, {"AB", "ABC", true},
        {"AB", "AC", false},                {"", "Acme", false},
        {"!!!", "Acme", false},             {"Acme Audio Ltd", "acme-audio", true},
        {"Über Sound", "übersonic", true},  {"Ünï", "Ünx", false},
        {"Zeta", "Acme", false},
    };
    for (const auto& c : cases) {
        // Both orders are checked, so the test requires the match to be symmetric.
        EXPECT_EQ(manufacturer_matches(c.a, c.b), c.match) << c.a << " / " << c.b;
        EXPECT_EQ(manufacturer_matches(c.b, c.a), c.match) << c.b << " / " << c.a;
    }
}

// The matcher gets the catalogue through a callback that counts calls, which lets tests see when
// and how often it is loaded. catalog is declared first, so it exists before the matcher captures
// it.
class Matching : public ::testing::Test {
protected:
    ProductCatalog catalog = ProductCatalog::parse(
        "[" + record("deepverb2", "Deep Verb 2", "Acme Audio Ltd", "$49") + "," +
        record("deepverb2plus", "Deep Verb 2 Plus", "Acme Audio", "$79") + "," +
        record("deepverb2max", "Deep Verb 2 Max", "Acme Audio", "$99") + "," +
        record("otherverb", "Other Verb", "Zeta Labs") + "," + record("nodev", "No Dev", "") + "," +
        record("freebie", "Freebie", "Acme", "") + "," + record("ünïcodesöund", "Ünïcode Söund", "Ümlaut Werke", "5 €") + "]");
    int loads = 0;
    CatalogMatcher matcher{[this]() -> const ProductCatalog& {
        ++loads;
        return catalog;
    }};
};

TEST_F(Matching, Table) {
    struct Case {
        std::string label, name, maker;
        // The prices of entries that can match are distinct, so a price identifies which entry
        // won.
        std::optional<std::string> price;  // nothing: no match
        std::string line;                  // expected diagnostic, empty for none
    };
    // An exact normalised-name hit needs a maker match with the developer. Otherwise an entry key
    // that contains the plug-in key scores 50, and a plug-in key that contains the entry key
    // scores 30. The highest score wins, and the first entry wins a tie: deepverb is in all three
    // Deep Verb keys, so $49 wins. deepverb2pl contains deepverb2 (30) but lies inside
    // deepverb2plus (50), so $79 wins.
    const std::vector<Case> cases = {
        {"exact", "Deep Verb 2", "Acme Audio", "$49",
         "[DEBUG] Fallback exact match: 'Deep Verb 2' by 'Acme Audio' -> 'Deep Verb 2' by 'Acme Audio Ltd'"},
        {"exact key, wrong maker", "Other Verb", "Acme Audio", std::nullopt, ""},
        {"entry key contains plug-in key: 50, first of a tie", "Deep Verb", "Acme", "$49",
         "[DEBUG] Fallback fuzzy match (score 50): 'Deep Verb' by 'Acme' -> 'Deep Verb 2' by 'Acme Audio Ltd'"},
        {"plug-in key contains entry key: 30", "Deep Verb 2 Stereo", "Acme Audio", "$49",
         "[DEBUG] Fallback fuzzy match (score 30): 'Deep Verb 2 Stereo' by 'Acme Audio' -> 'Deep Verb 2' by 'Acme Audio Ltd'"},
        {"50 beats an earlier 30", "Deep Verb 2 Pl", "Acme Audio", "$79", ""},
        {"wrong maker in containment", "Deep Verb", "Zeta Labs", std::nullopt, ""},
        {"empty developer never matches", "No Dev", "Anyone", std::nullopt, ""},
        {"empty price still a match", "Freebie", "Acme", "", ""},
        {"unicode", "ÜNÏCODE SÖUND", "Ümlaut", "5 €", ""},
        {"punctuation-only maker", "Deep Verb 2", "!!!", std::nullopt, ""},
        {"no key", "!!!", "Acme", std::nullopt, ""},
        {"no maker", "Deep Verb 2", "", std::nullopt, ""},
        {"nothing close", "Unrelated", "Acme", std::nullopt, ""},
    };
    for (const auto& c : cases) {
        CaptureStderr();
        const auto match = matcher.match(c.name, c.maker);
        const std::string lines = GetCapturedStderr();
        SCOPED_TRACE(c.label);
        ASSERT_EQ(match.has_value(), c.price.has_value());
        if (match) {
            EXPECT_EQ(match->price, *c.price);
            // Finds the catalogue entry by the matched price, to check that the URL and
            // description came from that same entry.
            const auto entry = std::find_if(catalog.entries().begin(), catalog.entries().end(),
                                             [&](const auto& e) { return e.p == *c.price; });
            EXPECT_EQ(match->url, entry->u);
            EXPECT_EQ(match->description, entry->b);
        }
        if (!c.line.empty()) {
            EXPECT_EQ(lines, c.line + "\n");
        }
        // A miss must print nothing at all.
        if (!match) {
            EXPECT_EQ(lines, "");
        }
    }
}

// An empty name or maker must answer no without calling the loader. Two later lookups still call
// it only once, so the catalogue is loaded on first use and kept.
TEST_F(Matching, CatalogIsNotConsultedWithoutKeyOrMaker) {
    EXPECT_FALSE(matcher.match("", "Acme"));
    EXPECT_FALSE(matcher.match("Deep Verb", ""));
    EXPECT_EQ(loads, 0);
    EXPECT_TRUE(matcher.match("Deep Verb", "Acme"));
    EXPECT_TRUE(matcher.match("Deep Verb 2", "Acme"));
    EXPECT_EQ(loads, 1);
}

TEST(MatchingCache, SameAnswersForRepeatedMakers) {
    // The remembered developer list per maker must not change what a later lookup finds.
    const auto catalog = ProductCatalog::parse("[" + record("alpha", "Alpha", "Acme") + "," +
                                               record("beta", "Beta", "Zeta") + "]");
    // The lambda captures the local catalogue by reference, so the matcher must not outlive it.
    CatalogMatcher matcher([&]() -> const ProductCatalog& { return catalog; });
    EXPECT_TRUE(matcher.match("Alpha One", "Acme"));
    EXPECT_FALSE(matcher.match("Beta One", "Acme"));
    EXPECT_TRUE(matcher.match("Beta One", "Zeta"));
    // acme! normalises to acme, the same maker as before, and alpha contains alph, so the
    // remembered maker entry still gives a match.
    EXPECT_TRUE(matcher.match("Alph", "acme!"));
}

}  // namespace
}  // namespace vosterly
