// How the shell routes a page call: own commands to the command handler unchecked, extension
// calls through the window's permissions first, exactly one answer either way.
#include <gtest/gtest.h>

#include <chrono>
#include <expected>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app_shell/open_rule.hpp"
#include "app_shell/shell.hpp"

namespace vosterly {
namespace {

struct Recorder {
    std::vector<Answer> answers;
    Responder responder() {
        return [this](Answer a) { answers.push_back(std::move(a)); };
    }
};

class ShellRouting : public testing::Test {
protected:
    ShellRouting() {
        ShellBuilder builder;
        builder
            .extension("dialog",
                    [this](ExtensionCall call) {
                        plugin_calls.push_back(call.command);
                        plugin_args.push_back(call.args);
                        call.respond(ok_answer(true));
                    })
            .extension("shell",
                    [this](ExtensionCall call) {
                        plugin_calls.push_back(call.command);
                        call.respond(ok_answer(nullptr));
                    })
            .command_handler([this](PageCall call) {
                if (call.name != "get_tags") return false;
                command_calls.push_back(call.name);
                // A handler answering twice must not reach the page twice.
                call.respond(ok_answer(Json::array()));
                call.respond(ok_answer("second"));
                return true;
            });
        shell = std::move(builder).build(build_app_context());
    }

    Answer route(const std::string& name, CallArguments args = Json::object(),
                 const std::string& window = "main") {
        Recorder recorder;
        route_page_call(shell, window, PageCall{name, std::move(args), recorder.responder(), nullptr});
        EXPECT_EQ(recorder.answers.size(), 1u) << name;
        return recorder.answers.empty() ? Answer{} : recorder.answers.front();
    }

    Shell shell;
    std::vector<std::string> command_calls;
    std::vector<std::string> plugin_calls;
    std::vector<Json> plugin_args;
};

TEST_F(ShellRouting, OwnCommandsReachTheHandlerWithOneAnswer) {
    Answer answer = route("get_tags");
    EXPECT_TRUE(answer.ok);
    EXPECT_EQ(answer.json, "[]");
    EXPECT_EQ(command_calls, std::vector<std::string>{"get_tags"});
}

TEST_F(ShellRouting, UnknownNamesAreAnsweredNotFoundAsSent) {
    for (const char* name : {"Get_Tags", "get_tags ", "get-tags", ""}) {
        Answer answer = route(name);
        EXPECT_FALSE(answer.ok);
        EXPECT_EQ(answer.json, to_compact_json(Json(std::string("Command ") + name + " not found")));
    }
    EXPECT_TRUE(command_calls.empty());
}

TEST_F(ShellRouting, OwnCommandsAreNotCheckedAgainstWindowPermissions) {
    // The permissions only govern the shell's extensions.
    EXPECT_TRUE(route("get_tags", Json::object(), "some-other-window").ok);
}

TEST_F(ShellRouting, PermittedExtensionCallsGetTheirArguments) {
    Answer answer = route("dialog.open", Json{{"directory", true}});
    EXPECT_TRUE(answer.ok);
    ASSERT_EQ(plugin_calls, std::vector<std::string>{"dialog.open"});
    EXPECT_EQ(plugin_args[0], (Json{{"directory", true}}));
}

TEST_F(ShellRouting, RefusedExtensionCallsRunNothing) {
    for (const char* name : {"shell.execute", "shell.spawn", "shell.kill", "shell.stdin_write"}) {
        Answer answer = route(name, Json{{"program", "sh"}});
        EXPECT_FALSE(answer.ok);
        EXPECT_NE(answer.json.find(std::string(name) + " not allowed"), std::string::npos) << answer.json;
    }
    // Granted, but from a window the capability does not name.
    EXPECT_FALSE(route("dialog.open", Json::object(), "other").ok);
    EXPECT_TRUE(plugin_calls.empty());
}

TEST_F(ShellRouting, ExtensionCallsNeedAnArgumentObject) {
    EXPECT_FALSE(route("dialog.message", BytesPayload{"abc"}).ok);
    EXPECT_FALSE(route("dialog.message", Json::array({1, 2})).ok);
    EXPECT_TRUE(plugin_calls.empty());
    // No arguments at all count as an empty object.
    EXPECT_TRUE(route("dialog.message", Json()).ok);
    EXPECT_EQ(plugin_args.at(0), Json::object());
}

TEST_F(ShellRouting, PermittedCallsOfAPluginNobodyRegisteredAreNotFound) {
    Answer answer = route("app.version");
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.json, "\"Command app.version not found\"");
}

std::string nested_arrays(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(PageJson, ReadsJsonUpToTheNestingLimit) {
    auto shallow = parse_page_json(R"({"cmd":"get_tags","args":{"a":[1,{"b":null}]}})");
    ASSERT_TRUE(shallow.has_value()) << shallow.error();
    EXPECT_EQ((*shallow)["args"]["a"][1], (Json{{"b", nullptr}}));

    // Members in the page's order; a repeated key keeps its first place and its last value.
    auto ordered = parse_page_json(R"({"z":1,"a":{"y":[],"b":2},"m":3,"z":4,"c":5})");
    ASSERT_TRUE(ordered.has_value()) << ordered.error();
    EXPECT_EQ(to_compact_json(*ordered), R"({"z":4,"a":{"y":[],"b":2},"m":3,"c":5})");
    std::string many = "{";
    for (int i = 0; i < 40; ++i) many += "\"k" + std::to_string(i % 20) + "\":" + std::to_string(i) + ",";
    auto repeated = parse_page_json(many + "\"last\":true}");
    ASSERT_TRUE(repeated.has_value()) << repeated.error();
    ASSERT_EQ(repeated->size(), 21u);
    EXPECT_EQ(repeated->begin().key(), "k0");
    EXPECT_EQ((*repeated)["k0"], 20);
    EXPECT_EQ((*repeated)["k19"], 39);

    auto deepest = parse_page_json(nested_arrays(max_page_json_depth));
    ASSERT_TRUE(deepest.has_value()) << deepest.error();

    const std::string too_deep = "nested deeper than 512 levels of arrays and objects";
    for (int depth : {max_page_json_depth + 1, 1'000'000}) {
        auto refused = parse_page_json(nested_arrays(depth));
        ASSERT_FALSE(refused.has_value()) << depth;
        EXPECT_EQ(refused.error(), too_deep);
    }
    auto in_an_object = parse_page_json("{\"data\":" + nested_arrays(max_page_json_depth) + "}");
    ASSERT_FALSE(in_an_object.has_value());
    EXPECT_EQ(in_an_object.error(), too_deep);

    // Values count whatever they are, arrays and objects included: here 1 + 1 + 999,998.
    std::string values = "[{}";
    for (std::size_t i = 2; i < max_page_json_values; ++i) values += ",0";
    ASSERT_TRUE(parse_page_json(values + "]").has_value());
    auto too_many = parse_page_json(values + ",null]");
    ASSERT_FALSE(too_many.has_value());
    EXPECT_EQ(too_many.error(), "made of more than 1000000 values");

    for (const char* text : {"{not json", "{} {}", "\xff", ""}) {
        auto bad = parse_page_json(text);
        ASSERT_FALSE(bad.has_value()) << text;
        EXPECT_EQ(bad.error().rfind("not JSON: ", 0), 0u) << bad.error();
    }
}

// Reads the text on a thread of its own; the future is ready once the reading has ended. A
// reading that never ends is left behind with its thread, which owns the text.
std::future<std::expected<Json, std::string>> read_in_background(std::string text) {
    auto read = std::make_shared<std::promise<std::expected<Json, std::string>>>();
    auto done = read->get_future();
    std::thread([read, text = std::move(text)] { read->set_value(parse_page_json(text)); }).detach();
    return done;
}

// The library's own readers take time growing with the square of what a page may send (its
// ordered objects search the keys before each new one, its filtering reader searches an array
// again after each of its elements): minutes or more for 12 MB. Every shape is read, or
// refused, and each reading is waited for until it ends; the wait gives up, with the shape's
// name, only far beyond what a reading takes, and before ctest would stop the test unnamed.
TEST(PageJson, TwelveMegabytesOfAnyShapeAreReadOrRefused) {
    constexpr auto kGiveUp = std::chrono::seconds(60);
    constexpr std::size_t size = 12'000'000;
    auto text_of = [](const std::string& open, auto item, const std::string& close) {
        std::string text = open;
        for (std::size_t i = 0; text.size() < size; ++i) {
            if (i > 0) text += ',';
            text += item(i);
        }
        return text + close;
    };
    struct Shape {
        const char* name;
        std::string text;
        bool read;  // millions of tiny values are refused: building them would cost seconds
    };
    Shape shapes[] = {
        {"one object of many keys",
         text_of("{", [](std::size_t i) { return "\"key" + std::to_string(i) + "\":" + std::to_string(i); }, "}"), true},
        {"many small objects",
         text_of("{\"list\":[", [](std::size_t i) { return "{\"a" + std::to_string(i % 50) + "\":1,\"b\":[]}"; }, "]}"),
         false},
        {"one key many times", text_of("{", [](std::size_t i) { return "\"k\":" + std::to_string(i); }, "}"), false},
        {"a long array", text_of("[", [](std::size_t) { return std::string("0"); }, "]"), false},
        {"a long text", "{\"csvContent\":\"" + std::string(size, 'x') + "\"}", true},
    };
    for (Shape& shape : shapes) {
        auto reading = read_in_background(std::move(shape.text));
        ASSERT_EQ(reading.wait_for(kGiveUp), std::future_status::ready) << shape.name << " was never read to its end";
        const auto value = reading.get();
        EXPECT_EQ(value.has_value(), shape.read) << shape.name;
        if (!shape.read && !value) {
            EXPECT_EQ(value.error(), "made of more than 1000000 values") << shape.name;
        }
    }
}

TEST(AnswerEnvelope, SplicesTheAnswerTextInUnchanged) {
    EXPECT_EQ(answer_envelope({true, "{\"b\":1,\"a\":[null]}"}), "{\"ok\":{\"b\":1,\"a\":[null]}}");
    EXPECT_EQ(answer_envelope({true, "null"}), "{\"ok\":null}");
    EXPECT_EQ(answer_envelope(error_answer("Plugin not found: \"x\"")),
              "{\"err\":\"Plugin not found: \\\"x\\\"\"}");
}

TEST(EventPlugin, HandsOutDistinctListenerIdsAndNeedsAnEventName) {
    ExtensionHandler events = event_extension();
    std::vector<Answer> answers;
    auto call = [&](const char* command, Json args) {
        events(ExtensionCall{command, std::move(args), [&](Answer a) { answers.push_back(a); }, nullptr});
    };
    call("event.listen", Json{{"event", "scan-progress"}});
    call("event.listen", Json{{"event", "scan-progress"}});
    call("event.listen", Json::object());
    call("event.unlisten", Json{{"event", "scan-progress"}, {"id", 1}});
    ASSERT_EQ(answers.size(), 4u);
    EXPECT_TRUE(answers[0].ok);
    EXPECT_TRUE(answers[1].ok);
    EXPECT_NE(answers[0].json, answers[1].json);
    EXPECT_FALSE(answers[2].ok);
    EXPECT_EQ(answers[3].json, "null");
}

TEST(OpenRule, AdmitsOnlyMailTelephoneAndWebAddresses) {
    struct Case {
        const char* address;
        bool admitted;
    };
    const Case cases[] = {
        {"https://example.com/product", true}, {"http://example.com", true},
        {"mailto:someone@example.com", true}, {"tel:123456", true},
        {"file:///etc/passwd", false}, {"/usr/bin/xterm", false}, {"-e", false},
        {"javascript:alert(1)", false}, {"https://", false}, {"http:///x", false},
        {"ftp://example.com", false}, {"mailto:", false}, {"HTTPS://example.com", false},
        {"", false},
        // After the scheme a word character, then at least one more character on the line.
        {"https://a", false}, {"https://ab", true}, {"https://a/", true}, {"tel:1", false},
        {"tel:12", true}, {"mailto:a@", true}, {"https://_x", true}, {"https://-x", false},
        {"https://a\nb", false}, {"https://a\rb", false}, {"https://ab\n", true},
        {"https://\xc3\xa9x", false},
    };
    for (const Case& c : cases) EXPECT_EQ(address_may_be_opened(c.address), c.admitted) << c.address;
}

TEST(OpenRule, AShellOpenCallNeedsAnAdmittedAddressText) {
    EXPECT_EQ(shell_open_address(Json{{"path", "https://example.com/a"}}), "https://example.com/a");
    const std::string not_text = "invalid args `path` for command `shell.open`: expected an address text";
    EXPECT_EQ(shell_open_address(Json::object()).error(), not_text);
    EXPECT_EQ(shell_open_address(Json{{"path", 5}}).error(), not_text);
    EXPECT_EQ(shell_open_address(Json{{"path", "file:///etc/passwd"}}).error(),
              "shell.open refused the address: only mailto:, tel:, http:// and https:// addresses may be opened");
}

// The page decides how long an address is; a long one is judged like a short one instead of
// exhausting the stack.
TEST(OpenRule, JudgesAVeryLongAddress) {
    EXPECT_TRUE(address_may_be_opened("https://example.com/" + std::string(1'000'000, 'a')));
    EXPECT_FALSE(address_may_be_opened("file:///" + std::string(1'000'000, 'a')));
}

}  // namespace
}  // namespace vosterly
