/*
 * Runs CPluginCollection against the fixture libraries and checks its whole course: choosing
 * files, reading their notes, loading, naming, starting, showing in tabs and ending. The fixture
 * class gives each test a temporary plug-in folder, settings store and boot log, and records
 * message boxes instead of showing them. A test installs libraries first, then creates the
 * collection and calls LoadAll, since files and settings must be in place by then. What the host
 * called inside a library is read from the library's own counters. Page indexes follow the file
 * names in alphabetical order, and a page's tab index is its page index plus kFirstTab.
 */
#include "common/boot_log.h"
#include "common/icon_table.h"
#include "common/language_table.h"
#include "common/settings_key.h"
#include "common/ui/app_icons.h"
#include "plugins/plugin_folder.h"
#include "plugins/plugin_text.h"
#include "plugins/ui/plugin_collection.h"
#include "plugins/ui/plugin_pp.h"
#include "tests/plugins/plugin_fixtures.h"
#include "tests/support/temp_folder.h"

#include <dlfcn.h>

#include <QApplication>
#include <QLabel>
#include <QTabWidget>
#include <QTest>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace mornbell;
using namespace mornbell::plugins;

namespace {

// A second declaration of the structure in fixture_plugin.c, field by field. The pointer from
// dlsym is read through it, so both must change together.
struct FixtureCounts {
    int setHost, start, pause, resume, exitCalls, create, move, setActive, killActive;
    int lastX, lastY;
    const MornbellHost* host;
    void* page;
};

// Asks the library already loaded for this page, so the counters are the very ones the host's
// calls have changed. The result is null if the library does not export the function. The memory
// belongs to the library and is readable as long as that stays mapped.
FixtureCounts* Counts(const CPluginPP* page) {
    auto fn =
        reinterpret_cast<FixtureCounts* (*)()>(dlsym(page->Library().handle, "FixtureCountsPP"));
    return fn != nullptr ? fn() : nullptr;
}

struct Box {
    std::string text;
    std::string caption;
};

class PluginCollectionTest : public ::testing::Test {
protected:
    // The language lines are loaded first because expected texts are built with Lang(). The boot
    // log is pointed into the temporary folder before its first step is written, so the tests can
    // read it back.
    void SetUp() override {
        std::string english = std::string(std::getenv("MORNBELL_SOURCE_DIR")) + "/data/English.lan";
        LanguageLine(0, 1, english.c_str());
        std::filesystem::create_directories(dir_ / "Plugins");
        SetBootLogPath(dir_ / "boot.log");
        BootLogStep("start", true, true);
    }
    // Language table and log path are shared by the whole process; both are reset so that the next
    // test does not inherit a path into a deleted folder.
    void TearDown() override {
        LanguageLine(0, 2, nullptr);
        SetBootLogPath("");
    }

    // Puts a fixture library into the folder under a chosen file name, which decides its place
    // among the pages. With enable false no setting is written, and LoadAll then gives the file no
    // page.
    std::string Install(const std::string& fixture, const std::string& file, bool enable = true) {
        std::string path = test::InstallPluginFixture(fixture, dir_ / "Plugins", file);
        if (enable) {
            EXPECT_TRUE(SetPluginEnabled(file, true));
        }
        return path;
    }

    std::unique_ptr<CPluginCollection> Collection() {
        CPluginCollection::Options o;
        o.programFolder = dir_.Path() + "/";
        o.pluginsFolder = dir_.Path() + "/Plugins/";
        o.runningQt = RunningQtVersion();
        // Collects the box in boxes_, as a real modal box would block the test. The lambda holds
        // this, so the collection must not outlive the test object; the tests keep it in a local
        // variable.
        o.box = [this](const std::string& text, const std::string& caption, int) {
            boxes_.push_back({text, caption});
        };
        return std::make_unique<CPluginCollection>(o);
    }

    // A tab widget like the main window's: five built-in tabs, then the
    // plug-ins.
    void AddTabs(CPluginCollection& c) {
        for (int i = 0; i < CPluginCollection::kFirstTab; ++i) {
            tabs_.addTab(new QWidget, QString::number(i));
        }
        for (int i = 0; i < c.Count(); ++i) {
            // Pages are added in collection order straight after the built-in tabs, so page 0 gets
            // tab 5. The tab widget becomes the parent of the pages.
            tabs_.addTab(c.Page(i), c.Icon(i), c.Caption(i));
        }
        // Attached last, so the collection sees the tab changes the test makes and not those
        // caused by adding the tabs.
        c.AttachTabs(&tabs_);
    }

    std::string BootLog() {
        std::ifstream in(dir_ / "boot.log");
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    // Members are destroyed in reverse order: the tab widget with its pages goes first, then the
    // temporary folder, then the settings store.
    test::TempSettingsStore store_;
    test::TempFolder dir_;
    std::vector<Box> boxes_;
    QTabWidget tabs_;
};

TEST_F(PluginCollectionTest, TitlesVersionsAndNames) {
    struct Case {
        bool shortNames;
        bool hideVersion;
        std::string every;
    } cases[] = {
        {false, false, Lang(24) + " v2.0"},
        {true, false, Lang(23) + " v2.0"},
        {false, true, Lang(24)},
    };
    for (const Case& c : cases) {
        // Both settings are written in each round, since the store is shared by the rounds and
        // would otherwise keep the values of the one before.
        CSettingsKey root;
        ASSERT_TRUE(root.OpenOrCreate(Hive::CurrentUser, kSettingsRoot));
        root.WriteString("Setup_plugins_show_small_names", c.shortNames ? "1" : "0");
        root.WriteString("Setup_plugins_dont_show_ver", c.hideVersion ? "1" : "0");
        // By file name the pages are every (0), hugename (1), nullname (2) and untitled (3), which
        // is not the order of these calls.
        Install("every", "every.so");
        Install("untitled", "untitled.so");
        Install("null_name", "nullname.so");
        Install("huge_name", "hugename.so");
        auto plugins = Collection();
        plugins->LoadAll();
        ASSERT_EQ(plugins->Count(), 4);
        EXPECT_EQ(plugins->Caption(0).toStdString(), c.every);
        EXPECT_EQ(plugins->Name(0), "Every");
        // Name line 0: no title, no version, the plug-in's own name.
        EXPECT_EQ(plugins->Title(3), "");
        EXPECT_EQ(plugins->Caption(3).toStdString(), "Untitled");
        // A NULL name: the name in the file's note.
        EXPECT_EQ(plugins->Name(2), "");
        EXPECT_EQ(plugins->Caption(2).toStdString(), "Null name");
        // The library returns 100 KB, so this shows that the name is cut.
        EXPECT_LE(plugins->Name(1).size(), kMaxPluginName);
        // The stray 0xC3 became U+FFFD, three bytes in UTF-8. With "(" and the first "a" that
        // makes the five bytes compared here.
        EXPECT_EQ(plugins->Name(1).substr(0, 5), "\xEF\xBF\xBD(a");
        // QString replaces malformed UTF-8, so the text survives the round trip only if the cut
        // did not split a character.
        EXPECT_TRUE(QString::fromStdString(plugins->Name(1)).toStdString() == plugins->Name(1));
        // The next round installs the same files again and must start from an empty folder, with
        // no start marks left over.
        std::filesystem::remove_all(dir_ / "Plugins");
        StartGuard::ClearAll();
    }
    // Short names on, a plug-in without the short-name export: its own name.
    EXPECT_TRUE(boxes_.empty());
}

TEST_F(PluginCollectionTest, IconsFromTheLibraryFolderElseTheDefault) {
    Install("every", "every.so");
    Install("untitled", "untitled.so");
    Install("null_name", "nullname.so");
    std::ofstream(dir_ / "Plugins/every.svg")
        << "<svg xmlns='http://www.w3.org/2000/svg' width='16' height='16'>"
           "<rect width='16' height='16' fill='#ff0000'/></svg>";
    std::ofstream(dir_ / "missing.svg") << "outside the folder, named by ../";
    auto plugins = Collection();
    plugins->LoadAll();
    ASSERT_EQ(plugins->Count(), 3);
    // QIcon has no comparison of its own, so the icons are drawn at 16 by 16 and the pictures are
    // compared.
    QImage fallback = ProductIcon(kIconTabPlugin).pixmap(16, 16).toImage();
    QImage own = plugins->Icon(0).pixmap(16, 16).toImage();
    // The centre pixel is the red of every.svg, so the icon came from the file beside the library
    // and not from the default.
    EXPECT_EQ(own.pixelColor(8, 8), QColor(255, 0, 0));
    EXPECT_EQ(plugins->Icon(1).pixmap(16, 16).toImage(), fallback); // NULL icon
    EXPECT_EQ(plugins->Icon(2).pixmap(16, 16).toImage(), fallback); // not an image
}

TEST_F(PluginCollectionTest, DrivesThePlugInAndEndsItOnce) {
    // The pages become every (0), unresolved (1) and zzz_none (2), later in the tabs 5, 6 and 7.
    // The "zzz" keeps the library without exports last.
    Install("every", "every.so");
    Install("unresolved", "unresolved.so");
    Install("none", "zzz_none.so");
    auto plugins = Collection();
    plugins->LoadAll();
    ASSERT_EQ(plugins->Count(), 3);
    CPluginPP* every = plugins->Page(0);
    FixtureCounts* n = Counts(every);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->setHost, 1);
    ASSERT_NE(n->host, nullptr);
    EXPECT_EQ(n->host->abi, static_cast<uint32_t>(MORNBELL_PLUGIN_ABI));
    // The plug-in gets its texts through a function pointer in the host structure, which must
    // return the same line as Lang().
    EXPECT_STREQ(n->host->LanguageLine(24), Lang(24).c_str());
    EXPECT_STREQ(n->host->LanguageLine(1556), "Chores");
    EXPECT_EQ(std::string(n->host->pluginsFolder), dir_.Path() + "/Plugins/");

    // A library that fails to load still keeps its page, with the loader's message as the tool
    // tip; the pages after it are loaded all the same.
    EXPECT_FALSE(plugins->Page(1)->Loaded());
    EXPECT_NE(plugins->ToolTip(1).toStdString().find(dir_.Path() +
                                                     "/Plugins/unresolved.so: undefined symbol: "
                                                     "NotDefinedAnywhere"),
              std::string::npos);
    EXPECT_NE(BootLog().find("Trying to load plugin: " + dir_.Path() + "/Plugins/every.so"),
              std::string::npos);
    EXPECT_NE(BootLog().find("NotDefinedAnywhere"), std::string::npos);
    EXPECT_TRUE(plugins->Page(2)->Loaded());

    AddTabs(*plugins);
    plugins->StartAll();
    EXPECT_EQ(n->start, 1);
    plugins->Pause(true);
    plugins->Pause(false);
    EXPECT_EQ(n->pause, 1);
    EXPECT_EQ(n->resume, 1);

    tabs_.resize(400, 300);
    tabs_.show();
    EXPECT_EQ(n->create, 0); // not before its tab is first shown
    // The first showing calls CreatePP and then activates the plug-in. Events are processed before
    // the counters are read, so work that was queued is done too.
    tabs_.setCurrentIndex(5);
    QApplication::processEvents();
    EXPECT_EQ(n->create, 1);
    EXPECT_EQ(n->page, static_cast<void*>(every));
    EXPECT_EQ(n->setActive, 1);
    // The position handed to the plug-in is the page's upper left corner in screen coordinates,
    // not relative to the window.
    QPoint at = every->mapToGlobal(QPoint(0, 0));
    EXPECT_EQ(n->lastX, at.x());
    EXPECT_EQ(n->lastY, at.y());

    // The failed library's tab is refused: the plug-in's tab stays.
    tabs_.setCurrentIndex(6);
    EXPECT_EQ(tabs_.currentIndex(), 5);
    EXPECT_EQ(n->killActive, 0);
    // Leaving tab 5 for a page that did load is a real change, so the plug-in is deactivated now,
    // once.
    tabs_.setCurrentIndex(7);
    EXPECT_EQ(n->killActive, 1);
    QApplication::processEvents();
    // The page without CreatePP keeps its fallback text (line 1383).
    QLabel* line = plugins->Page(2)->findChild<QLabel*>("fallbackLine");
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->text().toStdString(), Lang(1383));
    EXPECT_TRUE(line->isVisible());
    std::string shots = std::string(std::getenv("MORNBELL_BINARY_DIR")) + "/tests/";
    plugins->Page(2)->grab().save(QString::fromStdString(shots + "plugin_fallback_page.png"));
    // The failed page could not be shown in its tab and so was never laid out there; it borrows
    // the size of the other page for its picture.
    plugins->Page(1)->resize(plugins->Page(2)->size());
    plugins->Page(1)->grab().save(QString::fromStdString(shots + "plugin_failed_page.png"));
    ASSERT_NE(plugins->Page(1)->findChild<QLabel*>("reasonLine"), nullptr);

    // Only the first library exports OnMovePP; the pages without it must pass over the call.
    plugins->MainWindowMoved(-1, -1);
    EXPECT_EQ(n->move, 1);
    // These calls take tab indexes: 5 is the first plug-in. Calling them directly adds one
    // activation and one deactivation to those caused by the tabs.
    plugins->PageActivated(5);
    plugins->PageDeactivated(5);
    EXPECT_EQ(n->setActive, 2);
    EXPECT_EQ(n->killActive, 2);
    // No page has this index, and the call must simply do nothing.
    plugins->PageActivated(42);

    plugins->ExitAll();
    // The second call must not reach the plug-in again, and neither may the deletion of its page
    // further down.
    plugins->ExitAll();
    EXPECT_EQ(n->exitCalls, 1);
    // clear() takes the pages out of the tab widget without deleting them, so the page can be
    // deleted by hand afterwards.
    tabs_.clear();
    delete every;
    EXPECT_EQ(n->exitCalls, 1);
    // The library stays mapped: its counters are still readable.
    EXPECT_EQ(n->start, 1);
}

TEST_F(PluginCollectionTest, RefusedFilesNeverRun) {
    std::string marker = dir_ / "marker";
    // The no_note library has a constructor that writes this file as soon as the library is
    // mapped. If the file is missing after LoadAll, the host judged the library without mapping
    // it. The variable must be set before loading, as the constructor reads it.
    setenv("MORNBELL_FIXTURE_MARKER", marker.c_str(), 1);
    Install("no_note", "a_nonote.so");
    Install("abi2", "b_abi2.so");
    Install("newer_qt", "c_newer.so");
    Install("no_note", "d_disabled.so", false);
    auto plugins = Collection();
    plugins->LoadAll();
    // Four files are installed but only three get a page: the refused ones stay visible with a
    // reason, while the disabled one is left out.
    ASSERT_EQ(plugins->Count(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(plugins->Page(i)->Loaded()) << i;
        EXPECT_FALSE(plugins->ToolTip(i).isEmpty()) << i;
    }
    EXPECT_NE(plugins->ToolTip(1).toStdString().find("interface 2"), std::string::npos);
    EXPECT_NE(BootLog().find("Plugin not loaded: "), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(marker));
    unsetenv("MORNBELL_FIXTURE_MARKER");
}

TEST_F(PluginCollectionTest, ElevenEnabledTenLoadedOneBoxNamingTheEleventh) {
    for (int i = 0; i < 11; ++i) {
        char name[16];
        // Two digits keep the alphabetical order equal to the count, so p10.so is the eleventh
        // file; "p10" would otherwise sort before "p2".
        std::snprintf(name, sizeof(name), "p%02d.so", i);
        Install("none", name);
    }
    // A value for a file that is gone changes nothing.
    SetPluginEnabled("gone.so", true);
    auto plugins = Collection();
    plugins->LoadAll();
    EXPECT_EQ(plugins->Count(), 10);
    // Going over the limit brings one box in all, and it names the file that was left out.
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_NE(boxes_[0].text.find("10 is max"), std::string::npos);
    EXPECT_NE(boxes_[0].text.find(dir_.Path() + "/Plugins/p10.so"), std::string::npos);
    // Ten pages exist by now, so a direct load reports false as well.
    EXPECT_FALSE(plugins->LoadPlugin(dir_ / "Plugins/p00.so"));
}

TEST_F(PluginCollectionTest, ALibraryThatStoppedTheStartIsSkippedAndDisabled) {
    Install("every", "every.so");
    Install("none", "none.so");
    // Leaves the state of a start that ended while code of every.so was running: its mark was set
    // and not removed.
    ASSERT_TRUE(StartGuard::Mark("every.so"));
    auto plugins = Collection();
    plugins->LoadAll();
    // The marked library gets no page, so the page at index 0 belongs to none.so. The user is told
    // the file name once, and the library is disabled for the next start as well.
    ASSERT_EQ(plugins->Count(), 1);
    EXPECT_EQ(plugins->Page(0)->Library().note.name, "None");
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_NE(boxes_[0].text.find("every.so"), std::string::npos);
    EXPECT_FALSE(IsPluginEnabled("every.so"));
    // Marked only while its code runs.
    EXPECT_TRUE(StartGuard::LeftMarked().empty());
}

} // namespace

// The tests create widgets and icons, which need a QApplication before the first test and until
// the last one has ended.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
