// The pages that belong to the configuration tab itself: appearance, time
// and date, language. Each is hosted in the frame as the tab hosts it.
#include "common/app_state.h"
#include "common/language_table.h"
#include "common/settings_key.h"
#include "common/ui/caption_bar.h"
#include "setup_pages/language_choice.h"
#include "setup_pages/ui/appearance_setup.h"
#include "setup_pages/ui/language_page.h"
#include "setup_pages/ui/setup_boxes.h"
#include "setup_pages/ui/setup_page_frame.h"
#include "setup_pages/ui/time_date_setup.h"
#include "tests/support/temp_folder.h"

#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace mornbell;
using namespace mornbell::setup_pages;

namespace {

std::string Stored(const char* name) {
    CSettingsKey root;
    std::string text;
    if (!root.Open(Hive::CurrentUser, kSettingsRoot) ||
        !root.ReadString(name, text, kValueCapacity)) {
        return "<none>";
    }
    return text;
}

// A failing ASSERT leaves only this helper; the calling test goes on.
void Store(const char* name, const char* text) {
    CSettingsKey root;
    ASSERT_TRUE(root.OpenOrCreate(Hive::CurrentUser, kSettingsRoot));
    root.WriteString(name, text);
}

// Replaces the message, confirmation and colour boxes, which are shared by the whole program, with
// functions that record their calls. The page tests can then run without a dialog waiting for an
// answer.
class OwnPages : public ::testing::Test {
protected:
    void SetUp() override {
        std::string lan = test::SourceDir() + "/data/English.lan";
        LanguageLine(0, 1, lan.c_str());
        saved = Boxes();
        Boxes().message = [this](QWidget*, const std::string& text, const std::string&, int) {
            messages.push_back(text);
        };
        // Only the name of the confirmation's settings value is kept; it is enough to tell which
        // notice was shown.
        Boxes().confirm = [this](QWidget*, const ConfirmSetup& s) {
            confirms.push_back(s.valueName);
        };
        // The test sets the colour to be "chosen" beforehand. A default QColor is invalid and
        // plays the part of a cancelled dialog.
        Boxes().chooseColour = [this](QWidget*, const QColor&) { return chosen; };
    }
    // The replacements refer to this fixture object, so they must not outlive it.
    void TearDown() override { Boxes() = saved; }

    test::TempSettingsStore store;
    PageBoxes saved;
    std::vector<std::string> messages;
    std::vector<std::string> confirms;
    QColor chosen;
};

TEST_F(OwnPages, AppearanceColoursOnlyWithTheBoxAndTestChangesNothing) {
    auto* page = new CAppearanceSetup;
    SetupPageFrame frame(page, "Appearance", {});
    EXPECT_FALSE(page->TestButton()->isEnabled()) << "no test without custom colours";
    EXPECT_FALSE(page->ChangeButton(CAppearanceSetup::kLeft)->isEnabled());
    page->CustomBox()->click();
    EXPECT_TRUE(page->TestButton()->isEnabled());
    EXPECT_TRUE(frame.Changed());
    frame.Apply();
    EXPECT_FALSE(frame.Changed());

    chosen = QColor(255, 0, 0);
    page->ChangeButton(CAppearanceSetup::kLeft)->click();
    EXPECT_EQ(page->Colour(CAppearanceSetup::kLeft), QColor(255, 0, 0));
    EXPECT_TRUE(frame.Changed());
    // Applying here clears the mark, so the cancelled choice below starts from an unchanged page.
    frame.Apply();
    chosen = QColor(); // cancelled
    QColor right = page->Colour(CAppearanceSetup::kRight);
    page->ChangeButton(CAppearanceSetup::kRight)->click();
    EXPECT_EQ(page->Colour(CAppearanceSetup::kRight), right) << "cancelled: as it was";
    // Clears the mark again; otherwise the last check could not show that the Test button leaves
    // the page unchanged.
    frame.Apply();

    // Each test replaces the preview (pointers alone cannot tell: the new
    // one may take the old one's memory).
    page->TestButton()->click();
    // QPointer becomes null when the object it points to is deleted, which proves that the second
    // click really replaced the preview.
    QPointer<CaptionBar> first = page->Preview();
    ASSERT_FALSE(first.isNull());
    page->TestButton()->click();
    EXPECT_TRUE(first.isNull());
    ASSERT_NE(page->Preview(), nullptr);
    EXPECT_EQ(page->Preview()->leftColour, QColor(255, 0, 0));
    EXPECT_EQ(page->Preview()->Text(), "Mornbell");
    EXPECT_FALSE(frame.Changed()) << "Test is a preview only";
}

TEST_F(OwnPages, AppearanceStoresNineValuesAndSaysToRestart) {
    Store("_COLOR_USE_CUSTOM", "1");
    // A colour is stored as one decimal number with red in the lowest byte: 255 reads back as
    // QColor(255, 0, 0). 65280 is 255 * 256 and fills the next byte, and 16711680 is 255 * 65536
    // and fills the third.
    Store("_COLOR_LEFT", "255");
    Store("_COLOR_RIGHT", "65280");
    Store("_COLOR_TEXT", "16711680");
    auto* page = new CAppearanceSetup;
    SetupPageFrame frame(page, "Appearance", {});
    EXPECT_TRUE(page->CustomBox()->isChecked());
    EXPECT_EQ(page->Colour(CAppearanceSetup::kLeft), QColor(255, 0, 0));
    EXPECT_EQ(page->Preview()->leftColour, QColor(255, 0, 0)) << "the preview at once";
    // This notice comes with the click itself, before anything is applied; the one about the
    // colours comes only with Apply.
    page->CentreBox()->click();
    EXPECT_EQ(confirms,
              std::vector<std::string>{"DONT_SHOW_setup_ogolne_center_text_reboot_necessary"});
    page->CustomBox()->click();
    ASSERT_TRUE(frame.Apply());
    EXPECT_EQ(Stored("_COLOR_USE_CUSTOM"), "0");
    EXPECT_EQ(Stored("_COLOR_LEFT"), "255") << "colours are written also with the box clear";
    EXPECT_EQ(Stored("_COLOR_RIGHT"), "65280");
    EXPECT_EQ(Stored("_COLOR_TEXT"), "16711680");
    EXPECT_EQ(Stored("_Setup_ogolne_center_text_in_buttons"), "1");
    // These flags had no stored value before. Apply writes an explicit "0" for a clear box instead
    // of leaving the value out.
    for (const char* flag : {"_Setup_Wyglad_Dont_show_icons_on_tabs",
                             "Setup_plugins_show_small_names", "Setup_plugins_dont_show_ver"}) {
        EXPECT_EQ(Stored(flag), "0") << flag;
    }
    EXPECT_EQ(confirms.back(), "_Color_restart_info");
}

// The page starts with one stored value and two missing ones. A missing value shows as a clear
// box, and Apply writes all three.
TEST_F(OwnPages, TimeAndDateStoresTheBoxesAndRedrawsTheIcon) {
    Store("_DONT_SHOW_TIME_ON_TOOL_TIP", "1");
    int redraws = 0;
    // The icon flag is a global that outlives the test, so it is set before the page is made and
    // put back at the end.
    g_showDateIcon = 1;
    auto* page = new CTimeDateSetup([&] { ++redraws; });
    SetupPageFrame frame(page, "Time", {});
    EXPECT_FALSE(page->TwelveHoursBox()->isChecked());
    EXPECT_TRUE(page->NoTimeBox()->isChecked());
    page->NoDateBox()->click();
    page->TwelveHoursBox()->click();
    ASSERT_TRUE(frame.Apply());
    EXPECT_EQ(Stored("_12HOURS_TIME_FORMAT"), "1");
    EXPECT_EQ(Stored("_DONT_SHOW_TODAY_ON_TRAYICON"), "1");
    EXPECT_EQ(Stored("_DONT_SHOW_TIME_ON_TOOL_TIP"), "1");
    // The box says "don't show", so ticking it turns the global flag off.
    EXPECT_EQ(g_showDateIcon, 0);
    // Two boxes were changed, but the icon is redrawn once for the whole Apply.
    EXPECT_EQ(redraws, 1);
    g_showDateIcon = 1;
}

TEST_F(OwnPages, LanguagePageStoresAReadableFileAndRefusesOthers) {
    test::TempFolder folder;
    std::string program = folder.Path() + "/";
    std::filesystem::create_directory(program + "Languages");
    std::filesystem::copy_file(test::SourceDir() + "/data/English.lan",
                               program + "Languages/English.lan");
    // The file has the right extension and so is listed, but with a single line it can't be
    // loaded.
    std::ofstream(program + "Languages/Broken.lan") << "0001:only one line\r\n";
    CSettingsKey::CreateKey(Hive::CurrentUser, kSettingsRoot);
    // The earlier choice names a file that isn't in the program folder. The page shows the stored
    // path as it is, and it must survive a refused selection.
    Store("szLanguagePath", "/old/English.lan");
    auto* page = new CLanguagePage(program);
    SetupPageFrame frame(page, "Language", {});
    EXPECT_EQ(page->Current()->text(), "/old/English.lan");
    ASSERT_EQ(page->Files()->count(), 2);
    // No row has been selected yet, so the click must neither store a value nor show a message.
    page->findChild<QPushButton*>("UseSelected")->click();
    EXPECT_TRUE(messages.empty()) << "nothing selected: nothing happens";

    page->Files()->setCurrentRow(0); // Broken
    page->findChild<QPushButton*>("UseSelected")->click();
    EXPECT_EQ(messages, std::vector<std::string>{"I can't read this file!"});
    EXPECT_EQ(Stored("szLanguagePath"), "/old/English.lan");

    // The list is sorted, so Broken is row 0 and English is row 1.
    page->Files()->setCurrentRow(1);
    page->findChild<QPushButton*>("UseSelected")->click();
    EXPECT_EQ(messages.back(), Lang(94));
    EXPECT_EQ(Stored("szLanguagePath"), program + "Languages/English.lan");
    EXPECT_EQ(page->Current()->text().toStdString(), program + "Languages/English.lan");
    EXPECT_FALSE(frame.Changed()) << "the button stores at once; nothing waits for Apply";
}

} // namespace
