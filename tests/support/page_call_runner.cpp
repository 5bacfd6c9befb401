/*
 * run gives a PageCall a respond callback that stores the first answer and counts every answer in
 * a shared box. It dispatches the call, waits for the app's tasks so that answers given on task
 * threads arrive, and only then reads the box under its mutex. The CallOutcome readers parse the
 * stored answer's JSON.
 */
#include "support/page_call_runner.hpp"

#include <memory>
#include <mutex>
#include <stdexcept>

#include "app_shell/dispatcher_detail.hpp"

namespace vosterly::test {
namespace {

// Filled by the responder, which may run on a task's thread.
struct AnswerBox {
    std::mutex mutex;
    std::optional<Answer> first;
    int count = 0;
};

template <typename Dispatch>
CallOutcome run(Dispatch dispatch, const std::string& name, CallArguments arguments, RecordingAppHandle& app) {
    // A shared box stays alive as long as any copy of the respond callback does, even one held by
    // a task after run returns.
    auto box = std::make_shared<AnswerBox>();
    PageCall call;
    call.name = name;
    call.arguments = std::move(arguments);
    call.app = &app;
    call.respond = [box](Answer answer) {
        std::lock_guard lock(box->mutex);
        // Later answers are only counted, so a test can spot a second answer through answer_count
        // while answer keeps the first.
        if (box->count++ == 0) box->first = std::move(answer);
    };

    CallOutcome outcome;
    outcome.handled = dispatch(std::move(call));
    // Without this wait, an answer given later on a task's thread would be missing from the
    // outcome.
    app.wait_for_tasks();
    std::lock_guard lock(box->mutex);
    outcome.answer = box->first;
    outcome.answer_count = box->count;
    return outcome;
}

}  // namespace

Json CallOutcome::json() const {
    if (!answer) throw std::logic_error("the call was not answered");
    return Json::parse(answer->json);
}

Json CallOutcome::value() const {
    // The exception carries the raw answer JSON, or "no answer", for the test's failure message.
    if (!ok()) throw std::logic_error("the call did not succeed: " + (answer ? answer->json : "no answer"));
    return json();
}

std::string CallOutcome::error() const {
    if (!answer || answer->ok) return {};
    // The error answer's JSON must be a string here; any other JSON makes get throw.
    return json().get<std::string>();
}

CallOutcome run_page_call(const std::string& name, CallArguments arguments, RecordingAppHandle& app) {
    return run([](PageCall call) { return dispatch_command(std::move(call)); }, name, std::move(arguments), app);
}

CallOutcome run_page_call_with(const std::vector<BodyEntry>& bodies, const std::string& name,
                               CallArguments arguments, RecordingAppHandle& app) {
    return run([&bodies](PageCall call) { return dispatch_command_with(std::move(call), bodies); }, name,
               std::move(arguments), app);
}

}  // namespace vosterly::test
