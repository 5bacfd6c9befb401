// vosterly as a whole program under an X server of its own: the window "Vosterly" opens at
// 1200x800 with the page drawn in it, and a start without a display is a fatal stop.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <thread>

#include "helpers/child_process.hpp"
#include "helpers/x_server.hpp"
#include "support/plugin_fixtures.hpp"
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

// How many pixels of the screenshot have exactly this colour ("#RRGGBB").
long pixels_of(const fs::path& shot, const std::string& colour) {
    const std::string histogram = output_of("convert", {shot.string(), "-format", "%c", "histogram:info:-"});
    const std::regex line("(\\d+): \\([^)]*\\) " + colour + "\\b", std::regex::icase);
    std::smatch m;
    return std::regex_search(histogram, m, line) ? std::stol(m[1]) : 0;
}

// The user's library, found by the start-up scan, listed in the window: each row's format tile
// is drawn in its own colour. The screenshot stays in the build tree for a person to look at.
TEST(WindowProgram, ListsTheLibraryInTheUsersFolders) {
    if (!XServer::available()) GTEST_SKIP() << "Xvfb is not installed: the window test needs it";
    for (const char* tool : {"import", "convert"}) ASSERT_TRUE(program_on_path(tool)) << tool << " is missing";
    XServer x;
    ASSERT_TRUE(x.display().has_value());
    TempHome home;
    const std::string plugins = (home.path() / "Library/Audio/Plug-Ins").string();
    make_simple_bundle(plugins + "/VST3/Window Echo.vst3", "Window Echo", "com.acme.WindowEcho");
    make_simple_bundle(plugins + "/Components/Window Synth.component", "Window Synth", "com.acme.WindowSynth");
    const std::string display = *x.display();
    const fs::path shots = fs::path(VOSTERLY_BINARY_DIR) / "tests/hosts/shots";
    fs::create_directories(shots);
    const fs::path shot = shots / "window-list.png";

    ChildProcess window(VOSTERLY_WINDOW_PROGRAM, {}, {{"HOME", home.path().string()}, {"DISPLAY", display}});
    ASSERT_TRUE(window.started());
    // The VST3 tile is teal, the Audio Unit's purple; each is a 48-pixel square.
    long vst3 = 0, au = 0;
    for (int i = 0; i < 120 && (vst3 < 1000 || au < 1000); ++i) {
        std::this_thread::sleep_for(250ms);
        output_of("import", {"-window", "root", shot.string()}, {{"DISPLAY", display}});
        vst3 = pixels_of(shot, "#0D9488");
        au = pixels_of(shot, "#9333EA");
    }
    EXPECT_GE(vst3, 1000) << "no VST3 row in " << shot << window.error_text();
    EXPECT_GE(au, 1000) << "no Audio Unit row in " << shot;
    EXPECT_FALSE(window.wait_exit(0ms).has_value()) << window.error_text();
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
