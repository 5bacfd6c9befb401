// vosterly as a whole program under an X server of its own: the window "Vosterly" opens with
// its menu bar over the page's 1200x800 and the page drawn in it, and a start without a display
// is a fatal stop.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <thread>
#include <utility>

#include "helpers/child_process.hpp"
#include "helpers/x_server.hpp"
#include "platform/file_lock.hpp"
#include "support/eventually.hpp"
#include "support/plugin_fixtures.hpp"
#include "support/temp_home.hpp"

namespace vosterly::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A rectangle of the screen: left, top, width, height.
struct Area {
    int x = 0, y = 0, width = 1280, height = 900;
};

std::string crop_of(const Area& area) { return fmt::format("{}x{}+{}+{}", area.width, area.height, area.x, area.y); }

// The number of distinct colours in an area of the screen.
int screen_colours(const std::string& display, const fs::path& shot, const Area& area = {}) {
    output_of("import", {"-window", "root", shot.string()}, {{"DISPLAY", display}});
    const std::string count = output_of("convert", {shot.string(), "-crop", crop_of(area), "+repage", "-format", "%k", "info:"});
    return count.empty() ? 0 : std::stoi(count);
}

// A fingerprint of the pixels in an area of the screen.
std::string screen_fingerprint(const std::string& display, const fs::path& shot, const Area& area = {}) {
    output_of("import", {"-window", "root", shot.string()}, {{"DISPLAY", display}});
    return output_of("convert", {shot.string(), "-crop", crop_of(area), "+repage", "-format", "%#", "info:"});
}

// The size of the top-level window, named by its title, once it has its configured width and
// is taller than the page's configured height (the menu bar is on top of it). GTK also names a
// 10x10 helper window after the program: the largest window of that name is ours. It may be
// mapped at a provisional size first, so the size is read until it settles. `tree` gets what
// the window tree last looked like.
std::pair<int, int> main_window_size(const std::string& display, std::string& tree) {
    static const std::regex named(R"re("Vosterly": \("vosterly" "Vosterly"\)\s+(\d+)x(\d+))re");
    int width = 0, height = 0;
    test::eventually([&] {
        tree = output_of("xwininfo", {"-root", "-tree"}, {{"DISPLAY", display}});
        width = height = 0;
        for (std::sregex_iterator m(tree.begin(), tree.end(), named), end; m != end; ++m) {
            if (std::stoi((*m)[1]) > width) {
                width = std::stoi((*m)[1]);
                height = std::stoi((*m)[2]);
            }
        }
        return width == 1200 && height > 800;
    }, test::kPatience, 100ms);
    return {width, height};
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

    // The configured size with the menu bar's height on top (the page's own size is measured
    // in-process).
    std::string tree;
    const auto [width, height] = main_window_size(display, tree);
    ASSERT_GT(width, 10) << tree << window.error_text();
    EXPECT_EQ(width, 1200);
    EXPECT_GT(height, 800);
    EXPECT_LT(height, 900);

    // The page is drawn: below the menu bar the window is no longer blank. The page's own
    // first call (whose answer it shows) goes through the message handler on the way.
    const Area page{0, height - 800, 1200, 800};
    int colours = 0;
    test::eventually([&] { return (colours = screen_colours(display, shot, page)) >= 50; }, test::kPatience, 250ms);
    EXPECT_LE(empty_screen, 2);
    EXPECT_GE(colours, 50) << "the window shows (almost) nothing";
    EXPECT_FALSE(window.wait_exit(0ms).has_value()) << window.error_text();

    // The page's first call (get_tags) went through the message handler to the dispatcher:
    // it is what made the database.
    const fs::path database = home.path() / "Library/Application Support/Vosterly/vosterly.db";
    EXPECT_TRUE(test::eventually([&] { return fs::exists(database); }));

}

// The teal of a VST3 row's tile: seen in its exact colour only once the splash that fades over
// the list has gone.
constexpr const char* kVst3Teal = "#0D9488";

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
    test::eventually([&] {
        output_of("import", {"-window", "root", shot.string()}, {{"DISPLAY", display}});
        vst3 = pixels_of(shot, kVst3Teal);
        au = pixels_of(shot, "#9333EA");
        return vst3 >= 1000 && au >= 1000;
    }, test::kPatience, 250ms);
    EXPECT_GE(vst3, 1000) << "no VST3 row in " << shot << window.error_text();
    EXPECT_GE(au, 1000) << "no Audio Unit row in " << shot;
    EXPECT_FALSE(window.wait_exit(0ms).has_value()) << window.error_text();
}

// The pixels of an area of a screenshot taken before.
std::string shot_fingerprint(const fs::path& shot, const Area& area) {
    return output_of("convert", {shot.string(), "-crop", crop_of(area), "+repage", "-format", "%#", "info:"});
}

// The toolbar's "Uninstall Selected" as the window draws it.
constexpr const char* kUninstallRed = "#E7000B";

// Where the screenshot shows this colour ("#RRGGBB"): the box around every pixel of it, or
// nothing when none has it.
std::optional<Area> where_colour_is(const fs::path& shot, const std::string& colour) {
    const std::string box = output_of("convert", {shot.string(), "-fill", "black", "+opaque", colour, "-fill", "white",
                                                  "-opaque", colour, "-format", "%@", "info:"});
    static const std::regex geometry(R"((\d+)x(\d+)\+(\d+)\+(\d+))");
    std::smatch m;
    if (!std::regex_search(box, m, geometry)) return std::nullopt;
    const Area found{std::stoi(m[3]), std::stoi(m[4]), std::stoi(m[1]), std::stoi(m[2])};
    // No pixel of the colour gives an empty box.
    if (found.width == 0 || found.height == 0) return std::nullopt;
    return found;
}

// The visible windows of exactly this title, by id.
std::set<std::string> windows_titled(const std::string& display, const std::string& title) {
    const std::string ids = output_of("xdotool", {"search", "--onlyvisible", "--name", "^" + title + "$"}, {{"DISPLAY", display}});
    std::set<std::string> out;
    std::istringstream lines(ids);
    for (std::string id; std::getline(lines, id);)
        if (!id.empty()) out.insert(id);
    return out;
}

// The part of the screen a window covers.
Area area_of_window(const std::string& display, const std::string& id) {
    const std::string shell = output_of("xdotool", {"getwindowgeometry", "--shell", id}, {{"DISPLAY", display}});
    auto value = [&](const char* key) {
        std::smatch m;
        const std::regex line(std::string("(^|\n)") + key + "=(-?\\d+)");
        return std::regex_search(shell, m, line) ? std::stoi(m[2]) : 0;
    };
    return {value("X"), value("Y"), value("WIDTH"), value("HEIGHT")};
}

Area overlap(const Area& a, const Area& b) {
    const int left = std::max(a.x, b.x), top = std::max(a.y, b.y);
    const int right = std::min(a.x + a.width, b.x + b.width), bottom = std::min(a.y + a.height, b.y + b.height);
    return {left, top, std::max(0, right - left), std::max(0, bottom - top)};
}

// Waits until the page has shown its list and stays still: the VST3 row's tile drawn, and two
// screenshots in a row alike. Whatever the machine's load, the page is then what a later
// screenshot is compared with (a stillness alone can be a starved splash between two frames).
bool page_at_rest(const std::string& display, const fs::path& shot) {
    std::string screen, last;
    return test::eventually([&] {
        last = std::exchange(screen, screen_fingerprint(display, shot));
        return screen == last && where_colour_is(shot, kVst3Teal).has_value();
    }, test::kPatience, 500ms);
}

// Without a compositing manager (as here) the window paints again where a closed menu was; the
// web view, drawing through its own compositor, left the menu's picture over the page until the
// page next changed.
TEST(WindowProgram, ThePageIsDrawnAgainWhereAClosedMenuWas) {
    if (!XServer::available()) GTEST_SKIP() << "Xvfb is not installed: the window test needs it";
    for (const char* tool : {"xwininfo", "xdotool", "import", "convert"})
        ASSERT_TRUE(program_on_path(tool)) << tool << " is missing (x11-utils, xdotool, imagemagick)";
    XServer x;
    ASSERT_TRUE(x.display().has_value());
    TempHome home;
    make_simple_bundle((home.path() / "Library/Audio/Plug-Ins/VST3/Window Echo.vst3").string(), "Window Echo",
                       "com.acme.WindowEcho");
    const std::string display = *x.display();
    const fs::path shot = home.path() / "shot.png";
    ChildProcess window(VOSTERLY_WINDOW_PROGRAM, {}, {{"HOME", home.path().string()}, {"DISPLAY", display}});
    ASSERT_TRUE(window.started());
    auto xdotool = [&](const std::vector<std::string>& arguments) { output_of("xdotool", arguments, {{"DISPLAY", display}}); };

    // The page drawn and at rest: its splash, whose bar moves as long as it is shown, gone.
    std::string tree;
    const auto [width, height] = main_window_size(display, tree);
    ASSERT_EQ(width, 1200) << tree << window.error_text();
    const int menu_height = height - 800;
    ASSERT_TRUE(page_at_rest(display, shot)) << "the page does not come to rest" << window.error_text();

    // The application menu's title is at the window's top left, and its menu opens below it,
    // over the page. The pointer comes onto the title once the window is there, or the window
    // never hears of it; what the pointer's arrival redraws is drawn before the page is taken
    // as it is at rest.
    xdotool({"mousemove", "12", std::to_string(menu_height / 2)});
    ASSERT_TRUE(page_at_rest(display, shot)) << "the page does not come to rest" << window.error_text();
    const Area below_the_title{0, menu_height + 12, 120, 20};
    const std::string at_rest = screen_fingerprint(display, shot, below_the_title);
    xdotool({"click", "1"});
    const bool opened = test::eventually([&] { return screen_fingerprint(display, shot, below_the_title) != at_rest; },
                                         test::kPatience, 250ms);
    ASSERT_TRUE(opened) << "the menu did not open over the page";
    xdotool({"key", "Escape"});
    const bool drawn_again = test::eventually([&] { return screen_fingerprint(display, shot, below_the_title) == at_rest; },
                                              test::kPatience, 250ms);
    EXPECT_TRUE(drawn_again) << "the closed menu is still seen over the page";
    EXPECT_FALSE(window.wait_exit(0ms).has_value()) << window.error_text();
}

// Without a compositing manager (as here) the window paints again where a closed panel was, as
// it does where a closed menu was: the About panel and the question the page asks before it
// uninstalls the ticked plug-ins each leave the page as it was before them.
TEST(WindowProgram, ThePageIsDrawnAgainWhereAClosedPanelWas) {
    if (!XServer::available()) GTEST_SKIP() << "Xvfb is not installed: the window test needs it";
    for (const char* tool : {"xwininfo", "xdotool", "import", "convert"})
        ASSERT_TRUE(program_on_path(tool)) << tool << " is missing (x11-utils, xdotool, imagemagick)";
    XServer x;
    ASSERT_TRUE(x.display().has_value());
    TempHome home;
    make_simple_bundle((home.path() / "Library/Audio/Plug-Ins/VST3/Window Echo.vst3").string(), "Window Echo",
                       "com.acme.WindowEcho");
    const std::string display = *x.display();
    const fs::path shots = fs::path(VOSTERLY_BINARY_DIR) / "tests/hosts/shots";
    fs::create_directories(shots);
    const fs::path before = home.path() / "before.png";
    const fs::path shot = home.path() / "shot.png";
    ChildProcess window(VOSTERLY_WINDOW_PROGRAM, {}, {{"HOME", home.path().string()}, {"DISPLAY", display}});
    ASSERT_TRUE(window.started());
    auto xdotool = [&](const std::vector<std::string>& arguments) { output_of("xdotool", arguments, {{"DISPLAY", display}}); };
    auto take_shot = [&](const fs::path& file) { output_of("import", {"-window", "root", file.string()}, {{"DISPLAY", display}}); };

    std::string tree;
    const auto [width, height] = main_window_size(display, tree);
    ASSERT_EQ(width, 1200) << tree << window.error_text();
    const int menu_height = height - 800;
    const Area page{0, menu_height, 1200, 800};
    auto at_rest = [&] { return page_at_rest(display, shot); };
    ASSERT_TRUE(at_rest()) << "the page does not come to rest" << window.error_text();

    // Opens a panel with `open`, finds it by its title, closes it with Escape and answers
    // whether the page where it was is drawn as before it. `name` names the screenshots kept.
    auto drawn_again_after = [&](const std::string& name, const std::string& title, const std::function<void()>& open) {
        const std::set<std::string> earlier = windows_titled(display, title);
        take_shot(before);
        open();
        std::string panel;
        test::eventually([&] {
            for (const std::string& id : windows_titled(display, title))
                if (!earlier.contains(id)) panel = id;
            return !panel.empty();
        }, test::kPatience, 100ms);
        if (panel.empty()) {
            ADD_FAILURE() << "no panel " << title << " was shown" << window.error_text();
            return false;
        }
        take_shot(shots / ("window-" + name + "-open.png"));
        const Area covered = overlap(area_of_window(display, panel), page);
        EXPECT_GT(covered.width * covered.height, 10000) << name << ": the panel is over the page";
        xdotool({"windowfocus", "--sync", panel});
        xdotool({"key", "Escape"});
        EXPECT_TRUE(test::eventually([&] { return !windows_titled(display, title).contains(panel); }, test::kPatience, 100ms))
            << name << ": the panel did not close";
        const std::string was = shot_fingerprint(before, covered);
        const bool drawn = test::eventually([&] {
            take_shot(shot);
            return shot_fingerprint(shot, covered) == was;
        }, test::kPatience, 250ms);
        fs::copy_file(before, shots / ("window-" + name + "-before.png"), fs::copy_options::overwrite_existing);
        fs::copy_file(shot, shots / ("window-" + name + "-after.png"), fs::copy_options::overwrite_existing);
        return drawn;
    };

    // About, from the application menu at the window's top left: its first item. The pointer
    // comes onto the title once the window is there, or the window never hears of it.
    xdotool({"mousemove", "12", std::to_string(menu_height / 2)});
    ASSERT_TRUE(at_rest());
    EXPECT_TRUE(drawn_again_after("about", "About Vosterly", [&] {
        const Area below_the_title{0, menu_height + 12, 120, 20};
        const std::string closed = screen_fingerprint(display, shot, below_the_title);
        xdotool({"click", "1"});
        test::eventually([&] { return screen_fingerprint(display, shot, below_the_title) != closed; }, test::kPatience, 250ms);
        xdotool({"key", "Down"});
        xdotool({"key", "Return"});
    })) << "the closed About panel is still seen over the page";

    // Tick the row (its check box is left of the tile), and ask to uninstall it: the question's
    // No (Escape) changes nothing on the page.
    take_shot(shot);
    const std::optional<Area> tile = where_colour_is(shot, kVst3Teal);
    ASSERT_TRUE(tile.has_value());
    xdotool({"mousemove", std::to_string(tile->x - 26), std::to_string(tile->y + tile->height / 2)});
    xdotool({"click", "1"});
    // The toolbar's "Uninstall Selected" is the one red thing on the page.
    std::optional<Area> uninstall;
    test::eventually([&] {
        take_shot(shot);
        return (uninstall = where_colour_is(shot, kUninstallRed)).has_value();
    }, test::kPatience, 250ms);
    ASSERT_TRUE(uninstall.has_value()) << "no Uninstall Selected button in " << shot;
    xdotool({"mousemove", std::to_string(uninstall->x + uninstall->width / 2), std::to_string(uninstall->y + uninstall->height / 2)});
    ASSERT_TRUE(at_rest());
    EXPECT_TRUE(drawn_again_after("uninstall-question", "Vosterly", [&] { xdotool({"click", "1"}); }))
        << "the closed question is still seen over the page";
    EXPECT_FALSE(window.wait_exit(0ms).has_value()) << window.error_text();
}

// Holds the library lock of `home` as another running Vosterly does, until it goes.
class OtherHost {
public:
    explicit OtherHost(const fs::path& home) {
        const fs::path support = home / "Library/Application Support/Vosterly";
        fs::create_directories(support);
        fd_ = ::open((support / "vosterly.db").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        struct flock lock = {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        lock.l_start = kProcessLockByte;
        lock.l_len = 1;
        locked_ = fd_ >= 0 && ::fcntl(fd_, F_OFD_SETLK, &lock) == 0;
    }
    ~OtherHost() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool locked() const { return locked_; }

private:
    int fd_ = -1;
    bool locked_ = false;
};

TEST(WindowProgram, ASecondStartOnOneLibraryShowsWhyInAPanelAndEnds) {
    if (!XServer::available()) GTEST_SKIP() << "Xvfb is not installed: the window test needs it";
    ASSERT_TRUE(program_on_path("xdotool")) << "xdotool is missing";
    XServer x;
    ASSERT_TRUE(x.display().has_value());
    TempHome home;
    const std::string display = *x.display();
    const fs::path support = home.path() / "Library/Application Support/Vosterly";
    {
        OtherHost other(home.path());
        ASSERT_TRUE(other.locked());
        ChildProcess window(VOSTERLY_WINDOW_PROGRAM, {}, {{"HOME", home.path().string()}, {"DISPLAY", display}});
        ASSERT_TRUE(window.started());
        // The panel, and only the panel: no main window is made.
        std::string panel;
        test::eventually([&] {
            panel = output_of("xdotool", {"search", "--onlyvisible", "--name", "^Vosterly$"}, {{"DISPLAY", display}});
            return !panel.empty() || window.wait_exit(0ms);
        }, test::kPatience, 100ms);
        ASSERT_FALSE(panel.empty()) << "no panel was shown: " << window.error_text();
        ASSERT_EQ(panel.find('\n'), panel.size() - 1) << "one window only: " << panel;
        panel.pop_back();
        EXPECT_NE(output_of("xwininfo", {"-id", panel}, {{"DISPLAY", display}}).find("Map State: IsViewable"),
                  std::string::npos);
        EXPECT_FALSE(window.wait_exit(0ms).has_value()) << "the panel waits for the user";
        output_of("xdotool", {"windowfocus", "--sync", panel}, {{"DISPLAY", display}});
        output_of("xdotool", {"key", "Escape"}, {{"DISPLAY", display}});
        EXPECT_EQ(window.wait_exit(30s), 3);
        EXPECT_TRUE(window.error_text().starts_with("Vosterly is already running: ")) << window.error_text();
        // The library the other one holds was not set up by this one.
        EXPECT_EQ(fs::file_size(support / "vosterly.db"), 0u);
    }
    // With the other one gone, the window starts and holds the library itself.
    ChildProcess window(VOSTERLY_WINDOW_PROGRAM, {}, {{"HOME", home.path().string()}, {"DISPLAY", display}});
    std::string tree;
    ASSERT_EQ(main_window_size(display, tree).first, 1200) << tree << window.error_text();
    EXPECT_FALSE(OtherHost(home.path()).locked());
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
