// The killer's tab and pages as widgets on the offscreen platform, with a
// fake desktop behind them.
#include "common/language_table.h"
#include "common/own_lines.h"
#include "common/settings_key.h"
#include "platform/fake/fake_foreign_windows.h"
#include "platform/fake/fake_sound.h"
#include "popupkiller/kill_list.h"
#include "popupkiller/ui/popup_killer.h"
#include "popupkiller/ui/popup_killer_pp.h"
#include "popupkiller/ui/setup_browsers.h"
#include "popupkiller/ui/setup_killer_more.h"
#include "tests/support/temp_folder.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <cstdlib>
#include <gtest/gtest.h>

using namespace mornbell;
using namespace mornbell::popupkiller;

namespace {

// Answers every box that opens: the first button (Yes/OK) or the second,
// and keeps the texts it saw.
class BoxAnswerer {
public:
    // Polls every 20 ms for an open box. A modal box runs its own event loop inside the call that
    // opened it, and the timer still fires there, so the answer arrives while the test's own line
    // is blocked. The object must therefore exist before the call that may open a box.
    explicit BoxAnswerer(bool yes = true) : yes_(yes) {
        QObject::connect(&timer_, &QTimer::timeout, [this] { Answer(); });
        timer_.start(20);
    }
    QStringList texts;

private:
    // Closes the active modal dialog on a tick and does nothing when there is none. Each box
    // answered adds one string to texts, so the size of texts is the number of boxes that came up.
    void Answer() {
        auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!box) {
            return;
        }
        QString text;
        if (auto* mb = qobject_cast<QMessageBox*>(box)) {
            text = mb->text();
        } else {
            // A plain QDialog has no text of its own, so the texts of its labels are joined
            // without a separator.
            for (QLabel* l : box->findChildren<QLabel*>()) {
                text += l->text();
            }
        }
        texts << text;
        QList<QPushButton*> buttons = box->findChildren<QPushButton*>();
        // The second answer needs a second button: a box with a single button is accepted even
        // when yes_ is false. Result 2 differs from both QDialog::Rejected (0) and
        // QDialog::Accepted (1).
        if (!yes_ && buttons.size() >= 2) {
            box->done(2);
            return;
        }
        box->accept();
    }
    bool yes_;
    QTimer timer_;
};

// The outcome of the read is ignored. After a deletion the tests expect an empty string from here.
std::string Stored(const std::string& name) {
    std::string v;
    CSettingsKey::ReadStringOnce(name, v, kWindowsToKillKey);
    return v;
}

// An ASSERT in a helper leaves only the helper: a failed write marks the test as failed, but its
// body runs on.
void Set(const std::string& name, const std::string& value) {
    CSettingsKey key;
    ASSERT_TRUE(key.OpenOrCreate(Hive::CurrentUser, kWindowsToKillKey));
    ASSERT_TRUE(key.WriteString(name, value));
}

// A normal window with the browser's instance and class, which also takes the close request. A
// test that needs a foreign program's window changes instance and windowClass afterwards.
platform::ForeignWindow Browser(const std::string& title) {
    platform::ForeignWindow w;
    w.instance = "chromium";
    w.windowClass = "Chromium";
    w.title = title;
    w.type = platform::WindowType::Normal;
    w.deleteProtocol = true;
    return w;
}

// Joins a temporary settings store, a fake desktop and one lazily made killer. Tests open windows
// on desktop_ and read the outcome through Stored(), so the pages are checked by what they write
// and not only by what they show.
class KillerUiTest : public ::testing::Test {
protected:
    // The language file must be loaded before texts are compared with Lang(). _ENABLE_IE is
    // switched on because the window list depends on it: with "0" a refresh lists nothing and
    // shows a box instead.
    void SetUp() override {
        std::string lan = test::SourceDir() + "/data/English.lan";
        LanguageLine(0, 1, lan.c_str());
        platform::SetProcessSound(std::make_unique<platform::FakeSound>());
        Set("_ENABLE_IE", "1");
    }
    // The kind counts only in the first call of a test, as later calls return the killer already
    // made. After Killer(DisplayKind::None) a plain Killer() still gives that one, although its
    // default argument says X11.
    PopupKiller& Killer(platform::DisplayKind kind = platform::DisplayKind::X11) {
        if (!killer_) {
            killer_ = std::make_unique<PopupKiller>(
                kind,
                [this] { return std::make_unique<platform::FakeForeignWindowsView>(desktop_); },
                bridge_);
        }
        return *killer_;
    }

    // The order of these members matters. They are destroyed from the last to the first, so
    // killer_ goes before the bridge and the desktop it was built on, and the store outlives them
    // all.
    test::TempSettingsStore store_;
    platform::FakeForeignWindows desktop_;
    ImmediateUiBridge bridge_;
    std::unique_ptr<PopupKiller> killer_;
};

// Entries are stored under three-digit names. "casino" takes 000; the refused duplicate and the
// refused short text use up no number, so the accepted "ad" takes 001.
TEST_F(KillerUiTest, AddDuplicateShortAndDelete) {
    CPopupKillerPP tab(Killer(), nullptr);
    QSignalSpy listChanged(&Killer(), &PopupKiller::listChanged);
    tab.Edit()->setText("casino");
    ASSERT_TRUE(tab.AddFromEdit());
    EXPECT_EQ(Stored("000"), "casino");
    EXPECT_EQ(tab.Tree()->topLevelItemCount(), 1);
    EXPECT_EQ(listChanged.count(), 1);
    {
        // Each answerer lives in its own block, so that two of them with different answers never
        // poll at the same time.
        BoxAnswerer boxes;
        tab.Edit()->setText("casino");
        EXPECT_FALSE(tab.AddFromEdit());
        ASSERT_EQ(boxes.texts.size(), 1);
        EXPECT_EQ(boxes.texts[0].toStdString(), Lang(541));
    }
    {
        BoxAnswerer no(false);
        tab.Edit()->setText("ad");
        EXPECT_FALSE(tab.AddFromEdit()) << "No keeps a short text out";
        ASSERT_EQ(no.texts.size(), 1);
    }
    {
        BoxAnswerer yes;
        tab.Edit()->setText("ad");
        EXPECT_TRUE(tab.AddFromEdit());
    }
    EXPECT_EQ(Stored("001"), "ad");
    // DeleteSelected() works on the tree's current item, so the row is chosen first.
    tab.Tree()->setCurrentItem(tab.Tree()->topLevelItem(0));
    {
        BoxAnswerer yes;
        tab.DeleteSelected();
        EXPECT_EQ(yes.texts.size(), 1) << "delete asks first";
    }
    EXPECT_EQ(Stored("000"), "");
    EXPECT_EQ(tab.Tree()->topLevelItemCount(), 1);
}

// Fills every slot before the tab is built, so the tab starts with a full list. The last checks
// show that the refusal overwrites no slot and leaves the typed text in the edit field.
TEST_F(KillerUiTest, FullListIsRefusedWithItsMessage) {
    CSettingsKey key;
    ASSERT_TRUE(key.OpenOrCreate(Hive::CurrentUser, kWindowsToKillKey));
    for (int i = 0; i < kMaxEntries; ++i) {
        ASSERT_TRUE(key.WriteString(EntryName(i), "entry " + std::to_string(i)));
    }
    CPopupKillerPP tab(Killer(), nullptr);
    BoxAnswerer boxes;
    tab.Edit()->setText("one more entry");
    EXPECT_FALSE(tab.AddFromEdit());
    ASSERT_EQ(boxes.texts.size(), 1);
    EXPECT_EQ(boxes.texts[0].toStdString(), OwnText(kLineKillListFull));
    EXPECT_EQ(Stored("999"), "entry 999");
    EXPECT_EQ(tab.Edit()->text(), "one more entry") << "nothing typed is lost";
}

// The tick is not written at once: right after it the store still holds the plain "casino". The
// 800 ms must outlast the tab's delay, and qWait() keeps events running meanwhile, so both the
// delayed write and the answerer's timer can fire.
TEST_F(KillerUiTest, TickingAnEntryRewritesItAfterTheDelay) {
    Set("000", "casino");
    CPopupKillerPP tab(Killer(), nullptr);
    BoxAnswerer boxes;
    tab.Tree()->topLevelItem(0)->setCheckState(0, Qt::Checked);
    EXPECT_EQ(Stored("000"), "casino");
    QTest::qWait(800);
    EXPECT_EQ(Stored("000"), "#@#!#casino");
    EXPECT_EQ(boxes.texts.size(), 1) << "the first time explains the check boxes";
}

// Four windows give two rows: the two equal casino titles become one, the Xedit window is left out
// by its class, and " - Chromium" is cut from the titles. The shortened title is also what gets
// stored when the row is added.
TEST_F(KillerUiTest, CurrentWindowsAreBrowserTitlesOnceEach) {
    desktop_.Open(Browser("Casino - Chromium"));
    desktop_.Open(Browser("Casino - Chromium"));
    desktop_.Open(Browser("News - Chromium"));
    platform::ForeignWindow other = Browser("Editor");
    other.instance = "xedit";
    other.windowClass = "Xedit";
    desktop_.Open(other);
    CPopupKillerPP tab(Killer(), nullptr);
    tab.RefreshWindows();
    ASSERT_EQ(tab.Windows()->count(), 2);
    EXPECT_EQ(tab.Windows()->item(0)->text(), "Casino");
    tab.Windows()->setCurrentRow(0);
    tab.AddSelectedWindow();
    EXPECT_EQ(Stored("000"), "Casino");

    // With the family switched off, the next refresh empties the list and says so in one box.
    Set("_ENABLE_IE", "0");
    BoxAnswerer boxes;
    tab.RefreshWindows();
    ASSERT_EQ(boxes.texts.size(), 1);
    EXPECT_EQ(tab.Windows()->count(), 0);
}

TEST_F(KillerUiTest, SwitchAndIntervalAreStoredAndHandedOn) {
    CPopupKillerPP tab(Killer(), nullptr);
    tab.EnableBox()->setChecked(true);
    EXPECT_EQ(Stored("ENABLED"), "1");
    tab.Interval()->setCurrentIndex(9);
    // QComboBox emits activated() only for a user's choice, not for setCurrentIndex(), so the test
    // emits it itself. Row 9 is stored as "10", one more than its index.
    emit tab.Interval()->activated(9);
    EXPECT_EQ(Stored("HOW_OFTEN"), "10");
    int opened = 0;
    CPopupKillerPP withButton(Killer(), [&] { ++opened; });
    withButton.AdvancedButton()->click();
    EXPECT_EQ(opened, 1);
}

// The first call of Killer() fixes the kind to None for the whole test. The stored switch must
// survive: the box is disabled yet still ticked, and ENABLED stays "1".
TEST_F(KillerUiTest, WaylandNoticeGreysTheListAndKeepsTheSwitch) {
    Set("ENABLED", "1");
    CPopupKillerPP tab(Killer(platform::DisplayKind::None), nullptr);
    EXPECT_FALSE(Killer().Available());
    // The tab is never shown, so isVisible() would be false in any case. isVisibleTo() asks
    // whether the notice would appear if the tab did.
    EXPECT_TRUE(tab.Notice()->isVisibleTo(&tab));
    EXPECT_EQ(tab.Notice()->text().toStdString(), OwnText(kLineKillerNoDisplay));
    EXPECT_FALSE(tab.Windows()->isEnabled());
    EXPECT_FALSE(tab.EnableBox()->isEnabled());
    EXPECT_TRUE(tab.EnableBox()->isChecked());
    EXPECT_EQ(Stored("ENABLED"), "1");
    EXPECT_EQ(Killer().Start(4, true), nullptr);
    CSetupBrowsers page(nullptr, Killer());
    EXPECT_FALSE(page.CaptureArea()->isEnabled());
}

TEST_F(KillerUiTest, XWaylandSaysWhatCanBeClosed) {
    CPopupKillerPP tab(Killer(platform::DisplayKind::XWayland), nullptr);
    EXPECT_TRUE(Killer().Available());
    EXPECT_EQ(tab.Notice()->text().toStdString(), OwnText(kLineKillerXWayland));
    EXPECT_TRUE(tab.Windows()->isEnabled());
}

// Follows a captured class from the pointer to the label, into the store on Store(), and back into
// a second page. The capture counts as one change of the page.
TEST_F(KillerUiTest, BrowsersPageCapturesAClassAndStores) {
    CSetupBrowsers page(nullptr, Killer());
    EXPECT_TRUE(page.ClassLabel()->text().contains("-------------"));
    QSignalSpy changed(&page, &setup_pages::SetupPage::changed);
    desktop_.SetClassUnderPointer("Xedit");
    page.Capture();
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(page.ClassLabel()->text(), "Class:  Xedit");
    {
        BoxAnswerer boxes;
        page.Family(1)->setChecked(true);
        ASSERT_EQ(boxes.texts.size(), 1) << "ticking the Gecko family explains itself";
        EXPECT_TRUE(boxes.texts[0].contains("LibreWolf"));
    }
    page.User()->setChecked(true);
    ASSERT_TRUE(page.Store());
    EXPECT_EQ(Stored("_ENABLE_IE"), "1");
    EXPECT_EQ(Stored("_ENABLE_Netscape"), "1");
    EXPECT_EQ(Stored("_ENABLE_Opera"), "0");
    EXPECT_EQ(Stored("_ENABLE_user"), "1");
    EXPECT_EQ(Stored("_CLASS_user"), "Xedit");

    // An empty class stands for no window under the pointer. The signal count stays at 1 and the
    // class captured before is kept.
    desktop_.SetClassUnderPointer("");
    page.Capture();
    EXPECT_EQ(changed.count(), 1) << "nothing under the pointer changes nothing";
    CSetupBrowsers again(nullptr, Killer());
    EXPECT_EQ(again.ClassLabel()->text(), "Class:  Xedit");
}

// Checks the unset state first, with a width above zero and the "and" rule chosen, then changes
// the values, stores them and reads them back through a second page. The key is stored as its row
// index, here 2.
TEST_F(KillerUiTest, MorePageDefaultsFromTheScreenAndStoresSixValues) {
    CSetupKillerMore page(nullptr, Killer());
    EXPECT_GT(page.Width()->value(), 0) << "an unset width starts from the work area";
    EXPECT_TRUE(page.AndRule()->isChecked());
    page.KeyBox()->setChecked(true);
    page.Key()->setCurrentIndex(2);
    page.BigBox()->setChecked(true);
    page.Width()->setValue(800);
    page.Height()->setValue(600);
    page.OrRule()->setChecked(true);
    ASSERT_TRUE(page.Store());
    EXPECT_EQ(Stored("TEMP_disable_key_enabled"), "1");
    EXPECT_EQ(Stored("TEMP_disable_key"), "2");
    EXPECT_EQ(Stored("Dont_kill_big_window_enable"), "1");
    EXPECT_EQ(Stored("Dont_kill_big_window_or"), "1");
    EXPECT_EQ(Stored("Dont_kill_big_window_x"), "800");
    EXPECT_EQ(Stored("Dont_kill_big_window_y"), "600");
    CSetupKillerMore again(nullptr, Killer());
    EXPECT_EQ(again.Width()->value(), 800);
    EXPECT_TRUE(again.OrRule()->isChecked());
    EXPECT_EQ(again.Key()->currentIndex(), 2);
}

// A null pointer means the variable is not set at all, while "" means it is set but empty. For
// DISPLAY both must give the same kind.
struct DisplayCase {
    const char* display;
    const char* wayland;
    platform::DisplayKind kind;
};

TEST(DisplayKind, FromTheEnvironment) {
    const DisplayCase cases[] = {
        {nullptr, "wayland-0", platform::DisplayKind::None},
        {"", "wayland-0", platform::DisplayKind::None},
        {nullptr, nullptr, platform::DisplayKind::None},
        {":5", "wayland-0", platform::DisplayKind::XWayland},
        {":5", nullptr, platform::DisplayKind::X11},
    };
    // The value is copied because the pointer from getenv() may no longer be valid once setenv()
    // or unsetenv() has changed the variable.
    const char* oldDisplay = std::getenv("DISPLAY");
    std::string saved = oldDisplay ? oldDisplay : "";
    unsetenv("XDG_SESSION_TYPE");
    for (const DisplayCase& c : cases) {
        c.display ? setenv("DISPLAY", c.display, 1) : unsetenv("DISPLAY");
        c.wayland ? setenv("WAYLAND_DISPLAY", c.wayland, 1) : unsetenv("WAYLAND_DISPLAY");
        EXPECT_EQ(platform::DetectDisplayKind(), c.kind) << (c.display ? c.display : "-");
    }
    unsetenv("WAYLAND_DISPLAY");
    oldDisplay ? setenv("DISPLAY", saved.c_str(), 1) : unsetenv("DISPLAY");
}

// Runs without the fixture's fake desktop, so that both the kind and the window view come from the
// program's own detection. Only EXPECT checks are used, so a failed one still reaches the lines
// that put DISPLAY back.
TEST_F(KillerUiTest, WaylandSessionFoundByTheProgramsOwnLook) {
    const char* oldDisplay = std::getenv("DISPLAY");
    std::string saved = oldDisplay ? oldDisplay : "";
    unsetenv("DISPLAY");
    setenv("WAYLAND_DISPLAY", "wayland-0", 1);
    EXPECT_EQ(platform::OpenForeignWindows(), nullptr);
    ImmediateUiBridge bridge;
    PopupKiller killer(
        platform::DetectDisplayKind(), [] { return platform::OpenForeignWindows(); }, bridge);
    EXPECT_FALSE(killer.Available());
    CPopupKillerPP tab(killer, nullptr);
    EXPECT_TRUE(tab.Notice()->isVisibleTo(&tab));
    EXPECT_FALSE(tab.Windows()->isEnabled());
    unsetenv("WAYLAND_DISPLAY");
    oldDisplay ? setenv("DISPLAY", saved.c_str(), 1) : unsetenv("DISPLAY");
}

} // namespace

// Widgets need a QApplication, hence the own main. It is built first and takes Qt's own options
// out of argv before GoogleTest reads the rest.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
