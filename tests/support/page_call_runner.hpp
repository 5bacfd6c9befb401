#pragma once
// Runs one page call through the dispatcher the way a host does and waits for its answer,
// asynchronous commands included.
//
//   RecordingAppHandle app;
//   CallOutcome out = run_page_call("create_tag", Json{{"name", "Synth"}, {"color", "#ff0000"}}, app);
//   ASSERT_TRUE(out.ok()) << out.error();
//   out.value()["name"] == "Synth";
//
// run_page_call_with does the same against an explicit list of bodies, for tests that
// register bodies of their own.
#include <optional>
#include <string>
#include <vector>

#include "app_shell/dispatcher.hpp"
#include "command_interface/command.hpp"
#include "support/recording_app_handle.hpp"
#include "text/json.hpp"

namespace vosterly::test {

struct CallOutcome {
    bool handled = false;          // what dispatch_command returned
    std::optional<Answer> answer;  // the first answer, if any came
    int answer_count = 0;          // how many answers came (a sound call gives 1, an unknown name 0)

    bool ok() const { return answer && answer->ok; }
    // The answer's JSON text parsed (the value on success, the error text's string on failure).
    Json json() const;
    // The success value; throws when the call failed or was not answered.
    Json value() const;
    // The error text; empty when the call succeeded or was not answered.
    std::string error() const;
};

CallOutcome run_page_call(const std::string& name, CallArguments arguments, RecordingAppHandle& app);

CallOutcome run_page_call_with(const std::vector<BodyEntry>& bodies, const std::string& name,
                               CallArguments arguments, RecordingAppHandle& app);

}  // namespace vosterly::test
