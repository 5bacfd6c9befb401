// The decoding rules of every argument type, exercised through real commands of the table,
// with the exact texts the page receives.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app_shell/argument_decoding.hpp"
#include "command_interface/command_args.hpp"
#include "command_interface/command_table.hpp"

namespace vosterly {
namespace {

using Values = std::vector<ArgValue>;
using Expected = std::expected<Values, std::string>;

// One decoding scenario. The command is looked up by name in the real table, so its argument keys
// and types come from there. expected holds either the decoded values in argument order or the
// exact error text.
struct Case {
    const char* label;
    const char* command;
    CallArguments arguments;
    Expected expected;
};

// Parses text into a JSON payload; a malformed literal makes Json::parse throw when cases() first
// builds its list.
CallArguments json(const char* text) { return Json::parse(text); }
// A bytes payload instead of JSON. Commands with arguments must refuse it, and commands without
// arguments must ignore it.
CallArguments bytes() { return BytesPayload{"\x01\x02 raw"}; }

// Wraps a cause the way every decode failure reaches the page: the key, then the command, then the
// cause. fails("color", "create_tag", X) gives "invalid args `color` for command `create_tag`: X".
std::unexpected<std::string> fails(const char* key, const char* command, const std::string& cause) {
    return std::unexpected("invalid args `" + std::string(key) + "` for command `" + command + "`: " + cause);
}
// The cause for an absent required key. It names the command again, so the full text of a missing
// key carries the command name twice, as MissingKeyTextAsThePageSeesIt spells out.
std::string missing(const char* command, const char* key) {
    return "command " + std::string(command) + " missing required key " + key;
}

// The value both successful licence cases must decode to. Its fields follow the record's order
// (id, name, publisher, license_type, deposit_date, activation_location, user_name, product_id),
// which the array case matches element by element.
const IlokLicense kLicense{"L1", "Synth", "Acme", "Perpetual", "2023-01-02", "Computer", "me", "P9"};

// Built on first call and kept for the rest of the run. The cases are grouped by argument type,
// and each group pins the accepted forms, null, absence, wrong types and out-of-range values.
const std::vector<Case>& cases() {
    // Decoding stops at the first failing argument in table order, so a null name hides a bad
    // color. Optional flags are read only from an object: null or an array gives two absent
    // values, but a bytes payload still fails. Floats are refused for integer types even when
    // whole, 2.0 and 1e3 included. A licence is accepted as an object by key or as an array of
    // exactly eight elements by position. Commands without arguments accept any payload.
    static const std::vector<Case> all = {
        // text
        {"texts in order", "create_tag", json(R"({"name":"Synth","color":"#ff0000"})"),
         Values{std::string("Synth"), std::string("#ff0000")}},
        {"text as number", "create_tag", json(R"({"name":"Synth","color":5})"),
         fails("color", "create_tag", "invalid type: integer `5`, expected a string")},
        {"first argument fails first", "create_tag", json(R"({"color":"#ff0000"})"),
         fails("name", "create_tag", missing("create_tag", "name"))},
        {"decoding stops at the first failure", "create_tag", json(R"({"name":null,"color":5})"),
         fails("name", "create_tag", "invalid type: null, expected a string")},
        {"keys are case-sensitive", "delete_plugin", json(R"({"PluginId":"p"})"),
         fails("pluginId", "delete_plugin", missing("delete_plugin", "pluginId"))},
        {"extra members ignored", "delete_plugin", json(R"({"pluginId":"p","extra":[1,2]})"),
         Values{std::string("p")}},
        {"arguments as array", "reveal_in_finder", json(R"(["/tmp/x"])"),
         fails("path", "reveal_in_finder", missing("reveal_in_finder", "path"))},
        {"bytes payload", "create_tag", bytes(),
         fails("name", "create_tag",
               "command create_tag expected a value for key name but the IPC call used a bytes payload")},

        // flag
        {"flag", "toggle_plugin", json(R"({"pluginId":"p","enabled":false})"), Values{std::string("p"), false}},
        {"flag null", "toggle_plugin", json(R"({"pluginId":"p","enabled":null})"),
         fails("enabled", "toggle_plugin", "invalid type: null, expected a boolean")},
        {"flag as text", "toggle_plugin", json(R"({"pluginId":"p","enabled":"true"})"),
         fails("enabled", "toggle_plugin", R"(invalid type: string "true", expected a boolean)")},
        {"flag absent", "toggle_plugin", json(R"({"pluginId":"p"})"),
         fails("enabled", "toggle_plugin", missing("toggle_plugin", "enabled"))},

        // optional flag
        {"optional flags absent", "scan_plugins", json("{}"),
         Values{std::optional<bool>(), std::optional<bool>()}},
        {"no argument object at all", "scan_plugins", json("null"),
         Values{std::optional<bool>(), std::optional<bool>()}},
        {"optional flags with non-object arguments", "scan_plugins", json("[true,true]"),
         Values{std::optional<bool>(), std::optional<bool>()}},
        {"optional flag null and set", "scan_plugins", json(R"({"forceRescan":null,"forceRematch":true})"),
         Values{std::optional<bool>(), std::optional<bool>(true)}},
        {"optional flag mistyped", "scan_plugins", json(R"({"forceRescan":1})"),
         fails("forceRescan", "scan_plugins", "invalid type: integer `1`, expected a boolean")},
        {"optional flags refuse bytes", "scan_plugins", bytes(),
         fails("forceRescan", "scan_plugins",
               "command scan_plugins expected a value for key forceRescan but the IPC call used a bytes payload")},

        // optional text
        {"optional text absent", "update_plugin_manual_license", json(R"({"id":"p","licenseType":"serial"})"),
         Values{std::string("p"), std::string("serial"), std::optional<std::string>()}},
        {"optional text null", "update_plugin_manual_license",
         json(R"({"id":"p","licenseType":"serial","serialNumber":null})"),
         Values{std::string("p"), std::string("serial"), std::optional<std::string>()}},
        {"optional text set", "update_plugin_manual_license",
         json(R"({"id":"p","licenseType":"serial","serialNumber":"AB-12"})"),
         Values{std::string("p"), std::string("serial"), std::optional<std::string>("AB-12")}},
        {"optional text mistyped", "update_plugin_manual_license",
         json(R"({"id":"p","licenseType":"serial","serialNumber":7})"),
         fails("serialNumber", "update_plugin_manual_license", "invalid type: integer `7`, expected a string")},
        {"required text before an optional one", "update_plugin_manual_license",
         json(R"({"id":"p","serialNumber":"x"})"),
         fails("licenseType", "update_plugin_manual_license", missing("update_plugin_manual_license", "licenseType"))},

        // optional signed 32-bit integer
        {"i32", "update_plugin_rating", json(R"({"pluginId":"p","rating":5})"),
         Values{std::string("p"), std::optional<int32_t>(5)}},
        {"i32 lowest", "update_plugin_rating", json(R"({"pluginId":"p","rating":-2147483648})"),
         Values{std::string("p"), std::optional<int32_t>(INT32_MIN)}},
        {"i32 highest", "update_plugin_rating", json(R"({"pluginId":"p","rating":2147483647})"),
         Values{std::string("p"), std::optional<int32_t>(INT32_MAX)}},
        {"i32 absent", "update_plugin_rating", json(R"({"pluginId":"p"})"),
         Values{std::string("p"), std::optional<int32_t>()}},
        {"i32 null", "update_plugin_rating", json(R"({"pluginId":"p","rating":null})"),
         Values{std::string("p"), std::optional<int32_t>()}},
        {"i32 above range", "update_plugin_rating", json(R"({"pluginId":"p","rating":2147483648})"),
         fails("rating", "update_plugin_rating", "invalid value: integer `2147483648`, expected i32")},
        {"i32 below range", "update_plugin_rating", json(R"({"pluginId":"p","rating":-2147483649})"),
         fails("rating", "update_plugin_rating", "invalid value: integer `-2147483649`, expected i32")},
        {"i32 fraction", "update_plugin_rating", json(R"({"pluginId":"p","rating":1.5})"),
         fails("rating", "update_plugin_rating", "invalid type: floating point `1.5`, expected i32")},
        {"i32 as text", "update_plugin_rating", json(R"({"pluginId":"p","rating":"5"})"),
         fails("rating", "update_plugin_rating", R"(invalid type: string "5", expected i32)")},

        // unsigned 64-bit integer
        {"u64 zero", "delete_selected_duplicates", json(R"({"groupIndex":0,"keepIds":[]})"),
         Values{uint64_t{0}, std::vector<std::string>{}}},
        {"u64 highest", "delete_selected_duplicates", json(R"({"groupIndex":18446744073709551615,"keepIds":["a"]})"),
         Values{UINT64_MAX, std::vector<std::string>{"a"}}},
        {"u64 negative", "delete_selected_duplicates", json(R"({"groupIndex":-1,"keepIds":[]})"),
         fails("groupIndex", "delete_selected_duplicates", "invalid value: integer `-1`, expected u64")},
        {"u64 fraction", "delete_selected_duplicates", json(R"({"groupIndex":1.5,"keepIds":[]})"),
         fails("groupIndex", "delete_selected_duplicates", "invalid type: floating point `1.5`, expected u64")},
        {"u64 whole fraction", "delete_selected_duplicates", json(R"({"groupIndex":2.0,"keepIds":[]})"),
         fails("groupIndex", "delete_selected_duplicates", "invalid type: floating point `2.0`, expected u64")},
        {"u64 exponent", "delete_selected_duplicates", json(R"({"groupIndex":1e3,"keepIds":[]})"),
         fails("groupIndex", "delete_selected_duplicates", "invalid type: floating point `1000.0`, expected u64")},
        {"u64 null", "delete_selected_duplicates", json(R"({"groupIndex":null,"keepIds":[]})"),
         fails("groupIndex", "delete_selected_duplicates", "invalid type: null, expected u64")},

        // list of texts
        {"empty list", "delete_plugins_bulk", json(R"({"pluginIds":[]})"), Values{std::vector<std::string>{}}},
        {"list in order", "delete_plugins_bulk", json(R"({"pluginIds":["b","a","b"]})"),
         Values{std::vector<std::string>{"b", "a", "b"}}},
        {"list with a number", "delete_plugins_bulk", json(R"({"pluginIds":["a",1]})"),
         fails("pluginIds", "delete_plugins_bulk", "invalid type: integer `1`, expected a string")},
        {"list as text", "delete_plugins_bulk", json(R"({"pluginIds":"a"})"),
         fails("pluginIds", "delete_plugins_bulk", R"(invalid type: string "a", expected a sequence)")},
        {"list null", "delete_plugins_bulk", json(R"({"pluginIds":null})"),
         fails("pluginIds", "delete_plugins_bulk", "invalid type: null, expected a sequence")},
        {"list fails after a good text", "archive_plugins", json(R"({"pluginIds":["a"],"archivePath":false})"),
         fails("archivePath", "archive_plugins", "invalid type: boolean `false`, expected a string")},

        // map from text to text
        {"map keeps member order", "save_plugin_path_types_setting",
         json(R"({"pluginPathTypes":{"/z":"VST","/a":"AU"}})"),
         Values{StringMap{{"/z", "VST"}, {"/a", "AU"}}}},
        {"empty map", "save_plugin_path_types_setting", json(R"({"pluginPathTypes":{}})"), Values{StringMap{}}},
        {"map member not a text", "save_plugin_path_types_setting", json(R"({"pluginPathTypes":{"/a":1}})"),
         fails("pluginPathTypes", "save_plugin_path_types_setting", "invalid type: integer `1`, expected a string")},
        {"map as array", "save_plugin_path_types_setting", json(R"({"pluginPathTypes":["/a"]})"),
         fails("pluginPathTypes", "save_plugin_path_types_setting", "invalid type: sequence, expected a map")},

        // the licence record
        {"licence object, any order, extra skipped", "update_plugin_ilok_license",
         json(R"({"id":"p","license":{"product_id":"P9","extra":{"x":1},"id":"L1","name":"Synth",
                  "publisher":"Acme","license_type":"Perpetual","deposit_date":"2023-01-02",
                  "activation_location":"Computer","user_name":"me"}})"),
         Values{std::string("p"), kLicense}},
        {"licence array in field order", "update_plugin_ilok_license",
         json(R"({"id":"p","license":["L1","Synth","Acme","Perpetual","2023-01-02","Computer","me","P9"]})"),
         Values{std::string("p"), kLicense}},
        {"licence missing field", "update_plugin_ilok_license",
         json(R"({"id":"p","license":{"id":"L1","name":"","publisher":"","license_type":"",
                  "deposit_date":"","activation_location":"","user_name":""}})"),
         fails("license", "update_plugin_ilok_license", "missing field `product_id`")},
        {"licence field keys are case-sensitive", "update_plugin_ilok_license",
         json(R"({"id":"p","license":{"ID":"L1","name":"","publisher":"","license_type":"",
                  "deposit_date":"","activation_location":"","user_name":"","product_id":""}})"),
         fails("license", "update_plugin_ilok_license", "missing field `id`")},
        {"licence field mistyped", "update_plugin_ilok_license",
         json(R"({"id":"p","license":{"id":"L1","name":"","publisher":"","license_type":"",
                  "deposit_date":"","activation_location":"","user_name":"","product_id":5}})"),
         fails("license", "update_plugin_ilok_license", "invalid type: integer `5`, expected a string")},
        {"licence as text", "update_plugin_ilok_license", json(R"({"id":"p","license":"L1"})"),
         fails("license", "update_plugin_ilok_license", R"(invalid type: string "L1", expected struct IlokLicense)")},
        {"licence array too short", "update_plugin_ilok_license",
         json(R"({"id":"p","license":["L1","Synth","Acme","Perpetual","2023-01-02","Computer","me"]})"),
         fails("license", "update_plugin_ilok_license", "invalid length 7, expected struct IlokLicense with 8 elements")},
        {"licence array too long", "update_plugin_ilok_license",
         json(R"({"id":"p","license":["L1","Synth","Acme","Perpetual","2023-01-02","Computer","me","P9","x"]})"),
         fails("license", "update_plugin_ilok_license", "invalid length 9, expected struct IlokLicense with 8 elements")},
        {"licence null", "update_plugin_ilok_license", json(R"({"id":"p","license":null})"),
         fails("license", "update_plugin_ilok_license", "invalid type: null, expected struct IlokLicense")},

        // any JSON value
        {"any JSON null accepted", "log_action",
         json(R"({"actionType":"move","description":"d","data":null,"canUndo":true})"),
         Values{std::string("move"), std::string("d"), Json(nullptr), true}},
        {"any JSON taken unchanged", "log_action",
         json(R"({"actionType":"move","description":"d","data":{"b":[1,2.5],"a":"x"},"canUndo":false})"),
         Values{std::string("move"), std::string("d"), Json::parse(R"({"b":[1,2.5],"a":"x"})"), false}},
        {"any JSON key required", "log_action", json(R"({"actionType":"move","description":"d","canUndo":true})"),
         fails("data", "log_action", missing("log_action", "data"))},

        // commands without arguments never look at them
        {"no arguments, bytes payload", "get_tags", bytes(), Values{}},
        {"no arguments, not an object", "refresh_plugins", json("[1]"), Values{}},
    };
    return all;
}

// Runs every case through decode_arguments. A failure must match the error text to the character.
// A success must equal the whole value list, so an extra, missing or reordered value fails the
// case.
TEST(ArgumentDecoding, EveryArgumentTypeFollowsItsRules) {
    for (const Case& c : cases()) {
        // SCOPED_TRACE attaches the case's label to any assertion that fails inside this
        // iteration.
        SCOPED_TRACE(c.label);
        const CommandSpec* definition = find_command(c.command);
        // ASSERT_NE returns from the test function, so the loop ends at the first unknown command
        // name instead of dereferencing null.
        ASSERT_NE(definition, nullptr) << c.command;
        auto decoded = decode_arguments(*definition, c.arguments);
        // c.expected without a value means the case expects decoding to fail.
        if (!c.expected) {
            ASSERT_FALSE(decoded.has_value());
            EXPECT_EQ(decoded.error(), c.expected.error());
        } else {
            // The decoder's error is streamed into the message, so an unexpected failure shows its
            // cause.
            ASSERT_TRUE(decoded.has_value()) << decoded.error();
            // Compares whole vectors of variants, so a value of the right content but another
            // alternative type also fails.
            EXPECT_TRUE(decoded->values == *c.expected);
        }
    }
}

// A well-formed value of each type, as the page sends it.
Json sample_of(ArgType type) {
    // Each sample decodes under its type. The optional integer is negative but inside i32, the u64
    // is non-negative, and the licence uses the eight-element array form.
    switch (type) {
        case ArgType::Text: return "text";
        case ArgType::Flag: return true;
        case ArgType::OptionalFlag: return false;
        case ArgType::OptionalText: return "optional text";
        case ArgType::OptionalI32: return -3;
        case ArgType::U64: return 7;
        case ArgType::TextList: return Json::array({"a", "b"});
        case ArgType::TextMap: return Json{{"k", "v"}};
        case ArgType::License: return Json::array({"L1", "Synth", "Acme", "Perpetual", "2023-01-02", "Computer", "me", "P9"});
        case ArgType::AnyJson: return Json{{"x", 1}};
    }
    // Reached only for an ArgType value the switch does not list.
    return nullptr;
}

using RecordFill = void (*)(DecodedArgs&);

// Each command's record, filled from what the dispatcher decoded for a well-formed call: a
// record's field typed otherwise than the decoder writes that argument type would throw here,
// where a page call would fail with "Command NAME failed: ...".
TEST(ArgumentDecoding, EveryCommandsRecordFillsFromItsDecodedArguments) {
    // The definition file is expanded here with ARG emptied and COMMAND turned into a name plus a
    // lambda that builds that command's record from decoded arguments. This gives one row per
    // COMMAND line in the file.
    const std::vector<std::pair<std::string_view, RecordFill>> records = {
#define ARG(key, type)
#define COMMAND(name, kind, host, cache, arguments) \
    {#name, [](DecodedArgs& decoded) { (void)command_args::name::from(decoded); }},
#include "command_interface/commands.def"
#undef COMMAND
#undef ARG
    };
    // The definition file and the command table must list the same number of commands, so that
    // none escapes the loop below.
    ASSERT_EQ(records.size(), command_table().size());
    for (const auto& [name, fill] : records) {
        SCOPED_TRACE(std::string(name));
        const CommandSpec* definition = find_command(name);
        ASSERT_NE(definition, nullptr);
        // Two payloads per command: one with every argument, and one with only the non-optional
        // ones. A record must fill both when its optional fields are present and when they are
        // absent.
        Json full = Json::object();
        Json required_only = Json::object();
        for (const ArgSpec& arg : definition->args) {
            full[std::string(arg.key)] = sample_of(arg.type);
            // Only the three optional types are left out of required_only; every other type, any
            // JSON included, is always given.
            if (arg.type != ArgType::OptionalFlag && arg.type != ArgType::OptionalText &&
                arg.type != ArgType::OptionalI32) {
                required_only[std::string(arg.key)] = sample_of(arg.type);
            }
        }
        // The braced list copies both objects, and the body decodes each in turn, asserting that
        // the well-formed samples decode at all.
        for (const Json& arguments : {full, required_only}) {
            auto decoded = decode_arguments(*definition, arguments);
            ASSERT_TRUE(decoded.has_value()) << decoded.error();
            // from throws when a field is read under a missing key or with another type. dump() in
            // the message shows which of the two payloads failed.
            EXPECT_NO_THROW(fill(*decoded)) << arguments.dump();
        }
    }
}

// The record takes each value by its key, not by its place among what was decoded.
TEST(ArgumentDecoding, ARecordTakesItsValuesByKey) {
    // Values are added in the reverse of the record's field order, so a record reading by position
    // would swap them.
    DecodedArgs decoded;
    decoded.add("enabled", true);
    decoded.add("pluginId", std::string("p1"));
    const command_args::toggle_plugin args = command_args::toggle_plugin::from(decoded);
    EXPECT_EQ(args.pluginId, "p1");
    EXPECT_TRUE(args.enabled);

    // With enabled absent, from throws std::out_of_range, because the lookup by key finds nothing.
    DecodedArgs lacking;
    lacking.add("pluginId", std::string("p1"));
    EXPECT_THROW(command_args::toggle_plugin::from(lacking), std::out_of_range);
}

// One text written out whole, so the wrapping of every cause is pinned as the page sees it.
TEST(ArgumentDecoding, MissingKeyTextAsThePageSeesIt) {
    // Only pluginId is absent and enabled is well formed, so that absence is the only possible
    // failure.
    auto decoded = decode_arguments(*find_command("toggle_plugin"), Json::parse(R"({"enabled":true})"));
    ASSERT_FALSE(decoded.has_value());
    EXPECT_EQ(decoded.error(),
              "invalid args `pluginId` for command `toggle_plugin`: command toggle_plugin missing required key pluginId");
}

}  // namespace
}  // namespace vosterly
