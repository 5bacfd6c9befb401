#pragma once
// The product catalogue compiled into the program, and the matching of a plug-in's name and
// maker against it, which gives the plug-in a price text, a product page and a description.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vosterly {

// One catalogue record; all six members are required texts.
struct DatabasePluginJson {
    std::string k;  // lookup key (as a rule the lower-case letters and digits of n)
    std::string n;  // product name
    std::string d;  // developer
    std::string p;  // price text, shown unchanged
    std::string u;  // product page address
    std::string b;  // description
};

// What a match gives the plug-in: current_price, shop_url, short_description.
struct CatalogMatch {
    std::string price;
    std::string url;
    std::string description;
};

// The map from k to record. Built once, then only read (from any thread, without a lock).
class ProductCatalog {
public:
    ProductCatalog() = default;

    // All or nothing: a syntax error, a record lacking a member or giving one twice, a value
    // that is not a text, or anything but white space after the array gives an empty
    // catalogue. Members other than the six are skipped; the last record with a key wins.
    static ProductCatalog parse(std::string_view text);

    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    const DatabasePluginJson* find(std::string_view key) const;

    // The records in iteration order: each key where it first occurred in the text.
    const std::vector<DatabasePluginJson>& entries() const { return entries_; }

    // Entries grouped by their developer's normalised text, for the maker test.
    struct Developer {
        std::string normalized;
        std::vector<std::size_t> entries;  // ascending
    };
    const std::vector<Developer>& developers() const { return developers_; }
    std::size_t developer_of(std::size_t entry) const { return developer_of_[entry]; }

private:
    void insert(DatabasePluginJson record);
    void index_developers();

    std::vector<DatabasePluginJson> entries_;
    std::unordered_map<std::string, std::size_t> by_key_;
    std::vector<Developer> developers_;
    std::vector<std::size_t> developer_of_;
};

// The process-wide catalogue, parsed from the embedded text at its first
// use; concurrent first users wait for the one build. Writes the "[DEBUG] Loaded " line.
const ProductCatalog& product_catalog();

// Parses a catalogue text the way the embedded one is built, with its "[DEBUG] Loaded " line.
ProductCatalog load_catalog_text(std::string_view text);

// Full Unicode lower-casing, then only the alphabetic and numeric characters are kept
// ("Deep Verb-2" gives "deepverb2").
std::string normalize_catalog_key(std::string_view text);

// Whether two maker texts name the same company: after normalising, neither is empty and
// they are equal, one contains the other, or both share their first four characters.
bool manufacturer_matches(std::string_view a, std::string_view b);

// Where a matcher gets its catalogue; called only when a lookup needs it.
using CatalogSource = std::function<const ProductCatalog&()>;

// Matches plug-ins against a catalogue: the exact step (the name's key, with the maker test)
// and then the containment step (score 50 when a record's key contains the name's key, 30
// when the name's key contains the record's; the first record in iteration order wins a
// tie). One matcher serves one scan: it remembers which developers pass the maker test for
// each maker it has seen, so a library of thousands of plug-ins from a few hundred makers
// tests each maker against the catalogue once.
class CatalogMatcher {
public:
    explicit CatalogMatcher(CatalogSource source = product_catalog);

    // Nothing for an empty name key or an empty maker text (the catalogue is then not
    // consulted at all). Writes the exact or fuzzy match line on a hit.
    std::optional<CatalogMatch> match(std::string_view name, std::string_view manufacturer);

private:
    const std::vector<std::size_t>& developers_matching(const std::string& normalized_maker);

    CatalogSource source_;
    const ProductCatalog* catalog_ = nullptr;
    std::unordered_map<std::string, std::vector<std::size_t>> developers_by_maker_;
};

}  // namespace vosterly
