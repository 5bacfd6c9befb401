// vosterly as a whole program under an X server of its own: the window "Vosterly" opens at
// 1200x800 with the page drawn in it, and a start without a display is a fatal stop.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <thread>

#include "helpers/child_process.hpp"
#include "helpers/x_server.hpp"
#include "support/temp_home.hpp"

namespace vosterly::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The number of distinct colours on the screen.
int screen_colours(const std::string& display, const fs::path& shot) {
    output_of("import", {"-window", "root", shot.string()}, {{"DISPLAY", display}});
    const std::string count = output_of("convert", {shot.string(), "-format", "%k", "info:"});
    return count.empty() ? 0 : std::stoi(count);
}

TEST(WindowProgram, OpensTheMainWindowWithThePage) {
    if (!XServer::available()) GTEST_SKIP() << "Xvfb is not installed: the window test needs it";
    for (const char* tool : {"xwininfo", "import", "convert"})
        ASSERT_TRUE(program_on_path(tool)) << tool << " is missing (x11-utils, imagemagick)";
    XServer x;
    ASSERT_TRUE(x.display().has_value());
    TempHome home;
    const std::string display = *x.display();
    const fs::path shot = home.path() / "shot.png";
    // Before the window: an empty screen has one colour.
    const int empty_screen = screen_colours(display, shot);

    ChildProcess window(VOSTERLY_WINDOW_PROGRAM, {}, {{"HOME", home.path().string()}, {"DISPLAY", display}});
    ASSERT_TRUE(window.started());

    // The top-level window, named by its title, at its configured size. GTK also names a
    // 10x10 helper window after the program: the largest window of that name is ours. It may
    // be mapped at a provisional size first, so the size is read until it settles.
    static const std::regex named(R"re("Vosterly": \("vosterly" "Vosterly"\)\s+(\d+)x(\d+))re");
    int width = 0, height = 0;
    std::string tree;
    for (int i = 0; i < 300 && !(width == 1200 && height == 800); ++i) {
        std::this_thread::sleep_for(100ms);
        tree = output_of("xwininfo", {"-root", "-tree"}, {{"DISPLAY", display}});
        width = height = 0;
        for (std::sregex_iterator m(tree.begin(), tree.end(), named), end; m != end; ++m) {
            if (std::stoi((*m)[1]) > width) {
                width = std::stoi((*m)[1]);
                height = std::stoi((*m)[2]);
            }
        }
    }
    ASSERT_GT(width, 10) << tree << window.error_text();
    EXPECT_EQ(width, 1200);
    EXPECT_EQ(height, 800);

    // The page is drawn: the screen is no longer blank. The page's own first call (whose
    // answer it shows) goes through the message handler on the way.
    int colours = 0;
    for (int i = 0; i < 60 && colours < 50; ++i) {
        std::this_thread::sleep_for(250ms);
        colours = screen_colours(display, shot);
    }
    EXPECT_LE(empty_screen, 2);
    EXPECT_GE(colours, 50) << "the window shows (almost) nothing";
    EXPECT_FALSE(window.wait_exit(0ms).has_value()) << window.error_text();

    // The page's first call (get_tags) went through the message handler to the dispatcher:
    // it is what made the database.
    const fs::path database = home.path() / "Library/Application Support/Vosterly/vosterly.db";
    for (int i = 0; i < 100 && !fs::exists(database); ++i) std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(fs::exists(database));

}

TEST(WindowProgram, WithoutADisplayItIsAFatalStop) {
    TempHome home;
    ChildProcess window(VOSTERLY_WINDOW_PROGRAM, {},
                        {{"HOME", home.path().string()}, {"DISPLAY", ":9999"}, {"WAYLAND_DISPLAY", ""}});
    EXPECT_EQ(window.wait_exit(30s), 101);
    EXPECT_NE(window.error_text().find("running the application failed"), std::string::npos) << window.error_text();
    EXPECT_FALSE(fs::exists(home.path() / "Library"));
}

}  // namespace
}  // namespace vosterly::test
