#pragma once
// A host killed in the middle of a command: a tool the command runs (cp, mv, ...) is stood in
// for on PATH by one that runs the real tool every time but one, the run it is told to hold,
// which waits there until the test lets it go and then fails. While it waits, the host is
// stopped at a known point of its work, and the test kills it there.
//
//   FakeTools tools;
//   HeldTool mv(tools, "mv", 2);                           // the second mv waits
//   ServedProgram serve(home.path().string());
//   ASSERT_TRUE(kill_while_held(serve, mv, "toggle_plugins_bulk", {...})) << serve.process().error_text();
//   ... what the killed host left on disk and in the library ...
//   serve.restart();
#include <filesystem>
#include <string>

#include "helpers/served_program.hpp"
#include "support/fake_tools.hpp"
#include "text/json.hpp"

namespace vosterly::test {

class HeldTool {
public:
    // What the held run does once let go.
    enum class Then {
        fails,     // ends with status 1
        succeeds,  // ends with status 0: with a `first_part` that did the tool's whole work, the
                   // program goes on as if the tool had only been slow
    };
    // `name` runs /bin/NAME, except its `hold_at`-th run (counted from 1), which is held. A
    // `first_part` (shell text, seeing the run's arguments) is done before the hold: the piece of
    // the tool's work a kill would leave behind.
    HeldTool(FakeTools& tools, const std::string& name, int hold_at, const std::string& first_part = "",
             Then then = Then::fails);
    // Lets a held run go, so that nothing the test started outlives it.
    ~HeldTool();
    HeldTool(const HeldTool&) = delete;
    HeldTool& operator=(const HeldTool&) = delete;

    // Whether the run to hold has begun and is waiting.
    bool held() const;
    // Waits (with the tests' patience) for the run to hold; answers whether it came.
    bool wait_held() const;
    // The held run goes on, and ends as it was told to.
    void release();
    // Whether the held run's process has ended (one that is only waiting to be reaped has), so
    // that a test can tell whether it outlived the host that started it.
    bool run_ended() const;

private:
    std::filesystem::path held_, release_;
};

// Calls `command` with `body` on a thread, waits for `tool` to be held in it and kills the
// program with SIGKILL, whether or not the tool was held by then; the tool is let go after the
// kill and the call's thread joined. Answers whether the program was killed with the tool held.
bool kill_while_held(ServedProgram& serve, HeldTool& tool, const std::string& command, const Json& body);

}  // namespace vosterly::test
