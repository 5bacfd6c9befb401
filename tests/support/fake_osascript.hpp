#pragma once
// A fake `osascript` first on PATH, for tests of everything that runs through the
// administrator prompt. It accepts only the runner's sentence, read from standard input with
// no argument given,
//   echo 'do shell script "TEXT" with administrator privileges' | osascript
// logs each script it is given, and then, as the test has set it, approves (runs TEXT with
// /bin/sh as the test's own user and answers with its status and outputs), cancels
// ("User canceled. (-128)", status 1, nothing run) or fails (the given text on standard
// error, status 1, nothing run).
//
// A double quote or backslash in the string that is not part of an escape (\\ or \"), any
// argument at all, or any other sentence makes it refuse to run anything, and the test
// fails when the fake is destroyed: wrong escaping can never pass.
//
//   FakeOsascript prompt;                     // approves
//   prompt.cancel();                          // or: prompt.fail("some error\n");
//   ... run a command ...
//   prompt.scripts();                         // every script read, in call order
//   prompt.commands();                        // the same with the escapes undone: the shell texts
#include <string>
#include <vector>

#include "support/fake_tools.hpp"

namespace vosterly::test {

class FakeOsascript {
public:
    FakeOsascript();
    ~FakeOsascript();
    FakeOsascript(const FakeOsascript&) = delete;
    FakeOsascript& operator=(const FakeOsascript&) = delete;

    // What every later call does, until changed.
    void approve();
    void cancel();
    void fail(const std::string& standard_error);

    std::vector<std::string> scripts() const;
    std::vector<std::string> commands() const;
    std::size_t call_count() const { return scripts().size(); }

    // The escaping faults seen so far (each a line saying what was wrong); the destructor
    // fails the test when there are any.
    std::vector<std::string> violations() const;
    // The same, forgotten afterwards: for a test that provokes them on purpose.
    std::vector<std::string> take_violations();

    const std::string& folder() const { return folder_; }

private:
    FakeTools tools_;
    std::string folder_;
};

}  // namespace vosterly::test
