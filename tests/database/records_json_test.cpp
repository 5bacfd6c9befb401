// The JSON the page reads: plug-in objects, scan results, licences, action-log entries, and
// the timestamps the database stores.
#include <gtest/gtest.h>

#include "database/action_log_record.hpp"
#include "database/plugin_enums.hpp"
#include "database/plugin_json.hpp"
#include "database/timestamp.hpp"
#include "records/license_json.hpp"

namespace vosterly {
namespace {

// Collects what plugin_to_json appends into a fresh string, so each call starts from an empty
// buffer; the writer fills a caller's buffer rather than returning text.
std::string json_of(const Plugin& plugin) {
    std::string out;
    plugin_to_json(plugin, out);
    return out;
}

// Maps an absent optional to JSON null and a present one to its value, matching the null the
// writer is expected to emit for each unset field.
template <typename T>
Json or_null(const std::optional<T>& value) {
    return value ? Json(*value) : Json(nullptr);
}

// The page's object for a plug-in built as the JSON library's value, key by key: what the
// writer's text must be the library's own text of.
Json reference_value(const Plugin& plugin) {
    Json object = Json::object();
    object["id"] = plugin.id;
    object["name"] = plugin.name;
    object["manufacturer"] = plugin.manufacturer;
    object["version"] = plugin.version;
    // The format and architecture enums go through their text functions, so the reference holds
    // the same names the writer uses, such as "AU" and "Unknown", rather than enum numbers.
    object["format"] = format_text(plugin.format);
    object["path"] = plugin.path;
    object["enabled"] = plugin.enabled;
    object["category"] = or_null(plugin.category);
    object["description"] = or_null(plugin.description);
    object["file_size"] = or_null(plugin.file_size);
    object["modified_date"] = or_null(plugin.modified_date);
    object["current_price"] = or_null(plugin.current_price);
    object["shop_url"] = or_null(plugin.shop_url);
    object["short_description"] = or_null(plugin.short_description);
    object["bundle_id"] = or_null(plugin.bundle_id);
    // Architecture needs its own branch because or_null would store the enum itself instead of its
    // text.
    object["architecture"] = plugin.architecture ? Json(architecture_text(*plugin.architecture)) : Json(nullptr);
    object["is_standard_location"] = plugin.is_standard_location;
    object["tags"] = plugin.tags;
    // Licences are built with the licence value functions, so the reference and the writer share
    // one definition of each licence object's layout.
    object["license_info"] = plugin.license_info ? ilok_license_to_value(*plugin.license_info) : Json(nullptr);
    object["manual_license"] =
        plugin.manual_license ? manual_license_to_value(*plugin.manual_license) : Json(nullptr);
    return object;
}

// A plug-in with only the required fields set must produce every key in this exact order, with
// null for each unset optional and [] for empty tags; the whole text is compared, so adding,
// removing or reordering a key breaks this test.
TEST(PluginJson, EveryKeyIsWrittenInOrderWithNullForAbsentValues) {
    Plugin plugin;
    plugin.id = "0123456789abcdef";
    plugin.name = "Synth";
    // An empty manufacturer must still be written as "", not dropped and not turned into null.
    plugin.manufacturer = "";
    plugin.version = "1.0";
    plugin.format = PluginFormat::AU;
    plugin.path = "/p/Synth.component.disabled";
    plugin.enabled = false;
    EXPECT_EQ(json_of(plugin),
              R"({"id":"0123456789abcdef","name":"Synth","manufacturer":"","version":"1.0","format":"AU",)"
              R"("path":"/p/Synth.component.disabled","enabled":false,"category":null,"description":null,)"
              R"("file_size":null,"modified_date":null,"current_price":null,"shop_url":null,)"
              R"("short_description":null,"bundle_id":null,"architecture":null,"is_standard_location":false,)"
              R"("tags":[],"license_info":null,"manual_license":null})");

    // Zero and Unknown are real values: setting them must replace null with 0 and "Unknown", which
    // shows the writer checks whether the optional is present, not whether its value is zero.
    plugin.architecture = Architecture::Unknown;
    plugin.file_size = 0;
    EXPECT_NE(json_of(plugin).find(R"("file_size":0,)"), std::string::npos);
    EXPECT_NE(json_of(plugin).find(R"("architecture":"Unknown",)"), std::string::npos);
}

TEST(PluginJson, TextsAreEscapedOnlyWhereJsonRequiresAndBadUtf8IsReplaced) {
    Plugin plugin;
    plugin.name = "q\" b\\ t\t n\n u\x01 d\x7f s/ \xC3\xA9";
    // The literal is split so each hex escape ends before the following letters; "\xFFb" as one
    // literal would be read as a single escape.
    plugin.path = "/p/a\xFF" "b\xE2\x82" ".vst3";  // one bad byte, one cut-off sequence
    // 5000000000 is above UINT32_MAX (4294967295), so this checks that the size is written as a
    // full 64-bit unsigned integer.
    plugin.file_size = 5'000'000'000ULL;
    const std::string json = json_of(plugin);
    EXPECT_NE(json.find(R"("name":"q\" b\\ t\t n\n u\u0001 d)" "\x7f" R"( s/ )" "\xC3\xA9\""), std::string::npos) << json;
    // The lone 0xFF and the cut-off pair E2 82 (two bytes of a three-byte sequence) each become
    // one EF BF BD sequence, so a truncated sequence gets a single replacement, not one per byte.
    EXPECT_NE(json.find("\"path\":\"/p/a\xEF\xBF\xBD" "b\xEF\xBF\xBD.vst3\""), std::string::npos) << json;
    EXPECT_NE(json.find(R"("file_size":5000000000,)"), std::string::npos);
}

// The list answers write each record piece by piece; the text must be the JSON library's own
// for the record's value, whatever the texts hold.
TEST(PluginJson, PiecewiseTextIsTheLibrarysTextOfTheValue) {
    // The set spans empty, plain, escapable, control, DEL and slash, accented, invalid, truncated
    // and four-byte UTF-8 texts, so every text field sees each kind.
    const std::vector<std::string> texts = {"", "Plain Name 2", "q\"b\\", "tab\tnl\n\x01\x1f", "\x7f/", "\xC3\xA9t\xC3\xA9",
                                            "bad\xFF", "cut\xE2\x82", "\xF0\x9F\x8E\xB9"};
    for (std::size_t i = 0; i < texts.size(); ++i) {
        Plugin plugin;
        const std::string& text = texts[i];
        plugin.id = text;
        plugin.name = text;
        // The manufacturer takes the next text so it differs from the other fields; for the last
        // index the modulo wraps to texts[0], the empty string.
        plugin.manufacturer = texts[(i + 1) % texts.size()];
        plugin.version = text;
        // Cycles the format through enumerator values 0 to 3.
        plugin.format = static_cast<PluginFormat>(i % 4);
        plugin.path = "/p/" + text;
        plugin.enabled = i % 2 == 0;
        // Presence rules use the moduli 2, 3, 4 and 5, so the optional fields turn on in many
        // combinations across the nine plug-ins; for example, i = 0 sets category, modified_date,
        // the price group, bundle_id, architecture and both licences, while i = 4 has no
        // architecture.
        if (i % 3 == 0) plugin.category = text;
        if (i % 3 == 1) plugin.description = text;
        // i = 1 gets UINT64_MAX, so the largest size must match the library's text; the other odd
        // indexes get 3000, 5000 and 7000.
        if (i % 2 == 1) plugin.file_size = i == 1 ? UINT64_MAX : i * 1000;
        if (i % 2 == 0) plugin.modified_date = "2024-01-02 03:04";
        if (i % 4 == 0) {
            plugin.current_price = text;
            plugin.shop_url = "https://x.example/" + text;
            plugin.short_description = text;
        }
        if (i % 3 != 2) plugin.bundle_id = "com." + text;
        if (i % 5 != 4) plugin.architecture = static_cast<Architecture>(i % 4);
        plugin.is_standard_location = i % 3 == 0;
        // The tag count is i % 3, so each plug-in has 0, 1 or 2 tags, taken from consecutive texts
        // that start at its own.
        for (std::size_t t = 0; t < i % 3; ++t) plugin.tags.push_back(texts[(i + t) % texts.size()]);
        if (i % 2 == 0) plugin.license_info = IlokLicense{text, "n", text, "t", "d", "a", text, "p"};
        // Of the indexes that get a manual licence (0, 3, 6), only i = 3 is odd, so both a null
        // serial and a present serial are covered.
        if (i % 3 == 0) plugin.manual_license = ManualLicense{text, i % 2 ? std::optional<std::string>(text) : std::nullopt};
        // Streaming i names the failing index; the expected text is the library's compact text of
        // the reference value.
        EXPECT_EQ(json_of(plugin), to_compact_json(reference_value(plugin))) << i;
    }
}

TEST(PluginJson, ScanResultAndLists) {
    // An empty ScanResult writes three empty arrays and api_available as true, so true is the
    // default.
    EXPECT_EQ(scan_result_to_json(ScanResult{}), R"({"plugins":[],"locations":[],"errors":[],"api_available":true})");
    ScanResult result;
    // resize adds two default plug-ins, and only the second is named, so the check below can find
    // the "},{" boundary between the two objects.
    result.plugins.resize(2);
    result.plugins[1].name = "B";
    result.locations.push_back({"/Library/Audio/Plug-Ins/VST", PluginFormat::VST, true});
    result.errors.push_back("e");
    result.api_available = false;
    const std::string json = scan_result_to_json(result);
    EXPECT_TRUE(json.starts_with(R"({"plugins":[{"id":"","name":"",)")) << json;
    EXPECT_NE(json.find(R"(},{"id":"","name":"B",)"), std::string::npos);
    // After plugins the keys are locations, errors and api_available, and a location is written as
    // its path, its format text and is_system.
    EXPECT_TRUE(json.ends_with(
        R"(],"locations":[{"path":"/Library/Audio/Plug-Ins/VST","format":"VST","is_system":true}],"errors":["e"],"api_available":false})"))
        << json;
}

// Values are given in field order, and the writer test expects the keys id through product_id in
// that same order; every accepted reader case must decode to exactly this licence.
const IlokLicense kLicense{"L1", "Synth", "Maker", "Perpetual", "2024-01-02", "Computer", "me", "P9"};

TEST(LicenseJson, WritersUseFieldOrderAndNullForNoSerial) {
    std::string out;
    ilok_license_to_json(kLicense, out);
    EXPECT_EQ(out, R"({"id":"L1","name":"Synth","publisher":"Maker","license_type":"Perpetual",)"
                   R"("deposit_date":"2024-01-02","activation_location":"Computer","user_name":"me","product_id":"P9"})");
    out.clear();
    manual_license_to_json(ManualLicense{"serial", std::nullopt}, out);
    EXPECT_EQ(out, R"({"type":"serial","serial_number":null})");
    out.clear();
    // A default licence must survive writing and reading back unchanged, so empty strings stay
    // empty strings.
    ilok_license_to_json(IlokLicense{}, out);
    auto back = ilok_license_from_json(out);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, IlokLicense{});
}

// One reader case: the input text and whether ilok_license_from_json must succeed on it.
struct IlokReadCase {
    const char* text;
    bool reads;
};

// Lets gtest print the input text when a case fails, instead of the raw bytes of the struct.
void PrintTo(const IlokReadCase& c, std::ostream* os) { *os << c.text; }

class IlokLicenseRead : public testing::TestWithParam<IlokReadCase> {};

// Any successful read must equal kLicense, so every accepted case encodes the same eight values.
TEST_P(IlokLicenseRead, LenientButNeverGuessing) {
    auto license = ilok_license_from_json(GetParam().text);
    EXPECT_EQ(license.has_value(), GetParam().reads) << GetParam().text;
    if (license) {
        EXPECT_EQ(*license, kLicense);
    }
}

constexpr const char* kAllEight =
    R"("id":"L1","name":"Synth","publisher":"Maker","license_type":"Perpetual","deposit_date":"2024-01-02",)"
    R"("activation_location":"Computer","user_name":"me")";

// Accepted are keys in any order, unknown keys (even ones with duplicate keys inside them),
// surrounding whitespace, and a bare eight-element array in field order; rejected are a
// seven-element array, a missing product_id, a numeric value, a repeated known key, a key in other
// case, trailing text after the object, a leading byte-order mark, empty text, null and text that
// is not JSON.
INSTANTIATE_TEST_SUITE_P(
    Texts, IlokLicenseRead,
    testing::Values(
        IlokReadCase{R"({"product_id":"P9","user_name":"me","activation_location":"Computer","deposit_date":"2024-01-02","license_type":"Perpetual","publisher":"Maker","name":"Synth","id":"L1"})", true},
        IlokReadCase{R"( {"extra":{"id":1,"id":2},"id":"L1","name":"Synth","publisher":"Maker","license_type":"Perpetual","deposit_date":"2024-01-02","activation_location":"Computer","user_name":"me","product_id":"P9"})" "\n\t", true},
        IlokReadCase{R"(["L1","Synth","Maker","Perpetual","2024-01-02","Computer","me","P9"])", true},
        IlokReadCase{R"(["L1","Synth","Maker","Perpetual","2024-01-02","Computer","me"])", false},
        IlokReadCase{R"({"id":"L1","name":"Synth","publisher":"Maker","license_type":"Perpetual","deposit_date":"2024-01-02","activation_location":"Computer","user_name":"me"})", false},
        IlokReadCase{R"({"id":"L1","name":"Synth","publisher":"Maker","license_type":"Perpetual","deposit_date":"2024-01-02","activation_location":"Computer","user_name":"me","product_id":9})", false},
        IlokReadCase{R"({"id":"X","id":"L1","name":"Synth","publisher":"Maker","license_type":"Perpetual","deposit_date":"2024-01-02","activation_location":"Computer","user_name":"me","product_id":"P9"})", false},
        IlokReadCase{R"({"ID":"L1","name":"Synth","publisher":"Maker","license_type":"Perpetual","deposit_date":"2024-01-02","activation_location":"Computer","user_name":"me","product_id":"P9"})", false},
        IlokReadCase{R"({"id":"L1","name":"Synth","publisher":"Maker","license_type":"Perpetual","deposit_date":"2024-01-02","activation_location":"Computer","user_name":"me","product_id":"P9"} {})", false},
        IlokReadCase{R"({"id":"L1","name":"Synth","publisher":"Maker","license_type":"Perpetual","deposit_date":"2024-01-02","activation_location":"Computer","user_name":"me","product_id":"P9"}x)", false},
        IlokReadCase{"\xEF\xBB\xBF{\"id\":\"L1\",\"name\":\"Synth\",\"publisher\":\"Maker\",\"license_type\":\"Perpetual\",\"deposit_date\":\"2024-01-02\",\"activation_location\":\"Computer\",\"user_name\":\"me\",\"product_id\":\"P9\"}", false},
        IlokReadCase{"", false}, IlokReadCase{"null", false}, IlokReadCase{"not json", false}));

TEST(LicenseJson, ManualLicenceReading) {
    struct Case {
        const char* text;
        std::optional<ManualLicense> expected;
    };
    // type is required and serial_number is optional, with absent and null both meaning no serial,
    // and unknown keys are ignored; a two-element array reads as type then serial, while a
    // one-element array, a repeated type, a numeric serial or a second object is rejected.
    const Case cases[] = {
        {R"({"type":"serial"})", ManualLicense{"serial", std::nullopt}},
        {R"({"serial_number":"ABC","type":"serial"})", ManualLicense{"serial", "ABC"}},
        {R"({"type":"none","serial_number":null,"note":5})", ManualLicense{"none", std::nullopt}},
        {R"(["serial","ABC"])", ManualLicense{"serial", "ABC"}},
        {R"(["serial"])", std::nullopt},
        {R"({"serial_number":"ABC"})", std::nullopt},
        {R"({"type":"a","type":"b"})", std::nullopt},
        {R"({"type":"a","serial_number":1})", std::nullopt},
        {R"({"type":"a"}{"type":"b"})", std::nullopt},
    };
    for (const Case& c : cases) {
        auto license = manual_license_from_json(c.text);
        if (c.expected) {
            // error() sits in the failure message, which gtest only evaluates when the assertion
            // fails, so it is read only when there is no value.
            ASSERT_TRUE(license.has_value()) << c.text << ": " << license.error();
            EXPECT_EQ(*license, *c.expected) << c.text;
        } else {
            EXPECT_FALSE(license.has_value()) << c.text;
        }
    }
}

// Decoding a parsed value reports the first missing field by its key in backticks; the index
// lookup places product_id at 7, the last of the eight fields, and is case-sensitive.
TEST(LicenseJson, DecodingAnArgumentNamesTheMissingField) {
    Json value = Json::parse(R"({"id":"L1","name":"Synth","publisher":"Maker","license_type":"P","deposit_date":"d","activation_location":"a","user_name":"u"})");
    auto license = ilok_license_from_value(value);
    ASSERT_FALSE(license.has_value());
    EXPECT_EQ(license.error(), "missing field `product_id`");
    EXPECT_EQ(ilok_license_field_index("product_id"), 7u);
    EXPECT_EQ(ilok_license_field_index("Product_id"), std::nullopt);
}

// Data keys must come out sorted by byte value at every level, including in objects inside arrays:
// "B" (0x42) sorts before "b" (0x62), then "z"; 1.0 is expected to stay 1.0 rather than become 1.
TEST(ActionLogEntryJson, DataKeysAreWrittenInByteOrderAtEveryDepth) {
    ActionLogEntry entry{"id1", "move", "Moved", "2024-01-02T03:04:05+00:00",
                         Json::parse(R"({"z":1,"b":{"y":[{"d":0.8,"c":1.0}],"a":null},"B":"x"})"), false};
    std::string out;
    action_log_entry_to_json(entry, out);
    EXPECT_EQ(out, R"({"id":"id1","action_type":"move","description":"Moved","timestamp":"2024-01-02T03:04:05+00:00",)"
                   R"("data":{"B":"x","b":{"a":null,"y":[{"c":1.0,"d":0.8}]},"z":1},"can_undo":false})");
}

TEST(ActionLogEntryJson, StoredDataThatIsNotJsonIsNull) {
    // Absent data and text that does not parse both give null rather than an error, while valid
    // JSON comes back as its parsed value.
    EXPECT_TRUE(parse_action_data(std::nullopt).is_null());
    EXPECT_TRUE(parse_action_data("{oops").is_null());
    EXPECT_EQ(parse_action_data(R"({"plugin_id":"p"})"), Json::parse(R"({"plugin_id":"p"})"));
}

// Nesting of the depth limit is kept; anything deeper, up to a text that would overflow the
// stack when written, reads as no data.
TEST(ActionLogEntryJson, StoredDataNestedTooDeepIsNull) {
    // Builds the given number of opening brackets followed by as many closing ones; nested(2) is
    // "[[]]".
    auto nested = [](std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); };
    // Exactly kMaxActionDataDepth levels is kept, and one level more already reads as null.
    EXPECT_FALSE(parse_action_data(nested(kMaxActionDataDepth)).is_null());
    EXPECT_TRUE(parse_action_data(nested(kMaxActionDataDepth + 1)).is_null());

    // 200000 levels checks that the limit also stops very large inputs, and the write below shows
    // that such data comes out as "data":null.
    const Json deep = parse_action_data(nested(200'000));
    ASSERT_TRUE(deep.is_null()) << "writing this value would crash";
    std::string out;
    action_log_entry_to_json(ActionLogEntry{"id1", "move", "Moved", "t", deep, true}, out);
    EXPECT_EQ(out, R"({"id":"id1","action_type":"move","description":"Moved","timestamp":"t","data":null,"can_undo":true})");
}

TEST(DbTimestamp, FractionDigitsOnlyWhenNotZero) {
    using namespace std::chrono;
    // base is 2024-03-09 07:05:06 UTC with no fraction, so it is written with no fractional digits
    // at all.
    const sys_seconds base = sys_days{year{2024} / 3 / 9} + hours{7} + minutes{5} + seconds{6};
    EXPECT_EQ(format_db_timestamp(base), "2024-03-09T07:05:06+00:00");
    // The expected widths are 3, 6 and 9 digits; .050 keeps its trailing zero instead of being
    // trimmed to .05.
    EXPECT_EQ(format_db_timestamp(base + milliseconds{50}), "2024-03-09T07:05:06.050+00:00");
    EXPECT_EQ(format_db_timestamp(base + microseconds{5}), "2024-03-09T07:05:06.000005+00:00");
    EXPECT_EQ(format_db_timestamp(base + nanoseconds{123456789}), "2024-03-09T07:05:06.123456789+00:00");
}

}  // namespace
}  // namespace vosterly
