// The compiled-in configuration and what it lets the page call of the shell's plug-ins.
#include <gtest/gtest.h>

#include "app_shell/app_context.hpp"

namespace vosterly {
namespace {

// Every identity and window field is compared exactly, so any change to the compiled-in
// configuration has to be repeated here.
TEST(AppContext, CarriesTheIdentityAndTheOneWindow) {
    const AppContext context = build_app_context();
    EXPECT_EQ(context.identity.product_name, "Vosterly");
    EXPECT_EQ(context.identity.version, "2.3.1");
    EXPECT_EQ(context.identity.identifier, "com.vosterly.app");
    EXPECT_EQ(context.identity.package_name, "Vosterly");
    EXPECT_EQ(context.identity.package_version, "2.3.1");
    EXPECT_EQ(context.identity.package_authors, std::vector<std::string>{"you"});
    EXPECT_EQ(context.identity.package_description, "A macOS Audio Plugin Manager");

    // ASSERT stops the test before windows[0] is read from an empty list.
    ASSERT_EQ(context.windows.size(), 1u);
    const WindowConfig& main = context.windows[0];
    EXPECT_EQ(main.label, "main");
    EXPECT_EQ(main.page, "index.html");
    EXPECT_EQ(main.title, "Vosterly");
    EXPECT_EQ(main.width, 1200);
    EXPECT_EQ(main.height, 800);
    EXPECT_EQ(main.min_width, 900);
    EXPECT_EQ(main.min_height, 600);

    // The window icon: raw pixels, 512 by 512, four bytes each.
    EXPECT_EQ(context.icon.width, 512);
    EXPECT_EQ(context.icon.height, 512);
    // 512 times 512 is 262,144 pixels, and at four bytes each that gives 1,048,576.
    EXPECT_EQ(context.icon.rgba.size(), 1'048'576u);
}

// The refused near misses show that commands match by their whole exact name. Case, a trailing
// space and a bare plug-in name all fail.
TEST(AppContext, GrantsTheMainWindowWhatThePageUsesAndNoProgramControl) {
    const AppContext context = build_app_context();
    struct Case {
        const char* command;
        bool permitted;
    };
    const Case cases[] = {
        // What the page calls.
        {"dialog.message", true}, {"dialog.ask", true}, {"dialog.confirm", true},
        {"dialog.open", true}, {"dialog.save", true}, {"shell.open", true},
        {"event.listen", true}, {"event.unlisten", true},
        // Read-only queries of the core sets.
        {"app.version", true}, {"window.title", true},
        // The opener's calls that start, stop or feed programs.
        {"shell.execute", false}, {"shell.spawn", false}, {"shell.kill", false},
        {"shell.stdin_write", false},
        // Near misses and names no set defines.
        {"Shell.open", false}, {"shell.open ", false}, {"dialog", false}, {"fs.read_file", false},
    };
    // The command name is streamed into the failure message, so a failing case names itself.
    for (const Case& c : cases)
        EXPECT_EQ(extension_call_permitted(context, "main", c.command), c.permitted) << c.command;
}

// A label that the capability does not list, including the empty one, gets nothing, even for
// commands that main is granted.
TEST(AppContext, GrantsNothingToAWindowTheCapabilityDoesNotName) {
    const AppContext context = build_app_context();
    EXPECT_FALSE(extension_call_permitted(context, "settings", "dialog.open"));
    EXPECT_FALSE(extension_call_permitted(context, "", "shell.open"));
}

// This needs no context. A command with a known permission names that permission, and an unknown
// one is told that no permission grants it.
TEST(AppContext, RefusalNamesTheCommandAndThePermissionThatWouldGrantIt) {
    EXPECT_EQ(extension_call_refusal("main", "shell.execute"),
              "shell.execute not allowed on window main. Permissions associated with this "
              "command: shell:allow-execute");
    EXPECT_EQ(extension_call_refusal("main", "fs.read_file"),
              "fs.read_file not allowed on window main: no permission grants it");
}

}  // namespace
}  // namespace vosterly
