// vosterly-serve as a whole program: its one ready line, a fresh token per start, its port
// option, and a start-up that touches nothing in the home folder.
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "helpers/child_process.hpp"
#include "lib/json.hpp"
#include "support/temp_home.hpp"

namespace vosterly::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

struct Started {
    std::unique_ptr<ChildProcess> process;
    int port = 0;
    std::string token;
};

Started start_serve(const fs::path& home, std::vector<std::string> arguments = {}) {
    Started s;
    s.process = std::make_unique<ChildProcess>(VOSTERLY_SERVE_PROGRAM, arguments,
                                               std::vector<std::pair<std::string, std::string>>{{"HOME", home.string()}});
    auto line = s.process->read_line(20s);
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

    httplib::Client client("127.0.0.1", serve.port);
    auto page = client.Get("/index.html");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_NE(page->body.find("<html"), std::string::npos);

    // A call that reaches no body touches nothing either.
    auto call = client.Post("/ipc/no_such_command", {{"X-Vosterly-Token", serve.token}}, "{}", "application/json");
    ASSERT_TRUE(call);
    EXPECT_EQ(call->body, "{\"err\":\"Command no_such_command not found\"}");

    // Start-up opens no database: nothing under Library, nothing in the home at all.
    EXPECT_FALSE(fs::exists(home.path() / "Library"));
    EXPECT_TRUE(everything_under(home.path()).empty());

    // Exactly one line: nothing more comes on standard output.
    EXPECT_FALSE(serve.process->read_line(300ms).has_value());
}

TEST(ServeProgram, EveryStartHasATokenOfItsOwn) {
    TempHome home;
    Started first = start_serve(home.path());
    Started second = start_serve(home.path());
    ASSERT_FALSE(first.token.empty());
    ASSERT_FALSE(second.token.empty());
    EXPECT_NE(first.token, second.token);
    EXPECT_NE(first.port, second.port);

    // One start's token opens nothing at the other.
    httplib::Client client("127.0.0.1", second.port);
    auto call = client.Post("/ipc/no_such_command", {{"X-Vosterly-Token", first.token}}, "{}", "application/json");
    ASSERT_TRUE(call);
    EXPECT_EQ(call->status, 403);
}

httplib::Result post(const Started& serve, const std::string& name, const std::string& body) {
    httplib::Client client("127.0.0.1", serve.port);
    client.set_read_timeout(30, 0);
    return client.Post(("/ipc/" + name).c_str(), {{"X-Vosterly-Token", serve.token}}, body, "application/json");
}

TEST(ServeProgram, RealCommandsAnswerSynchronouslyAndAsynchronously) {
    TempHome home;
    Started serve = start_serve(home.path());
    ASSERT_NE(serve.port, 0);
    const fs::path database = home.path() / "Library/Application Support/Vosterly/vosterly.db";
    EXPECT_FALSE(fs::exists(database));

    // Synchronous, on the request's thread: the first command that needs the database makes it.
    auto tags = post(serve, "get_tags", "{}");
    ASSERT_TRUE(tags);
    EXPECT_EQ(tags->status, 200);
    const Json answer = Json::parse(tags->body);
    ASSERT_TRUE(answer.contains("ok")) << tags->body;
    EXPECT_TRUE(answer["ok"]["tags"].is_array());
    EXPECT_TRUE(fs::exists(database));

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
    httplib::Client client("127.0.0.1", serve.port);
    auto bytes = client.Post("/ipc/save_plugin_paths_setting", {{"X-Vosterly-Token", serve.token}}, "abc",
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

TEST(ServeProgram, ListensOnTheGivenPortOfTheLoopbackAddressOnly) {
    TempHome home;
    const int port = free_port();
    Started serve = start_serve(home.path(), {"--port", std::to_string(port)});
    EXPECT_EQ(serve.port, port);
    // Bound to 127.0.0.1 alone: another address of this machine does not answer.
    const std::string listening = output_of("ss", {"-Hltn", "sport = :" + std::to_string(port)});
    if (!listening.empty()) {
        EXPECT_NE(listening.find("127.0.0.1:" + std::to_string(port)), std::string::npos) << listening;
        for (const char* any : {"0.0.0.0:", "*:", "[::]:"})
            EXPECT_EQ(listening.find(any + std::to_string(port)), std::string::npos) << listening;
    }
}

TEST(ServeProgram, ABusyPortIsAFatalStop) {
    TempHome home;
    Started first = start_serve(home.path());
    ASSERT_NE(first.port, 0);
    ChildProcess second(VOSTERLY_SERVE_PROGRAM, {"--port", std::to_string(first.port)},
                        {{"HOME", home.path().string()}});
    EXPECT_EQ(second.wait_exit(20s), 101);
    EXPECT_NE(second.error_text().find("running the application failed"), std::string::npos)
        << second.error_text();
}

// The allocator's huge pages can only be asked for as the program starts: it starts itself
// again with them, keeping what the environment already sets, and keeps a choice made there.
// Whether the allocator asked shows in the flags of its mappings ("hg": huge pages advised).
TEST(ServeProgram, RunsWithHugePagesForItsAllocatorUnlessTheEnvironmentChoseOtherwise) {
#if defined(__SANITIZE_ADDRESS__)
    // The program is built like this test; AddressSanitizer's allocator takes the place of
    // glibc's, whose tunables then have nothing to act on.
    GTEST_SKIP() << "AddressSanitizer brings its own allocator: glibc's huge-page tunable does not reach it";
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
        ASSERT_TRUE(serve.read_line(20s).has_value()) << serve.error_text();
        EXPECT_EQ(advised_mappings(serve.pid()) > 0, c.advised) << c.tunables;
    }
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
