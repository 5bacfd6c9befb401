// Routing, the two kinds of command and the answer's form, with test bodies standing in
// for the subsystems' ones.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "app_shell/dispatcher_detail.hpp"
#include "command_interface/command_body.hpp"
#include "support/page_call_runner.hpp"
#include "support/recording_app_handle.hpp"

namespace vosterly {
namespace {

using test::CallOutcome;
using test::RecordingAppHandle;
using test::run_page_call_with;

// Bodies that echo what they were given, and count their runs.
struct TestBodies {
    // Atomic because the save_csv_to_path body runs on a thread other than the test's, as the
    // asynchronous test shows, while the test reads the count on its own thread.
    std::atomic<int> runs{0};
    // The entries capture this object, so a TestBodies must outlive its list and any task spawned
    // from it.
    std::vector<BodyEntry> list() {
        return {
            body_for<command_args::create_tag>([this](auto& args) -> CommandResult {
                ++runs;
                return Json{{"name", args.name}, {"color", args.color}};
            }),
            body_for<command_args::delete_tag>([this](auto& args) -> CommandResult {
                ++runs;
                // Fails every time, and splices the raw tagId into the text, so a quote in it must
                // be escaped when the answer is written.
                return std::unexpected("Failed to delete tag: no tag " + args.tagId);
            }),
            body_for<command_args::save_csv_to_path>([this](auto&) -> CommandResult {
                ++runs;
                // Never reached with bad arguments: a decoding failure is answered before this
                // body would run, so runs stays 0.
                return Json(nullptr);
            }),
            {"not_a_command", [this](DecodedArgs&, AppHandle&) -> CommandResult {
                 ++runs;
                 return Json(nullptr);
             }},
        };
    }
};

TEST(Dispatcher, UnknownNamesAreNotHandledAndNotAnswered) {
    TestBodies bodies;
    auto list = bodies.list();
    RecordingAppHandle app;
    // Near misses by case, trailing space, hyphen, prefix and emptiness show that only an exact
    // name matches; a name is handled only when it has both a table row and a body.
    for (const char* name : {"Create_tag", "create_tag ", "create-tag", "", "create_ta",
                             "get_tags" /* in the table, but no body */, "not_a_command" /* body, no table row */}) {
        SCOPED_TRACE(name);
        // The arguments would decode for create_tag, so any refusal here comes from routing alone.
        CallOutcome out = run_page_call_with(list, name, Json{{"name", "a"}, {"color", "b"}}, app);
        EXPECT_FALSE(out.handled);
        EXPECT_EQ(out.answer_count, 0);
    }
    // No body ran and no task was spawned, so an unknown name is turned away before decoding or
    // spawning.
    EXPECT_EQ(bodies.runs, 0);
    EXPECT_EQ(app.tasks_spawned(), 0u);
    EXPECT_EQ(not_found_text("create-tag"), "Command create-tag not found");
}

TEST(Dispatcher, SynchronousCommandAnswersBeforeReturningOnTheCallingThread) {
    std::thread::id body_thread;
    std::vector<BodyEntry> list = {
        body_for<command_args::create_tag>([&](auto& args) -> CommandResult {
            body_thread = std::this_thread::get_id();
            return Json{{"name", args.name}, {"color", args.color}};
        })};
    RecordingAppHandle app;
    std::optional<Answer> answer;
    // The answer callback stores what it is given, so the test can tell whether it fired before
    // dispatch_command_with returned.
    PageCall call{"create_tag", Json::parse(R"({"color":"#ff0000","name":"Synth"})"),
                  [&](Answer a) { answer = std::move(a); }, &app};

    EXPECT_TRUE(dispatch_command_with(std::move(call), list));
    ASSERT_TRUE(answer.has_value()) << "not answered by the time the dispatcher returned";
    EXPECT_TRUE(answer->ok);
    // The members follow the body's own Json literal, name then color, not the order of the
    // incoming arguments.
    EXPECT_EQ(answer->json, R"({"name":"Synth","color":"#ff0000"})");
    EXPECT_EQ(body_thread, std::this_thread::get_id());
    EXPECT_EQ(app.tasks_spawned(), 0u);
}

TEST(Dispatcher, BodyErrorsAndDecodingErrorsReachThePageAsJsonStrings) {
    TestBodies bodies;
    auto list = bodies.list();
    RecordingAppHandle app;

    // The tagId holds a quote, which the answer must escape inside its JSON string.
    CallOutcome failed = run_page_call_with(list, "delete_tag", Json{{"tagId", "t\"1"}}, app);
    EXPECT_TRUE(failed.handled);
    EXPECT_EQ(failed.answer_count, 1);
    ASSERT_TRUE(failed.answer);
    EXPECT_FALSE(failed.answer->ok);
    EXPECT_EQ(failed.answer->json, R"("Failed to delete tag: no tag t\"1")");

    // An integer color fails decoding; the message names the field and the command and carries the
    // decoder's own text.
    CallOutcome undecodable = run_page_call_with(list, "create_tag", Json{{"name", "Synth"}, {"color", 5}}, app);
    EXPECT_TRUE(undecodable.handled);
    EXPECT_EQ(undecodable.answer_count, 1);
    EXPECT_EQ(undecodable.error(),
              "invalid args `color` for command `create_tag`: invalid type: integer `5`, expected a string");
    EXPECT_EQ(bodies.runs, 1) << "only the delete_tag body may have run";
}

TEST(Dispatcher, AsynchronousCommandReturnsBeforeItsBodyRuns) {
    // The gate keeps the body inside its task until released, leaving a window to check the state
    // after dispatch returned but before any answer.
    std::promise<void> gate;
    std::shared_future<void> opened = gate.get_future().share();
    std::atomic<bool> body_started{false};
    std::thread::id body_thread;
    std::vector<BodyEntry> list = {
        body_for<command_args::save_csv_to_path>([&](auto& args) -> CommandResult {
            body_started = true;
            body_thread = std::this_thread::get_id();
            opened.wait();
            return Json(args.content + args.path + args.filename);
        })};
    RecordingAppHandle app;
    std::atomic<int> answers{0};
    std::string answer_json;
    PageCall call{"save_csv_to_path", Json::parse(R"({"content":"a","path":"b","filename":"c"})"),
                  [&](Answer a) { answer_json = a.json; ++answers; }, &app};

    // The dispatcher reports the call handled and returns at once, having spawned one task and
    // sent no answer yet.
    EXPECT_TRUE(dispatch_command_with(std::move(call), list));
    EXPECT_EQ(answers, 0) << "answered before the task could have run";
    EXPECT_EQ(app.tasks_spawned(), 1u);

    gate.set_value();
    // Waiting for the spawned task lets the checks below see the body's run and its single answer.
    app.wait_for_tasks();
    EXPECT_TRUE(body_started);
    EXPECT_NE(body_thread, std::this_thread::get_id());
    EXPECT_EQ(answers, 1);
    // content "a", path "b" and filename "c" join to "abc", which comes back as a JSON string.
    EXPECT_EQ(answer_json, R"("abc")");
}

TEST(Dispatcher, AsynchronousDecodingErrorIsAnsweredByTheTask) {
    TestBodies bodies;
    auto list = bodies.list();
    RecordingAppHandle app;
    // filename is missing; for this asynchronous command the decoding error is answered once from
    // within the spawned task, and the body never runs.
    CallOutcome out = run_page_call_with(list, "save_csv_to_path", Json{{"content", "x"}, {"path", "/tmp"}}, app);
    EXPECT_TRUE(out.handled);
    EXPECT_EQ(app.tasks_spawned(), 1u);
    EXPECT_EQ(out.answer_count, 1);
    EXPECT_EQ(out.error(),
              "invalid args `filename` for command `save_csv_to_path`: "
              "command save_csv_to_path missing required key filename");
    EXPECT_EQ(bodies.runs, 0);
}

TEST(Dispatcher, BodyReachesTheHostThroughTheAppHandle) {
    std::vector<BodyEntry> list = {
        body_for<command_args::scan_plugins>([](auto& args, AppHandle& app) -> CommandResult {
            // forceRescan is optional, and an absent key counts as false.
            bool force = args.forceRescan.value_or(false);
            // A failed emit becomes the body's error text, prefixed so the page can tell where it
            // failed.
            if (auto sent = app.emit_event("scan-progress", R"({"progress":0,"step":"Starting"})"); !sent) {
                return std::unexpected("Failed to emit: " + sent.error());
            }
            return Json{{"forced", force}};
        })};
    RecordingAppHandle app;
    CallOutcome out = run_page_call_with(list, "scan_plugins", Json{{"forceRescan", true}}, app);
    ASSERT_TRUE(out.ok()) << out.error();
    EXPECT_EQ(out.answer->json, R"({"forced":true})");
    ASSERT_EQ(app.events().size(), 1u);
    EXPECT_EQ(app.delivered_payloads("scan-progress").at(0)["step"], "Starting");

    // From here on, emits named scan-progress fail with "no page", so the second call returns the
    // error before building its record.
    app.fail_event("scan-progress", "no page");
    CallOutcome refused = run_page_call_with(list, "scan_plugins", Json::object(), app);
    EXPECT_EQ(refused.error(), "Failed to emit: no page");
}

// A body that throws despite the house rules still answers, instead of leaving the page
// waiting forever or ending a worker thread.
TEST(Dispatcher, ThrowingBodyStillAnswersOnce) {
    // The three bodies throw a standard exception in an asynchronous command, the same in a
    // synchronous one, and a plain int; each must still give exactly one answer.
    std::vector<BodyEntry> list = {
        {"find_duplicates", [](DecodedArgs&, AppHandle&) -> CommandResult { throw std::runtime_error("boom"); }},
        {"get_tags", [](DecodedArgs&, AppHandle&) -> CommandResult { throw std::runtime_error("bang"); }},
        {"get_db_stats", [](DecodedArgs&, AppHandle&) -> CommandResult { throw 42; }}};
    RecordingAppHandle app;
    CallOutcome async = run_page_call_with(list, "find_duplicates", Json::object(), app);
    EXPECT_EQ(async.answer_count, 1);
    EXPECT_EQ(async.error(), "Command find_duplicates failed: boom");
    CallOutcome sync = run_page_call_with(list, "get_tags", Json::object(), app);
    EXPECT_EQ(sync.answer_count, 1);
    EXPECT_EQ(sync.error(), "Command get_tags failed: bang");
    // Not even an exception type of the library: the window would end inside its main loop.
    CallOutcome odd = run_page_call_with(list, "get_db_stats", Json::object(), app);
    EXPECT_EQ(odd.answer_count, 1);
    // With no message to take from a non-standard exception, the text names only the command.
    EXPECT_EQ(odd.error(), "Command get_db_stats failed");
}

struct AnswerCase {
    const char* label;
    CommandResult result;
    bool ok;
    std::string json;
};

TEST(AnswerWriting, ValuesAreCompactJsonAndErrorsJsonStrings) {
    const std::vector<AnswerCase> cases = {
        {"nothing to return", Json(nullptr), true, "null"},
        {"record keeps its member order", Json{{"z", 1}, {"a", Json::array({true, 2.5, "x"})}}, true,
         R"({"z":1,"a":[true,2.5,"x"]})"},
        {"whole float keeps a fraction", Json(1.0), true, "1.0"},
        {"escapes only what must be", Json(std::string("q\"b\\ \b\t\n\f\r \x01\x1f / \x7f \xc3\xa9")), true,
         "\"q\\\"b\\\\ \\b\\t\\n\\f\\r \\u0001\\u001f / \x7f \xc3\xa9\""},
        {"invalid UTF-8 is replaced, not a failure", Json(std::string("a\xff")), true, "\"a\xef\xbf\xbd\""},
        {"raw JSON passes through", RawJson{R"({"id":"p","tags":[]})"}, true, R"({"id":"p","tags":[]})"},
        {"error text", std::unexpected(std::string("Plugin not found: p\n")), false, R"("Plugin not found: p\n")"},
    };
    for (const AnswerCase& c : cases) {
        SCOPED_TRACE(c.label);
        // answer_for turns a result into an answer on its own, with no page call, routing or app
        // handle.
        Answer answer = answer_for(c.result);
        EXPECT_EQ(answer.ok, c.ok);
        EXPECT_EQ(answer.json, c.json);
    }
}

}  // namespace
}  // namespace vosterly
