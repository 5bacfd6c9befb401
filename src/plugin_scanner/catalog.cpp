/*
 * Builds the product catalogue and matches plug-ins against it. CatalogReader streams the JSON
 * array into records through SAX callbacks and refuses the whole text on the first bad record.
 * parse then stores the records by key, and index_developers groups them by normalised developer
 * text. A CatalogMatcher fetches the catalogue only on its first real lookup. It tries the exact
 * key with the maker test, then scores containment over the records of developers that pass the
 * maker test, caching those developers per maker. normalize_catalog_key supplies the keys for both
 * sides.
 */
#include "plugin_scanner/catalog.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <array>
#include <chrono>
#include <fmt/format.h>

#include "platform/diagnostics.hpp"
#include "plugin_scanner/duration_text.hpp"
#include "plugin_scanner/embedded_catalog.hpp"
#include "text/json.hpp"

namespace vosterly {
namespace {

// The position of each name is the member index that member_slot and present_ use, so the order
// here must match its cases, with 5 falling to default.
constexpr std::array<std::string_view, 6> kMemberNames = {"k", "n", "d", "p", "u", "b"};

std::string* member_slot(DatabasePluginJson& record, std::size_t member) {
    switch (member) {
        case 0: return &record.k;
        case 1: return &record.n;
        case 2: return &record.d;
        case 3: return &record.p;
        case 4: return &record.u;
        default: return &record.b;
    }
}

// Reads the catalogue text straight into records, without building a JSON tree of the whole
// text first, and refuses it as a whole on the first thing that is not a valid record.
class CatalogReader : public Json::json_sax_t {
public:
    // Filled only with records whose six members all arrived; a failed parse throws this away.
    std::vector<DatabasePluginJson> records;

    bool null() override { return scalar(); }
    bool boolean(bool) override { return scalar(); }
    bool number_integer(number_integer_t) override { return scalar(); }
    bool number_unsigned(number_unsigned_t) override { return scalar(); }
    bool number_float(number_float_t, const string_t&) override { return scalar(); }
    bool binary(binary_t&) override { return scalar(); }

    bool string(string_t& value) override {
        if (skip_depth_ > 0) return true;
        // A text anywhere but as a member value inside a record, such as a bare string in the
        // array or at the top level, refuses the whole text.
        if (depth_ != 2) return false;
        if (member_ < 0) return true;  // an unknown member's text is skipped
        const auto m = static_cast<std::size_t>(member_);
        if (present_[m]) return false;  // the same member twice
        present_[m] = true;
        *member_slot(current_, m) = std::move(value);
        member_ = -1;
        return true;
    }

    bool start_object(std::size_t) override {
        // The value of an unknown member, or anything nested inside one, is counted in skip_depth_
        // instead of being read; a known member whose value is an object falls through to the
        // depth test below and is refused.
        if (skip_depth_ > 0 || (depth_ == 2 && member_ < 0)) {
            ++skip_depth_;
            return true;
        }
        if (depth_ != 1) return false;  // a record must be an object inside the array
        depth_ = 2;
        current_ = {};
        present_ = {};
        member_ = -1;
        return true;
    }
    bool key(string_t& name) override {
        if (skip_depth_ > 0) return true;
        member_ = -1;
        for (std::size_t m = 0; m < kMemberNames.size(); ++m)
            if (name == kMemberNames[m]) member_ = static_cast<int>(m);
        return true;
    }
    bool end_object() override {
        if (skip_depth_ > 0) {
            --skip_depth_;
            return true;
        }
        // Runs only for a record's own closing brace, since nested objects were counted in
        // skip_depth_.
        for (bool present : present_)
            if (!present) return false;  // a record lacking a member
        records.push_back(std::move(current_));
        depth_ = 1;
        return true;
    }
    bool start_array(std::size_t) override {
        if (skip_depth_ > 0 || (depth_ == 2 && member_ < 0)) {
            ++skip_depth_;
            return true;
        }
        // Only the outermost value may be an array; an array directly inside the array is refused.
        if (depth_ != 0) return false;
        depth_ = 1;
        return true;
    }
    bool end_array() override {
        if (skip_depth_ > 0) {
            --skip_depth_;
            return true;
        }
        depth_ = 0;
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

private:
    bool scalar() {
        if (skip_depth_ > 0) return true;
        // Only an unknown member of a record may hold something other than a text.
        if (depth_ == 2 && member_ < 0) return true;
        return false;
    }

    int depth_ = 0;  // 0 outside the array, 1 inside it, 2 inside a record
    // Index into kMemberNames of the key just read at depth 2, or -1 for an unknown key or one
    // whose value was already taken.
    int member_ = -1;
    // Number of containers open inside an unknown member's value; while it is above zero, every
    // callback accepts and reads nothing.
    int skip_depth_ = 0;
    DatabasePluginJson current_;
    std::array<bool, 6> present_{};
};

bool is_kept_character(UChar32 c) {
    if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
    const int8_t type = u_charType(c);
    // Numbers of categories Nd, Nl and No are kept along with all alphabetic characters;
    // everything else is dropped.
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

// The byte length of the first four characters, or nothing when there are fewer.
std::optional<std::size_t> first_four_characters(std::string_view text) {
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    const int32_t length = static_cast<int32_t>(text.size());
    int32_t i = 0;
    for (int count = 0; count < 4; ++count) {
        if (i >= length) return std::nullopt;
        // Steps over one UTF-8 character, so "Ωmega" gives 5 here: two bytes for Ω, then one each
        // for m, e and g.
        U8_FWD_1(s, i, length);
    }
    return static_cast<std::size_t>(i);
}

// The maker test on texts that are already normalised.
bool normalized_makers_match(std::string_view a, std::string_view b) {
    // Tested before equality, so two empty texts never match.
    if (a.empty() || b.empty()) return false;
    if (a == b) return true;
    if (a.find(b) != std::string_view::npos || b.find(a) != std::string_view::npos) return true;
    const auto a4 = first_four_characters(a);
    const auto b4 = first_four_characters(b);
    // Compares the first four characters, not the first four bytes: "abcdx" and "abcdy" match, and
    // so do "fabfilter" and "fabfilteraudio" by containment.
    return a4 && b4 && a.substr(0, *a4) == b.substr(0, *b4);
}

}  // namespace

std::string normalize_catalog_key(std::string_view text) {
    std::string key;
    key.reserve(text.size());
    bool ascii = true;
    for (unsigned char c : text) ascii = ascii && c < 0x80;
    // For pure ASCII text, keeping a-z and 0-9 after lowering gives the same key as the ICU path,
    // without converting the text.
    if (ascii) {
        for (unsigned char c : text) {
            if (c >= 'A' && c <= 'Z') key.push_back(static_cast<char>(c - 'A' + 'a'));
            else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) key.push_back(static_cast<char>(c));
        }
        return key;
    }
    icu::UnicodeString lowered = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    // The root locale gives language-neutral lower-casing, for example "Ärger 2" becomes "ärger2".
    lowered.toLower(icu::Locale::getRoot());
    for (int32_t i = 0; i < lowered.length();) {
        const UChar32 c = lowered.char32At(i);
        // Advances by one or two UTF-16 units so that surrogate pairs are read as one character.
        i += U16_LENGTH(c);
        if (!is_kept_character(c)) continue;
        char bytes[4];
        int32_t n = 0;
        UBool error = false;
        U8_APPEND(reinterpret_cast<uint8_t*>(bytes), n, 4, c, error);
        if (!error) key.append(bytes, static_cast<std::size_t>(n));
    }
    return key;
}

bool manufacturer_matches(std::string_view a, std::string_view b) {
    return normalized_makers_match(normalize_catalog_key(a), normalize_catalog_key(b));
}

ProductCatalog ProductCatalog::parse(std::string_view text) {
    CatalogReader reader;
    ProductCatalog catalog;
    // Whatever records were read before a failure are dropped with the reader, leaving the
    // catalogue empty.
    if (!Json::sax_parse(text.begin(), text.end(), &reader)) return catalog;
    catalog.entries_.reserve(reader.records.size());
    catalog.by_key_.reserve(reader.records.size());
    for (DatabasePluginJson& record : reader.records) catalog.insert(std::move(record));
    catalog.index_developers();
    return catalog;
}

void ProductCatalog::insert(DatabasePluginJson record) {
    // A repeated key keeps the position it was first given and has its record replaced there: keys
    // a, b, a leave [second a, b].
    auto [it, fresh] = by_key_.try_emplace(record.k, entries_.size());
    if (fresh) {
        entries_.push_back(std::move(record));
    } else {
        entries_[it->second] = std::move(record);
    }
}

void ProductCatalog::index_developers() {
    // Caches each exact developer text, so each distinct text is normalised only once.
    std::unordered_map<std::string, std::size_t> group_of_text;
    // Texts that normalise alike, such as "Foo Audio" and "foo-audio", share one group.
    std::unordered_map<std::string, std::size_t> group_of_normalized;
    developer_of_.resize(entries_.size());
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        auto text = group_of_text.find(entries_[i].d);
        if (text == group_of_text.end()) {
            std::string normalized = normalize_catalog_key(entries_[i].d);
            auto [group, fresh] = group_of_normalized.try_emplace(normalized, developers_.size());
            if (fresh) developers_.push_back({std::move(normalized), {}});
            text = group_of_text.emplace(entries_[i].d, group->second).first;
        }
        developer_of_[i] = text->second;
        // Entries are visited in ascending order, which keeps each group's entry list ascending.
        developers_[text->second].entries.push_back(i);
    }
}

const DatabasePluginJson* ProductCatalog::find(std::string_view key) const {
    // A std::string is built because by_key_ is looked up by std::string and not by string_view.
    auto it = by_key_.find(std::string(key));
    return it == by_key_.end() ? nullptr : &entries_[it->second];
}

ProductCatalog load_catalog_text(std::string_view text) {
    const auto start = std::chrono::steady_clock::now();
    ProductCatalog catalog = ProductCatalog::parse(text);
    log_stderr(fmt::format("[DEBUG] Loaded {} database plugins in {}", catalog.size(),
                           duration_text(std::chrono::steady_clock::now() - start)));
    return catalog;
}

const ProductCatalog& product_catalog() {
    // A function-local static is initialised once, even with several threads calling at the same
    // time.
    static const ProductCatalog catalog = load_catalog_text(embedded_catalog);
    return catalog;
}

CatalogMatcher::CatalogMatcher(CatalogSource source) : source_(std::move(source)) {}

const std::vector<std::size_t>& CatalogMatcher::developers_matching(const std::string& normalized_maker) {
    auto it = developers_by_maker_.find(normalized_maker);
    // The returned reference points into an unordered_map, whose elements stay in place when later
    // emplaces rehash it.
    if (it != developers_by_maker_.end()) return it->second;
    std::vector<std::size_t> groups;
    const auto& developers = catalog_->developers();
    for (std::size_t g = 0; g < developers.size(); ++g)
        if (normalized_makers_match(normalized_maker, developers[g].normalized)) groups.push_back(g);
    return developers_by_maker_.emplace(normalized_maker, std::move(groups)).first->second;
}

std::optional<CatalogMatch> CatalogMatcher::match(std::string_view name, std::string_view manufacturer) {
    const std::string key = normalize_catalog_key(name);
    if (key.empty() || manufacturer.empty()) return std::nullopt;
    // Fetched only after the empty-input checks, so those never cause the catalogue to be built.
    if (catalog_ == nullptr) catalog_ = &source_();
    const ProductCatalog& catalog = *catalog_;
    // A maker with no letters or digits, such as "—", normalises to empty and then fails both
    // steps, so such a plug-in never matches.
    const std::string maker = normalize_catalog_key(manufacturer);

    if (const DatabasePluginJson* entry = catalog.find(key)) {
        const std::size_t index = static_cast<std::size_t>(entry - catalog.entries().data());
        // The exact key alone is not enough; the record's developer group must also pass the maker
        // test.
        if (normalized_makers_match(maker, catalog.developers()[catalog.developer_of(index)].normalized)) {
            log_stderr(fmt::format("[DEBUG] Fallback exact match: '{}' by '{}' -> '{}' by '{}'", name,
                                   manufacturer, entry->n, entry->d));
            return CatalogMatch{entry->p, entry->u, entry->b};
        }
    }

    // Only records whose developer passes the maker test can score; among equal scores the
    // record that comes first in iteration order wins.
    int best_score = 0;
    std::size_t best = 0;
    for (std::size_t group : developers_matching(maker)) {
        for (std::size_t index : catalog.developers()[group].entries) {
            const std::string& k = catalog.entries()[index].k;
            int score = 0;
            // Name key "pro" in record key "proq3" scores 50; name key "deepverb2" containing
            // record key "deepverb" scores 30.
            if (k.find(key) != std::string::npos) {
                score = 50;
            } else if (key.find(k) != std::string::npos) {
                score = 30;
            }
            // Groups are visited in developer order and not in entry order, so the index
            // comparison restores iteration order on ties.
            if (score > best_score || (score == best_score && score > 0 && index < best)) {
                best_score = score;
                best = index;
            }
        }
    }
    // Scores can only be 0, 30 or 50, so this means no record scored at all.
    if (best_score < 30) return std::nullopt;
    const DatabasePluginJson& entry = catalog.entries()[best];
    log_stderr(fmt::format("[DEBUG] Fallback fuzzy match (score {}): '{}' by '{}' -> '{}' by '{}'", best_score,
                           name, manufacturer, entry.n, entry.d));
    return CatalogMatch{entry.p, entry.u, entry.b};
}

}  // namespace vosterly
