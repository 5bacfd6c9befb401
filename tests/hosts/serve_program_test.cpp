// vosterly-serve as a whole program: its one ready line, a fresh token per start, its port
// option, a start-up that makes nothing in the home folder but the database it locks, still
// empty, one host per library, and the tools it runs, which get the environment it was given and none of its
// descriptors.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fcntl.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "support/http_client.hpp"
#include "helpers/child_process.hpp"
#include "helpers/raw_connection.hpp"
#include "support/eventually.hpp"
#include "support/fake_tools.hpp"
#include "support/temp_home.hpp"
#include "text/json.hpp"

extern char** environ;

namespace vosterly::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using vosterly::test::RawConnection;

struct Started {
    std::unique_ptr<ChildProcess> process;
    int port = 0;
    std::string token;
};

Started start_serve(const fs::path& home, std::vector<std::string> arguments = {}) {
    Started s;
    s.process = std::make_unique<ChildProcess>(VOSTERLY_SERVE_PROGRAM, arguments,
                                               std::vector<std::pair<std::string, std::string>>{{"HOME", home.string()}});
    auto line = s.process->read_line(60s);
    EXPECT_TRUE(line.has_value()) << s.process->error_text();
    if (!line) return s;
    static const std::regex ready(R"(^Vosterly is at http://127\.0\.0\.1:(\d+)/index\.html#token=([0-9a-f]{64})$)");
    std::smatch m;
    EXPECT_TRUE(std::regex_match(*line, m, ready)) << *line;
    if (m.empty()) return s;
    s.port = std::stoi(m[1]);
    s.token = m[2];
    return s;
}

std::vector<fs::path> everything_under(const fs::path& folder) {
    std::vector<fs::path> out;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) out.push_back(entry.path());
    return out;
}

TEST(ServeProgram, PrintsOneReadyLineAndStartsWithoutTouchingTheHome) {
    TempHome home;
    Started serve = start_serve(home.path());
    ASSERT_NE(serve.port, 0);

    HttpClient client("127.0.0.1", serve.port);
    auto page = client.get("/index.html");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_NE(page->body.find("<html"), std::string::npos);

    // A call that reaches no body touches nothing either.
    auto call = client.post("/ipc/no_such_command", {{"X-Vosterly-Token", serve.token}}, "{}", "application/json");
    ASSERT_TRUE(call);
    EXPECT_EQ(call->body, "{\"err\":\"Command no_such_command not found\"}");

    // Start-up opens no database: the one thing it makes in the home is the database file it
    // holds the library's lock on, empty until the first command sets the library up.
    const fs::path support = home.path() / "Library/Application Support/Vosterly";
    EXPECT_EQ(everything_under(home.path()),
              (std::vector<fs::path>{home.path() / "Library", home.path() / "Library/Application Support", support,
                                     support / "vosterly.db"}));
    EXPECT_EQ(fs::file_size(support / "vosterly.db"), 0u);

    // Exactly one line: nothing more comes on standard output.
    EXPECT_FALSE(serve.process->read_line(300ms).has_value());
}

TEST(ServeProgram, EveryStartHasATokenOfItsOwn) {
    TempHome home, other_home;
    Started first = start_serve(home.path());
    Started second = start_serve(other_home.path());
    ASSERT_FALSE(first.token.empty());
    ASSERT_FALSE(second.token.empty());
    EXPECT_NE(first.token, second.token);
    EXPECT_NE(first.port, second.port);

    // One start's token opens nothing at the other.
    HttpClient client("127.0.0.1", second.port);
    auto call = client.post("/ipc/no_such_command", {{"X-Vosterly-Token", first.token}}, "{}", "application/json");
    ASSERT_TRUE(call);
    EXPECT_EQ(call->status, 403);
}

HttpResult post(const Started& serve, const std::string& name, const std::string& body) {
    HttpClient client("127.0.0.1", serve.port);
    client.set_read_timeout(std::chrono::seconds(30));
    return client.post(("/ipc/" + name).c_str(), {{"X-Vosterly-Token", serve.token}}, body, "application/json");
}

TEST(ServeProgram, RealCommandsAnswerSynchronouslyAndAsynchronously) {
    TempHome home;
    Started serve = start_serve(home.path());
    ASSERT_NE(serve.port, 0);
    const fs::path database = home.path() / "Library/Application Support/Vosterly/vosterly.db";
    EXPECT_EQ(fs::file_size(database), 0u);

    // Synchronous, on the request's thread: the first command that needs the database sets it up.
    auto tags = post(serve, "get_tags", "{}");
    ASSERT_TRUE(tags);
    EXPECT_EQ(tags->status, 200);
    const Json answer = Json::parse(tags->body);
    ASSERT_TRUE(answer.contains("ok")) << tags->body;
    EXPECT_TRUE(answer["ok"]["tags"].is_array());
    EXPECT_GT(fs::file_size(database), 0u);

    // Asynchronous, on the worker pool; the request waits for its task.
    auto saved = post(serve, "save_plugin_paths_setting", "{\"pluginPaths\":[\"~/Plugins\"]}");
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->body, "{\"ok\":null}");
    // Its decoding error comes back from the task the same way.
    auto refused = post(serve, "save_plugin_paths_setting", "{\"pluginPaths\":\"~/Plugins\"}");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->body.rfind("{\"err\":\"invalid args `pluginPaths` for command `save_plugin_paths_setting`", 0), 0u)
        << refused->body;
    // A raw byte body is refused by a command that takes arguments.
    HttpClient client("127.0.0.1", serve.port);
    auto bytes = client.post("/ipc/save_plugin_paths_setting", {{"X-Vosterly-Token", serve.token}}, "abc",
                             "application/octet-stream");
    ASSERT_TRUE(bytes);
    EXPECT_NE(bytes->body.find("bytes payload"), std::string::npos) << bytes->body;
}

TEST(ServeProgram, TheResetEndsTheProcessWithCodeZeroAfterAnswering) {
    TempHome home;
    Started serve = start_serve(home.path());
    ASSERT_NE(serve.port, 0);
    auto reset = post(serve, "reset_vosterly", "{}");
    ASSERT_TRUE(reset);
    EXPECT_EQ(reset->body, "{\"ok\":null}");
    EXPECT_EQ(serve.process->wait_exit(20s), 0) << serve.process->error_text();
}

int free_port() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

// The listening sockets of the kernel's table (/proc/net/tcp or tcp6) on `port`, as the
// addresses they listen on, in the table's own hexadecimal form.
std::vector<std::string> listening_on(const std::string& table, int port) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // the column names
    std::vector<std::string> addresses;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        const auto colon = local.rfind(':');
        if (colon == std::string::npos || state != "0A") continue;  // 0A: listening
        if (std::stoi(local.substr(colon + 1), nullptr, 16) == port) addresses.push_back(local.substr(0, colon));
    }
    return addresses;
}

TEST(ServeProgram, ListensOnTheGivenPortOfTheLoopbackAddressOnly) {
    TempHome home;
    // A port found free can be taken by another program before the host binds it; the host then
    // stops as it should on a busy port, and another free port is tried.
    int port = 0;
    for (int attempt = 0; attempt < 20 && port == 0; ++attempt) {
        const int tried = free_port();
        ChildProcess serve(VOSTERLY_SERVE_PROGRAM, {"--port", std::to_string(tried)}, {{"HOME", home.path().string()}});
        auto line = serve.read_line(60s);
        if (!line) {
            ASSERT_EQ(serve.wait_exit(20s), 101) << serve.error_text();
            continue;
        }
        EXPECT_TRUE(line->starts_with("Vosterly is at http://127.0.0.1:" + std::to_string(tried) + "/index.html#token="))
            << *line;
        port = tried;
        // Bound to 127.0.0.1 alone (0100007F, in the byte order of the table): another address of
        // this machine does not answer, nor does any IPv6 one.
        EXPECT_EQ(listening_on("/proc/net/tcp", port), std::vector<std::string>{"0100007F"});
        EXPECT_EQ(listening_on("/proc/net/tcp6", port), std::vector<std::string>{});
    }
    ASSERT_NE(port, 0) << "no free port could be bound";
}

TEST(ServeProgram, ABusyPortIsAFatalStop) {
    TempHome home, other_home;
    Started first = start_serve(home.path());
    ASSERT_NE(first.port, 0);
    ChildProcess second(VOSTERLY_SERVE_PROGRAM, {"--port", std::to_string(first.port)},
                        {{"HOME", other_home.path().string()}});
    EXPECT_EQ(second.wait_exit(20s), 101);
    EXPECT_NE(second.error_text().find("running the application failed"), std::string::npos)
        << second.error_text();
}

TEST(ServeProgram, ASecondHostOnOneLibraryStopsBeforeTheDatabaseAndAKilledOnesLockBlocksNothing) {
    TempHome home;
    const fs::path database = home.path() / "Library/Application Support/Vosterly/vosterly.db";
    Started first = start_serve(home.path());
    ASSERT_NE(first.port, 0);
    for (const auto& arguments : {std::vector<std::string>{}, std::vector<std::string>{"--port", "0"}}) {
        ChildProcess second(VOSTERLY_SERVE_PROGRAM, arguments, {{"HOME", home.path().string()}});
        EXPECT_EQ(second.wait_exit(20s), 3);
        EXPECT_TRUE(second.error_text().starts_with("Vosterly is already running: ")) << second.error_text();
        EXPECT_FALSE(second.read_line(0ms).has_value()) << "no address of its own";
    }
    EXPECT_EQ(fs::file_size(database), 0u) << "neither host has set the database up";
    // The first one goes on serving.
    auto answer = post(first, "get_tags", "{}");
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->body.starts_with("{\"ok\":")) << answer->body;

    // Killed, its lock goes with it: the next start takes the library over.
    first.process->signal(SIGKILL);
    ASSERT_EQ(first.process->wait_exit(20s), 128 + SIGKILL);
    Started next = start_serve(home.path());
    EXPECT_NE(next.port, 0) << next.process->error_text();
}

// The library is held by the database file itself, whatever happens beside it while the host
// runs, and whichever HOME reaches it: a second host stops as before.
TEST(ServeProgram, OneHostPerLibraryWhateverHappensBesideTheDatabaseAndThroughALinkToIt) {
    struct Case {
        const char* what;
        // Changes the support folder of the running host's HOME; answers the HOME to start the
        // second host with.
        std::function<fs::path(const fs::path& support, const fs::path& other_home)> change;
    };
    const std::vector<Case> cases = {
        {"a lock file beside it removed",
         [](const fs::path& support, const fs::path&) {
             fs::remove(support / "vosterly.lock");
             return support.parent_path().parent_path().parent_path();
         }},
        {"a lock file beside it replaced by a link",
         [](const fs::path& support, const fs::path& other_home) {
             fs::remove(support / "vosterly.lock");
             std::ofstream(other_home / "elsewhere").put('\n');
             fs::create_symlink(other_home / "elsewhere", support / "vosterly.lock");
             return support.parent_path().parent_path().parent_path();
         }},
        {"a lock file beside it renamed over",
         [](const fs::path& support, const fs::path&) {
             std::ofstream(support / "new").put('\n');
             fs::rename(support / "new", support / "vosterly.lock");
             return support.parent_path().parent_path().parent_path();
         }},
        {"another HOME whose database is a link to this one",
         [](const fs::path& support, const fs::path& other_home) {
             const fs::path other_support = other_home / "Library/Application Support/Vosterly";
             fs::create_directories(other_support);
             fs::create_symlink(support / "vosterly.db", other_support / "vosterly.db");
             return other_home;
         }},
    };
    for (const Case& c : cases) {
        TempHome home, other_home;
        const fs::path support = home.path() / "Library/Application Support/Vosterly";
        Started first = start_serve(home.path());
        ASSERT_NE(first.port, 0) << c.what;
        // The library is set up, as a host that has been used has it.
        auto tags = post(first, "get_tags", "{}");
        ASSERT_TRUE(tags && tags->body.starts_with("{\"ok\":")) << c.what;
        const fs::path second_home = c.change(support, other_home.path());
        ChildProcess second(VOSTERLY_SERVE_PROGRAM, {}, {{"HOME", second_home.string()}});
        EXPECT_EQ(second.wait_exit(20s), 3) << c.what;
        EXPECT_TRUE(second.error_text().starts_with("Vosterly is already running: ")) << c.what << ": "
                                                                                      << second.error_text();
        second.signal(SIGKILL);
        (void)second.wait_exit(20s);
    }
}

// The library a host opens is the file it locked at its start. A copy renamed into the
// database's place before the host's first call (a backup restored by hand) is not opened by
// it: its calls fail and say why, and a second host, finding the new file unlocked, has it to
// itself, so that no two hosts ever share one.
TEST(ServeProgram, ALibraryReplacedBeforeTheFirstCallIsNotOpenedByTheHostThatLockedTheOldOne) {
    TempHome home;
    const fs::path support = home.path() / "Library/Application Support/Vosterly";
    Started first = start_serve(home.path());
    ASSERT_NE(first.port, 0);
    std::ofstream(support / "restored.db").flush();
    fs::rename(support / "restored.db", support / "vosterly.db");
    Started second = start_serve(home.path());
    ASSERT_NE(second.port, 0) << second.process->error_text();

    const std::string refusal = "Failed to get tags: Failed to initialize database: the library file was replaced while "
                                "Vosterly was running: " + (support / "vosterly.db").string();
    for (int call = 0; call < 2; ++call) {
        auto refused = post(first, "get_tags", "{}");
        ASSERT_TRUE(refused);
        EXPECT_EQ(Json::parse(refused->body), Json({{"err", refusal}})) << refused->body;
    }
    auto tags = post(second, "get_tags", "{}");
    ASSERT_TRUE(tags);
    EXPECT_TRUE(tags->body.starts_with("{\"ok\":")) << tags->body;
}

// A lock that cannot be taken at all (here the database's name is a folder's) is no other host:
// the start goes on, and says that the library is unguarded.
TEST(ServeProgram, ALockThatCannotBeTakenIsToldAndDoesNotStopTheStart) {
    TempHome home;
    fs::create_directories(home.path() / "Library/Application Support/Vosterly/vosterly.db");
    Started serve = start_serve(home.path());
    ASSERT_NE(serve.port, 0) << serve.process->error_text();
    // Ended first, so that all it wrote to standard error has arrived.
    serve.process->signal(SIGTERM);
    ASSERT_TRUE(serve.process->wait_exit(20s).has_value());
    EXPECT_NE(serve.process->error_text().find("Could not lock the library at "), std::string::npos)
        << serve.process->error_text();
}

// The allocator's huge pages can only be asked for as the program starts: it starts itself
// again with them, keeping what the environment already sets, and keeps a choice made there.
// Whether the allocator asked shows in the flags of its mappings ("hg": huge pages advised).
TEST(ServeProgram, RunsWithHugePagesForItsAllocatorUnlessTheEnvironmentChoseOtherwise) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // The program is built like this test; the sanitizer's allocator takes the place of
    // glibc's, whose tunables then have nothing to act on.
    GTEST_SKIP() << "the sanitizer brings its own allocator: glibc's huge-page tunable does not reach it";
#endif
    auto advised_mappings = [](pid_t pid) {
        std::ifstream smaps("/proc/" + std::to_string(pid) + "/smaps");
        std::string line;
        int advised = 0;
        while (std::getline(smaps, line))
            if (line.starts_with("VmFlags:") && (line + " ").find(" hg ") != std::string::npos) ++advised;
        return advised;
    };
    TempHome home;
    struct Case {
        const char* tunables;
        bool advised;
    };
    for (const Case& c : {Case{"glibc.malloc.arena_max=4", true}, Case{"glibc.malloc.hugetlb=0", false}}) {
        ChildProcess serve(VOSTERLY_SERVE_PROGRAM, {}, {{"HOME", home.path().string()}, {"GLIBC_TUNABLES", c.tunables}});
        ASSERT_TRUE(serve.read_line(60s).has_value()) << serve.error_text();
        EXPECT_EQ(advised_mappings(serve.pid()) > 0, c.advised) << c.tunables;
    }
}

// The host with the page's connections open: an event stream, a kept-alive connection between
// its requests, and the call's own.
class ServeWithThePageOpen : public ::testing::Test {
protected:
    void start(const std::vector<std::pair<std::string, std::string>>& environment) {
        serve = std::make_unique<ChildProcess>(VOSTERLY_SERVE_PROGRAM, std::vector<std::string>{}, environment);
        auto line = serve->read_line(60s);
        ASSERT_TRUE(line.has_value()) << serve->error_text();
        static const std::regex ready(R"(^Vosterly is at http://127\.0\.0\.1:(\d+)/index\.html#token=([0-9a-f]{64})$)");
        std::smatch m;
        ASSERT_TRUE(std::regex_match(*line, m, ready)) << *line;
        port = std::stoi(m[1]);
        token = m[2];
        const std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
        events = std::make_unique<RawConnection>(port);
        ASSERT_TRUE(events->send("GET /events?token=" + token + " HTTP/1.1\r\n" + host + "\r\n"));
        ASSERT_TRUE(events->read_answer(10s, true)) << "the event stream did not open";
        kept_alive = std::make_unique<RawConnection>(port);
        ASSERT_TRUE(kept_alive->send("GET /index.html HTTP/1.1\r\n" + host + "\r\n"));
        ASSERT_TRUE(kept_alive->read_answer(10s));
    }

    // Calls `command` with `body` on a connection kept open meanwhile.
    Json call(const std::string& command, const std::string& body) {
        call_connection = std::make_unique<RawConnection>(port);
        EXPECT_TRUE(call_connection->send("POST /ipc/" + command + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                          "\r\nX-Vosterly-Token: " + token + "\r\nContent-Type: application/json\r\n" +
                                          "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body));
        auto answer = call_connection->read_answer(30s);
        EXPECT_TRUE(answer) << command;
        return answer ? Json::parse(answer->body) : Json();
    }

    std::unique_ptr<ChildProcess> serve;
    int port = 0;
    std::string token;
    std::unique_ptr<RawConnection> events, kept_alive, call_connection;
};

// What a program started with `environment` gets, as "NAME=value" entries: this process's
// environment with those entries replacing or added to its own.
std::set<std::string> environment_given(const std::vector<std::pair<std::string, std::string>>& environment) {
    std::set<std::string> entries;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry(*e);
        const std::string name = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (const auto& [key, value] : environment) replaced = replaced || key == name;
        if (!replaced) entries.insert(entry);
    }
    for (const auto& [key, value] : environment) entries.insert(key + "=" + value);
    return entries;
}

std::set<std::string> environment_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::set<std::string> entries;
    std::string entry;
    while (std::getline(in, entry, '\0')) entries.insert(entry);
    return entries;
}

bool wait_for_file(const fs::path& path) {
    return test::eventually([&] { return fs::exists(path); });
}

// Every tool the host runs (here the file manager's stand-in, for reveal_in_finder) inherited the
// page's sockets, and the allocator setting the host restarts itself with.
TEST_F(ServeWithThePageOpen, ToolsItRunsHoldNoneOfItsDescriptorsAndGetTheEnvironmentItWasGiven) {
    TempHome home;
    FakeTools tools;
    const fs::path seen = home.path() / "seen";
    fs::create_directories(seen);
    // The stand-in writes down what it was started with: its environment, and where each of its
    // descriptors leads.
    tools.add("vosterly-reveal", "cat /proc/$$/environ > '" + (seen / "environ.part").string() + "'\n"
                                 "for fd in /proc/$$/fd/*; do echo \"${fd##*/} $(readlink \"$fd\")\"; done > '" +
                                 (seen / "fds.part").string() + "'\n"
                                 "mv '" + (seen / "environ.part").string() + "' '" + (seen / "environ").string() + "'\n"
                                 "mv '" + (seen / "fds.part").string() + "' '" + (seen / "fds").string() + "'\n");
    struct Case {
        const char* what;
        std::optional<std::string> tunables;
    };
    for (const Case& c : {Case{"no allocator setting of its own", std::nullopt},
                          Case{"an allocator setting of its own", "glibc.malloc.arena_max=4"}}) {
        SCOPED_TRACE(c.what);
        fs::remove(seen / "environ");
        fs::remove(seen / "fds");
        if (c.tunables) {
            ::setenv("GLIBC_TUNABLES", c.tunables->c_str(), 1);
        } else {
            ::unsetenv("GLIBC_TUNABLES");
        }
        const std::vector<std::pair<std::string, std::string>> environment = {{"HOME", home.path().string()}};
        start(environment);
        ASSERT_EQ(call("reveal_in_finder", "{\"path\":\"/tmp\"}"), Json::parse(R"({"ok":null})"));
        ASSERT_TRUE(wait_for_file(seen / "fds")) << serve->error_text();
        ASSERT_TRUE(wait_for_file(seen / "environ"));
        std::ifstream fds(seen / "fds");
        std::string line;
        int looked_at = 0;
        while (std::getline(fds, line)) {
            ++looked_at;
            EXPECT_EQ(line.find("socket:"), std::string::npos) << "the tool holds a socket of the host's: " << line;
        }
        EXPECT_GE(looked_at, 3);
        EXPECT_EQ(environment_file(seen / "environ"), environment_given(environment));
        serve.reset();
    }
}

// Close-on-exec as each descriptor is made, so that no tool another thread starts at the same
// moment can inherit it either.
TEST_F(ServeWithThePageOpen, EveryDescriptorItOpensIsCloseOnExec) {
    TempHome home;
    start({{"HOME", home.path().string()}});
    ASSERT_TRUE(call("get_tags", "{}").contains("ok"));  // the database is open too
    const fs::path fds = "/proc/" + std::to_string(serve->pid()) + "/fd";
    int sockets = 0;
    for (const auto& entry : fs::directory_iterator(fds)) {
        const int fd = std::stoi(entry.path().filename().string());
        if (fd <= 2) continue;
        std::error_code error;
        const std::string target = fs::read_symlink(entry.path(), error).string();
        if (target.starts_with("socket:")) ++sockets;
        std::ifstream info("/proc/" + std::to_string(serve->pid()) + "/fdinfo/" + std::to_string(fd));
        std::string field;
        std::string flags;
        while (info >> field) {
            if (field == "flags:") {
                info >> flags;
                break;
            }
        }
        ASSERT_FALSE(flags.empty()) << fd;
        EXPECT_NE(std::stoul(flags, nullptr, 8) & O_CLOEXEC, 0u) << "descriptor " << fd << " (" << target << ")";
    }
    // The listening socket, the event stream, the kept-alive connection and the call's own.
    EXPECT_GE(sockets, 4);
}

TEST(ServeProgram, RefusesArgumentsItDoesNotKnow) {
    TempHome home;
    for (std::vector<std::string> arguments : std::vector<std::vector<std::string>>{
             {"--port"}, {"--port", "http"}, {"--port", "70000"}, {"--port", "-1"}, {"--verbose"}}) {
        ChildProcess serve(VOSTERLY_SERVE_PROGRAM, arguments, {{"HOME", home.path().string()}});
        EXPECT_EQ(serve.wait_exit(20s), 2);
        EXPECT_NE(serve.error_text().find("usage: vosterly-serve [--port N]"), std::string::npos);
        EXPECT_FALSE(serve.read_line(100ms).has_value());
    }
}

}  // namespace
}  // namespace vosterly::test
