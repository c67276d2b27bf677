/*
 * Drives the tray widgets directly, with fakes in place of the tray, the sound and the shell, and
 * reads the results from menu actions, list entries, pixels and tab states. The customise page and
 * the tray menu meet in the settings store: the page saves a list there, and the menu is built
 * from it. No event loop is started, so the tests call slots and click buttons themselves and
 * check the effect straight away.
 */
#include "common/language_table.h"
#include "common/settings_key.h"
#include "common/ui/number_icon.h"
#include "core/tray_menu_store.h"
#include "core/ui/multi_row_tab_bar.h"
#include "core/ui/property_application.h"
#include "core/ui/tray_icons.h"
#include "core/ui/tray_menu.h"
#include "core/ui/tray_menu_page.h"
#include "platform/fake/fake_sound.h"
#include "platform/fake/fake_tray.h"
#include "setup_pages/ui/setup_page_frame.h"
#include "tests/support/fake_shell_ports.h"
#include "tests/support/temp_folder.h"

#include <QApplication>
#include <QImage>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>
#include <gtest/gtest.h>

#include <algorithm>

using namespace mornbell;

namespace {

class TrayUiTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string lan = test::SourceDir() + "/data/English.lan";
        LanguageLine(0, 1, lan.c_str());
        auto sound = std::make_unique<platform::FakeSound>();
        // The pointer is taken before the move, which leaves sound empty. It does not own the fake
        // and is good only while that fake stays installed.
        sound_ = sound.get();
        platform::SetProcessSound(std::move(sound));
    }
    // Counts all sounds since SetUp, so tests compare the number before and after a step.
    size_t Beeps() { return sound_->Played().size(); }

    test::TempSettingsStore store;
    platform::FakeSound* sound_ = nullptr;
};

bool Has(const std::vector<int>& list, int value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

// Separators become 0, and entries that carry no command number become -1, such as the first one
// in the tray menu.
std::vector<int> MenuCommands(QMenu* menu) {
    std::vector<int> out;
    for (QAction* a : menu->actions()) {
        out.push_back(a->isSeparator() ? 0 : a->data().isValid() ? a->data().toInt() : -1);
    }
    return out;
}

TEST_F(TrayUiTest, TrayMenuHasTheFixedPartThenTheStoredEntries) {
    test::FakeShell shell;
    platform::FakeTray fakeTray;
    CPropertyAPPLICATION window("Mornbell", shell.Ports());
    CTrayIcons tray(&window, fakeTray);
    QMenu* menu = BuildTrayMenu(tray);
    // The first 11 entries are the fixed part, and the 7 stored defaults follow from index 11.
    // Index 16 below is therefore 32785.
    std::vector<int> expected = {-1,    0, 32773, 32772, 0,     32776, 32777, 32775, 0,
                                 32781, 0, 32780, 32779, 32774, 32783, 0,     32785, 32771};
    EXPECT_EQ(MenuCommands(menu), expected);
    // Hidden window: restore on, hide greyed; no pending reminder: greyed.
    EXPECT_TRUE(menu->actions()[2]->isEnabled());
    EXPECT_FALSE(menu->actions()[3]->isEnabled());
    EXPECT_FALSE(menu->actions()[16]->isEnabled());
    delete menu;

    // The list is read when a menu is built, so the change shows only in a new menu.
    SaveTrayMenu({32782});
    menu = BuildTrayMenu(tray);
    EXPECT_EQ(MenuCommands(menu).back(), 32782);
    EXPECT_EQ(menu->actions().back()->text().toStdString(), "Check for new mail now");
    delete menu;
}

TEST_F(TrayUiTest, CustomisePageAddsRemovesMovesAndSaves) {
    SaveTrayMenu({32771});
    auto* hosted = new CSetupTrayMenu;
    setup_pages::SetupPageFrame frame(hosted, "", {});
    CSetupTrayMenu& page = *hosted;
    EXPECT_EQ(page.CurrentEntries(), std::vector<int>{32771});
    EXPECT_EQ(page.AvailableEntries().front(), 0) << "Separator first";
    EXPECT_FALSE(frame.ApplyButton()->isEnabled());

    page.AvailableList()->setCurrentRow(-1);
    size_t before = Beeps();
    page.Add();
    EXPECT_EQ(Beeps(), before + 1) << "nothing selected: a warning sound";

    page.AvailableList()->setCurrentRow(0); // Separator stays available
    page.Add();
    page.AvailableList()->setCurrentRow(0);
    page.Add();
    EXPECT_EQ(page.CurrentEntries(), (std::vector<int>{32771, 0, 0}));
    EXPECT_EQ(page.AvailableEntries().front(), 0);
    EXPECT_TRUE(frame.ApplyButton()->isEnabled());

    int about = -1;
    // Looks the command up instead of assuming its row. Rows in the list widget and indexes in
    // AvailableEntries run in step.
    for (int i = 0; i < page.AvailableList()->count(); ++i) {
        if (page.AvailableEntries()[i] == 32774) {
            about = i;
        }
    }
    ASSERT_GE(about, 0);
    page.AvailableList()->setCurrentRow(about);
    page.Add();
    EXPECT_FALSE(Has(page.AvailableEntries(), 32774));
    // Add leaves the new entry selected at the end, as {32771, 0, 0, 32774}, and the selection
    // moves along with it. Three moves bring it to the top.
    page.MoveUp();
    page.MoveUp();
    page.MoveUp();
    EXPECT_EQ(page.CurrentEntries(), (std::vector<int>{32774, 32771, 0, 0}));
    before = Beeps();
    page.MoveUp();
    EXPECT_EQ(Beeps(), before + 1) << "already at the top";

    // Taking out row 3, a separator, leaves {32774, 32771, 0}. Row 1 is then 32771, which goes
    // back to the available list.
    page.CurrentList()->setCurrentRow(3);
    page.Remove();
    page.CurrentList()->setCurrentRow(1);
    page.Remove();
    EXPECT_EQ(page.CurrentEntries(), (std::vector<int>{32774, 0}));
    EXPECT_TRUE(Has(page.AvailableEntries(), 32771));

    EXPECT_TRUE(frame.Apply());
    EXPECT_FALSE(frame.Changed());
    EXPECT_EQ(LoadTrayMenu(), (std::vector<int>{32774, 0}));

    // Unlike the edits above, this reaches the store at once, without Apply.
    page.RestoreDefaults();
    EXPECT_EQ(page.CurrentEntries(), DefaultTrayMenu());
    EXPECT_EQ(LoadTrayMenu(), DefaultTrayMenu());
}

TEST_F(TrayUiTest, NumberIcons) {
    QImage blank = MakeNumberIcon(Qt::blue, Qt::white, 0).toImage();
    ASSERT_EQ(blank.size(), QSize(16, 16));
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            ASSERT_EQ(blank.pixelColor(x, y), QColor(Qt::blue)) << x << "," << y;
        }
    }
    QImage five = MakeNumberIcon(Qt::blue, Qt::white, 5).toImage();
    int light = 0;
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            // Each pixel adds 1 or 0. Blue has a red value of 0 and white 255, so only pixels more
            // than about half covered by the digit count.
            light += five.pixelColor(x, y).red() > 128;
        }
    }
    EXPECT_GT(light, 5) << "the digit is drawn";
    // A number too wide for the square is still drawn, clipped.
    EXPECT_EQ(MakeNumberIcon(Qt::blue, Qt::white, 123456).size(), QSize(16, 16));

    QPixmap base(16, 16);
    base.fill(Qt::white);
    QImage crossed = MakeDateIcon(base, Qt::black, 18, true).toImage();
    // (1, 1) and (14, 1) lie on the two diagonals of the 16-pixel square, so both strokes of the
    // cross are checked.
    EXPECT_EQ(crossed.pixelColor(1, 1), QColor(Qt::red));
    EXPECT_EQ(crossed.pixelColor(14, 1), QColor(Qt::red));
    QImage plain = MakeDateIcon(base, Qt::black, 18, false).toImage();
    EXPECT_NE(plain.pixelColor(1, 1), QColor(Qt::red));
}

TEST_F(TrayUiTest, MultiRowTabsWrapAndFollowTheCurrentTab) {
    test::FakeShell shell;
    CPropertyAPPLICATION window("Mornbell", shell.Ports());
    for (int i = 0; i < 10; ++i) {
        window.AddPage(new QWidget, QString("Plug-in page %1").arg(i));
    }
    window.SetMultilineTabs(true);
    ASSERT_TRUE(window.MultiRowBar());
    EXPECT_EQ(window.MultiRowBar()->Count(), 10);
    // A narrow bar needs more rows, and so more height, than one wide enough for all ten tabs.
    EXPECT_GT(window.MultiRowBar()->heightForWidth(300),
              window.MultiRowBar()->heightForWidth(5000));
    // The two bars must follow each other in both directions: a click here changes the tab widget,
    // and a change there checks the button.
    window.MultiRowBar()->Button(7)->click();
    EXPECT_EQ(window.Tabs()->currentIndex(), 7);
    window.Tabs()->setCurrentIndex(2);
    EXPECT_TRUE(window.MultiRowBar()->Button(2)->isChecked());
    window.SetMultilineTabs(false);
    // The bar is gone once the mode is off, so a pointer to it must not be kept across the switch.
    EXPECT_FALSE(window.MultiRowBar());
}

TEST(MailtoAddress, EncodesSubjectAndBody) {
    // Unescaped, the & would start a new field and the # would end the query, cutting off the text
    // behind it.
    EXPECT_EQ(MailtoAddress("a@b", "Hi & bye", "100% #1").toStdString(),
              "mailto:a@b?subject=Hi%20%26%20bye&body=100%25%20%231");
}

} // namespace

int main(int argc, char** argv) {
    // Widgets and pixmaps need a live QApplication, so it is created before the tests run and
    // outlives them.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
