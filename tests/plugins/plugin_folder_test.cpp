/*
 * Tests which files of a folder count as plug-ins, what the listing says of them, and the settings
 * kept by file name. Tests that touch settings create a temporary store first, so flags and start
 * marks begin unset. A marker file that must not appear shows that listing works without mapping a
 * library.
 */
#include "common/settings_key.h"
#include "plugins/plugin_folder.h"
#include "tests/plugins/plugin_fixtures.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace mornbell;
using namespace mornbell::plugins;

namespace {

TEST(PluginFolder, SharedObjectsByNameWithoutRegardToCase) {
    test::TempFolder dir;
    for (const char* name : {"b.so", "A.SO", "c.So", "a.so", "notes.txt", "so", ".so"}) {
        std::ofstream(dir / name) << "x";
    }
    // A folder with the right suffix must not be listed; neither must "so", which lacks the dot,
    // nor ".so", which has nothing before it.
    std::filesystem::create_directory(dir / "folder.so");
    EXPECT_EQ(ListPluginFiles(dir.Path()),
              (std::vector<std::string>{"A.SO", "a.so", "b.so", "c.So"}));
}

TEST(PluginFolder, ListingMapsNothing) {
    test::TempSettingsStore store;
    test::TempFolder dir;
    std::string marker = dir / "marker";
    setenv("MORNBELL_FIXTURE_MARKER", marker.c_str(), 1);
    test::InstallPluginFixture("no_note", dir / "Plugins", "NoNote.so");
    test::InstallPluginFixture("every", dir / "Plugins", "Every.so");
    // Enabled and loadable are separate: this file has the flag set and still cannot be loaded.
    ASSERT_TRUE(SetPluginEnabled("NoNote.so", true));
    std::vector<ListedPlugin> list = ListPlugins(dir / "Plugins", BuiltQtVersion());
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].file, "Every.so");
    EXPECT_TRUE(list[0].loadable);
    EXPECT_FALSE(list[0].enabled);
    EXPECT_EQ(list[0].note.name, "Every");
    EXPECT_EQ(list[1].file, "NoNote.so");
    EXPECT_FALSE(list[1].loadable);
    EXPECT_TRUE(list[1].enabled);
    EXPECT_FALSE(list[1].reason.empty());
    EXPECT_FALSE(std::filesystem::exists(marker));
    unsetenv("MORNBELL_FIXTURE_MARKER");
}

TEST(PluginFolder, EnableDisableAndTheStartGuard) {
    test::TempSettingsStore store;
    EXPECT_FALSE(IsPluginEnabled("x.so"));
    EXPECT_TRUE(SetPluginEnabled("x.so", true));
    EXPECT_TRUE(IsPluginEnabled("x.so"));
    // The flag is kept by exact file name, although the suffix is matched without regard to case.
    EXPECT_FALSE(IsPluginEnabled("X.so"));
    EXPECT_TRUE(SetPluginEnabled("x.so", false));
    // Clearing a flag that is already clear still succeeds.
    EXPECT_TRUE(SetPluginEnabled("x.so", false));
    EXPECT_FALSE(IsPluginEnabled("x.so"));

    EXPECT_TRUE(StartGuard::LeftMarked().empty());
    EXPECT_TRUE(StartGuard::Mark("a.so"));
    EXPECT_TRUE(StartGuard::Mark("b.so"));
    EXPECT_EQ(StartGuard::LeftMarked(), (std::vector<std::string>{"a.so", "b.so"}));
    StartGuard::ClearAll();
    EXPECT_TRUE(StartGuard::LeftMarked().empty());
}

} // namespace
