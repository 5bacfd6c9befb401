/*
 * Installs a fake osascript in a FakeTools folder, with its state kept as plain files beside it.
 * The constructor creates the state folder, a call counter at 0, an empty violations file and the
 * approve mode, and only then adds the script, so the first call finds every file it reads. Each
 * call of the script raises the counter and writes log files under that number, and reads the mode
 * file that approve, cancel and fail rewrite. The readers rebuild their lists from the counter,
 * and the destructor turns any recorded violation into a test failure.
 */
#include "support/fake_osascript.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>


namespace vosterly::test {
namespace {

namespace fs = std::filesystem;

// The fake itself, a /bin/sh script; STATE is replaced by its state folder. Every call gets
// a number; the script it read and its shell text are kept as log/N.script and log/N.command.
constexpr const char* kFakeBody = R"FAKE(state='STATE'
n=$(( $(cat "$state/count") + 1 ))
echo "$n" > "$state/count"
refuse() {
  echo "call $n: $1" >> "$state/violations"
  echo "fake osascript refuses call $n: $1" >&2
  exit 2
}
[ "$#" -eq 0 ] || { : > "$state/log/$n.script"; refuse "arguments given: the script must come on standard input"; }
script=$(cat; echo x)
script=${script%x}
printf '%s' "$script" > "$state/log/$n.script"
prefix='do shell script "'
suffix='" with administrator privileges'
case $script in
  "$prefix"*"$suffix") ;;
  *) refuse "not the do shell script sentence: $script" ;;
esac
body=${script#"$prefix"}
body=${body%"$suffix"}
# Every backslash and double quote must belong to an escape pair, read from the left.
rest=$(printf '%s' "$body" | sed 's/\\[\\"]//g')
if printf '%s' "$rest" | grep -q '[\"]'; then
  refuse "stray double quote or backslash in the string: $body"
fi
command=$(printf '%s' "$body" | sed 's/\\\(.\)/\1/g')
printf '%s' "$command" > "$state/log/$n.command"
case $(cat "$state/mode") in
  cancel) echo "execution error: User canceled. (-128)" >&2; exit 1 ;;
  fail) cat "$state/fail_text" >&2; exit 1 ;;
esac
# Run as `sh -c` would, but without handing the text over as an argument (a long batch would
# not fit one), and with nothing left on standard input for the commands to read.
exec </dev/null
(eval "$command")
)FAKE";

// Reads the whole file as bytes, so trailing newlines and any binary content come back unchanged.
std::string slurp(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Truncates before writing, so a shorter mode such as "fail" leaves no tail of an earlier, longer
// one; a failed write throws instead of leaving the fake in an older mode.
void put(const fs::path& file, const std::string& content) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out) throw std::runtime_error("cannot write " + file.string());
}

// The counter file gives the number of calls, and the logs are read as 1.N through count.N; after
// three calls the result holds 1, 2 and 3 in call order.
std::vector<std::string> logged(const std::string& folder, const std::string& kind) {
    const fs::path state = fs::path(folder) / "state";
    const int count = std::stoi(slurp(state / "count"));
    std::vector<std::string> out;
    // Every call leaves a .script file, even one refused for its arguments, which first writes an
    // empty one, so none is missing here.
    for (int i = 1; i <= count; ++i) out.push_back(slurp(state / "log" / (std::to_string(i) + "." + kind)));
    return out;
}

}  // namespace

FakeOsascript::FakeOsascript() {
    const fs::path state = tools_.folder() / "state";
    fs::create_directories(state / "log");
    folder_ = tools_.folder().string();
    // Starting at 0 makes the first call number 1, which matches the loop in logged().
    put(state / "count", "0\n");
    put(state / "violations", "");
    approve();
    std::string body = kFakeBody;
    // Replaces the first "STATE" in the body, the placeholder in the script's first line; 5 is the
    // length of that word, and the lowercase "$state" uses elsewhere do not match.
    body.replace(body.find("STATE"), 5, state.string());
    tools_.add("osascript", body);
}

FakeOsascript::~FakeOsascript() {
    // Each line becomes a non-fatal failure of the running test, so all of them are reported and
    // the destruction still goes on.
    for (const std::string& violation : violations()) ADD_FAILURE() << "fake osascript: " << violation;
}

void FakeOsascript::approve() { put(fs::path(folder_) / "state/mode", "approve"); }

void FakeOsascript::cancel() { put(fs::path(folder_) / "state/mode", "cancel"); }

void FakeOsascript::fail(const std::string& standard_error) {
    // The error text is written before the mode, so a call never reads the mode "fail" while its
    // text is still missing.
    put(fs::path(folder_) / "state/fail_text", standard_error);
    put(fs::path(folder_) / "state/mode", "fail");
}

std::vector<std::string> FakeOsascript::scripts() const { return logged(folder_, "script"); }

// Cancelled and failed calls still have their shell text, since the script writes it before it
// reads the mode.
std::vector<std::string> FakeOsascript::commands() const {
    // A refused call has no shell text; its place is kept empty.
    std::vector<std::string> out;
    const fs::path log = fs::path(folder_) / "state/log";
    const int count = std::stoi(slurp(fs::path(folder_) / "state/count"));
    for (int i = 1; i <= count; ++i) {
        const fs::path file = log / (std::to_string(i) + ".command");
        out.push_back(fs::exists(file) ? slurp(file) : std::string());
    }
    return out;
}

std::vector<std::string> FakeOsascript::violations() const {
    std::vector<std::string> out;
    std::istringstream lines(slurp(fs::path(folder_) / "state/violations"));
    // One entry per line, and each line starts "call N: ", so a refusal whose quoted script spans
    // several lines counts as several entries.
    for (std::string line; std::getline(lines, line);) out.push_back(line);
    return out;
}

std::vector<std::string> FakeOsascript::take_violations() {
    std::vector<std::string> out = violations();
    // Emptying the file keeps the destructor from failing a test that provoked these on purpose.
    put(fs::path(folder_) / "state/violations", "");
    return out;
}

}  // namespace vosterly::test
