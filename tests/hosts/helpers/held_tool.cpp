/*
 * Builds a shell script that stands in for a tool on PATH. It counts its runs in NAME.count and
 * execs the real /bin/NAME on every run but the held one. On the held run it does the first part,
 * announces itself through NAME.held and waits for NAME.release to appear. The test side works
 * through those two files: held and wait_held look for the first, release creates the second, and
 * run_ended reads the process id written into the first.
 */
#include "helpers/held_tool.hpp"

#include <fstream>
#include <thread>

#include "support/eventually.hpp"

namespace vosterly::test {

namespace {

std::string quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

}  // namespace

HeldTool::HeldTool(FakeTools& tools, const std::string& name, int hold_at, const std::string& first_part, Then then)
    : held_(tools.folder() / (name + ".held")), release_(tools.folder() / (name + ".release")) {
    const std::filesystem::path count = tools.folder() / (name + ".count");
    // The pid goes to a .part file that is then moved into place, so held() never sees NAME.held
    // before the pid is in it.
    tools.add(name, "n=$(($(cat " + quoted(count) + " 2>/dev/null || echo 0) + 1)); echo $n > " + quoted(count) +
                        "\nif [ $n -eq " + std::to_string(hold_at) + " ]; then " + (first_part.empty() ? ":" : first_part) +
                        "; echo $$ > " + quoted(held_) + ".part; /bin/mv " + quoted(held_) + ".part " + quoted(held_) +
                        "; while [ ! -e " + quoted(release_) + " ]; do sleep 0.05; done; exit " + (then == Then::succeeds ? "0" : "1") + "; fi\nexec /bin/" +
                        name + " \"$@\"");
}

HeldTool::~HeldTool() { release(); }

bool HeldTool::held() const { return std::filesystem::exists(held_); }

bool HeldTool::run_ended() const {
    std::ifstream pid_file(held_);
    std::string pid;
    // No file yet, or an empty one, counts as ended; so does a pid whose /proc entry is gone.
    if (!std::getline(pid_file, pid) || pid.empty()) return true;
    std::ifstream stat("/proc/" + pid + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return true;
    const auto state = line.rfind(") ");
    // The state letter follows the last ") " because the command name before it may itself hold
    // parentheses; a zombie, ended but not yet reaped, counts as ended.
    return state != std::string::npos && line[state + 2] == 'Z';
}

bool HeldTool::wait_held() const { return eventually([&] { return held(); }); }

void HeldTool::release() {
    // The file is created only once, so the destructor's release after an explicit one does
    // nothing more.
    if (!std::filesystem::exists(release_)) std::ofstream(release_).put('\n');
}

bool kill_while_held(ServedProgram& serve, HeldTool& tool, const std::string& command, const Json& body) {
    std::thread call([&] { serve.call(command, body); });
    const bool caught = tool.wait_held();
    // The kill comes whether or not the hold was seen, so a test that missed the hold still ends
    // the program; releasing afterwards lets the held script exit too.
    serve.kill();
    tool.release();
    call.join();
    return caught;
}

}  // namespace vosterly::test
