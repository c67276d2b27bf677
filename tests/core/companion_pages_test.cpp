// The general and the upgrade page as the configuration tab hosts them, with
// a fake log-on switch and fake companion programs.
#include "common/language_table.h"
#include "common/settings_key.h"
#include "core/ui/general_setup.h"
#include "core/ui/upgrade_setup.h"
#include "setup_pages/ui/setup_boxes.h"
#include "setup_pages/ui/setup_page_frame.h"
#include "tests/support/fake_companions.h"
#include "tests/support/temp_folder.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <gtest/gtest.h>

using namespace mornbell;
using setup_pages::Boxes;
using setup_pages::SetupPageFrame;

namespace {

// Stands in for the system's log-on switch. A reason that is not empty makes Set fail with that
// text and leaves the state as it was; sets counts the calls, refused ones included.
class FakeAutostart final : public platform::AutostartSwitch {
public:
    bool Enabled() const override { return on; }
    bool Set(bool value, std::string& error) override {
        ++sets;
        if (!reason.empty()) {
            error = reason;
            return false;
        }
        on = value;
        return true;
    }
    bool on = false;
    int sets = 0;
    std::string reason;
};

std::string Stored(const char* name) {
    CSettingsKey root;
    std::string text;
    return root.Open(Hive::CurrentUser, kSettingsRoot) && root.ReadText(name, text) ? text
                                                                                    : "<none>";
}

void Put(const char* name, const char* text) {
    CSettingsKey root;
    ASSERT_TRUE(root.OpenOrCreate(Hive::CurrentUser, kSettingsRoot));
    root.WriteString(name, text);
}

// Hosts the pages without real dialogs: the process-wide boxes are replaced by functions that
// record what would have been shown. The language file is loaded first, because the expected
// captions are read with Lang.
class CompanionPages : public ::testing::Test {
protected:
    void SetUp() override {
        std::string lan = test::SourceDir() + "/data/English.lan";
        LanguageLine(0, 1, lan.c_str());
        saved = Boxes();
        // Recorded as "caption: text", so a test can check both parts in one string.
        Boxes().message = [this](QWidget*, const std::string& text, const std::string& caption,
                                 int) { messages.push_back(caption + ": " + text); };
        // Just the name of the setting behind the question is noted, which is enough to tell which
        // questions came and in what order.
        Boxes().confirm = [this](QWidget*, const ConfirmSetup& s) {
            confirms.push_back(s.valueName);
        };
    }
    // The replacements capture this fixture, so they must be gone before it is destroyed.
    void TearDown() override { Boxes() = saved; }

    test::TempSettingsStore store;
    setup_pages::PageBoxes saved;
    std::vector<std::string> messages;
    std::vector<std::string> confirms;
    FakeAutostart autostart;
    test::FakeCompanions companions;
};

TEST_F(CompanionPages, GeneralPageShowsAndStoresItsValues) {
    Put("_DONT_SHOW_SPLASH_", "1");
    Put("_DELAY_LAUNCH_TIME", "0");
    autostart.on = true;
    auto* page = new CGeneralSetup(nullptr, autostart);
    SetupPageFrame frame(page, "General", {});
    // This box shows the state of the log-on switch itself, not a stored setting.
    EXPECT_TRUE(page->AutostartBox()->isChecked());
    // The setting says not to show the splash, while the box says to show it, so a stored 1
    // appears as a cleared box. The new-window box is reversed in the same way and starts checked
    // with nothing stored.
    EXPECT_FALSE(page->SplashBox()->isChecked());
    EXPECT_TRUE(page->NewWindowBox()->isChecked());
    EXPECT_TRUE(page->SingleRow()->isChecked());
    EXPECT_EQ(page->DelaySeconds()->value(), 0);
    // The delay is off by default, and its seconds can be edited just while it is on.
    EXPECT_FALSE(page->DelaySeconds()->isEnabled());

    // click() acts as a user would, toggling the box and sending the clicked signal, which
    // setChecked() does not send.
    page->AutostartBox()->click();
    page->SplashBox()->click();
    page->NewWindowBox()->click();
    page->DelayBox()->click();
    EXPECT_TRUE(page->DelaySeconds()->isEnabled());
    page->DelaySeconds()->setValue(45);
    EXPECT_TRUE(frame.Changed());
    frame.Apply();
    EXPECT_FALSE(autostart.on);
    // The splash box is now checked, so its reversed setting becomes 0; the new-window box is
    // cleared, so its setting becomes 1.
    EXPECT_EQ(Stored("_DONT_SHOW_SPLASH_"), "0");
    EXPECT_EQ(Stored("_SETUP_DO_NOT_OPEN_NEW_WINDOW"), "1");
    EXPECT_EQ(Stored("_DELAY_LAUNCH_ENABLED"), "1");
    EXPECT_EQ(Stored("_DELAY_LAUNCH_TIME"), "45");
    // This box was not touched and had nothing stored, yet Apply writes its value too.
    EXPECT_EQ(Stored("_DISABLE_AUTO_DIAL_"), "0");
    EXPECT_TRUE(messages.empty());
}

TEST_F(CompanionPages, TabRowsAreStoredAtOnceAndAutoDialWarns) {
    auto* page = new CGeneralSetup(nullptr, autostart);
    SetupPageFrame frame(page, "General", {});
    // There is no Apply in this part: the click itself stores the choice.
    page->SeveralRows()->click();
    EXPECT_EQ(Stored("APPLICATION_USE_MULTILINE_TABS"), "1");
    EXPECT_FALSE(frame.Changed()) << "stored already: nothing left to apply";
    page->AutoDialBox()->click();
    // Turning the option on asks both questions, in this order.
    EXPECT_EQ(confirms, (std::vector<std::string>{"DONT_SHOW_setup_ogolne_reboot_necessary",
                                                  "DONT_SHOW_setup_ogolne_modem_problems"}));
    page->AutoDialBox()->click(); // clearing it says nothing
    EXPECT_EQ(confirms.size(), 2u);
}

TEST_F(CompanionPages, AFailedLogOnSwitchSaysWhyAndKeepsThePageOpen) {
    autostart.reason = "the autostart folder is read-only";
    auto* page = new CGeneralSetup(nullptr, autostart);
    SetupPageFrame frame(page, "General", {});
    page->AutostartBox()->click();
    // Apply tries to turn the switch on and is refused. The page then reports the reason, sets the
    // box back to the real state and still counts as changed.
    frame.Apply();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("the autostart folder is read-only"), std::string::npos);
    EXPECT_EQ(messages[0].rfind(Lang(45), 0), 0u) << "captioned with line 45";
    EXPECT_FALSE(page->AutostartBox()->isChecked()) << "shows the switch as it is";
    EXPECT_TRUE(frame.Changed());
    // An unchanged box does not touch the switch.
    autostart.sets = 0;
    // The box is cleared and the switch is off, so they agree and Set has no reason to be called.
    frame.Apply();
    EXPECT_EQ(autostart.sets, 0);
}

TEST_F(CompanionPages, UpgradePageDefaultsRulesAndStores) {
    Put("BACKUP_auto_check_days", "0");
    auto* page = new CUpgradeSetup(nullptr, companions);
    SetupPageFrame frame(page, "Upgrade", {});
    // With nothing stored, both online checks are on.
    EXPECT_TRUE(page->UpgradeBox()->isChecked());
    EXPECT_TRUE(page->PluginBox()->isChecked());
    EXPECT_EQ(page->Days()->value(), 5) << "0 shows as 5";
    EXPECT_FALSE(page->Path()->isEnabled()) << "off: no path, days or browse";
    EXPECT_FALSE(page->BrowseButton()->isEnabled());

    page->BackupBox()->click();
    EXPECT_TRUE(page->Path()->isEnabled());
    // Replaces the folder dialog. The chosen folder ends in a slash, so the result shows that no
    // second one is added before ZQ_CONFIG.
    page->chooseFolder = [](QWidget*, const std::string& title, const std::string&) {
        EXPECT_EQ(title, Lang(883));
        return std::string("/media/stick/");
    };
    page->BrowseButton()->click();
    EXPECT_EQ(page->Path()->text().toStdString(), "/media/stick/ZQ_CONFIG");
    page->Path()->setText("/media/stick/ZQ_CONFIG/ZQ_CONFIG");
    // Setting the text from code does not send this signal, so the test sends it to run the folder
    // rule. The doubled ZQ_CONFIG then shrinks to one.
    emit page->Path()->editingFinished();
    EXPECT_EQ(page->Path()->text().toStdString(), "/media/stick/ZQ_CONFIG");
    page->Days()->setValue(0);
    EXPECT_EQ(page->Days()->value(), 1) << "below 1 becomes 1";
    page->PluginBox()->click();
    frame.Apply();
    EXPECT_EQ(Stored("BACKUP_auto_check"), "1");
    EXPECT_EQ(Stored("BACKUP_auto_check_days"), "1");
    EXPECT_EQ(Stored("BACKUP_auto_check_path"), "/media/stick/ZQ_CONFIG");
    // Both settings say not to check: the upgrade box is still on and gives 0, while the plugin
    // box was cleared and gives 1.
    EXPECT_EQ(Stored("UPGRADE_DoNot_BACKGROUND_CHECK"), "0");
    EXPECT_EQ(Stored("UPGRADE_DoNot_BACKGROUND_CHECK_PLUGIN"), "1");
}

TEST_F(CompanionPages, ToolButtonsStartWithoutArgumentsOrSayFileNotFound) {
    auto* page = new CUpgradeSetup(nullptr, companions);
    SetupPageFrame frame(page, "Upgrade", {});
    // The fake has no programs present yet, so the click must report the path it looked for and
    // start nothing.
    page->UpgradeNow()->click();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "FILE NOT FOUND !: /opt/mb/upgrade");
    companions.present = {"upgrade", "BackUp"};
    page->UpgradeNow()->click();
    page->BackupNow()->click();
    // The fake adds arguments after the name, so bare names show that none were passed. The
    // earlier click on the missing tool has left no entry.
    EXPECT_EQ(companions.starts, (std::vector<std::string>{"upgrade", "BackUp"}));
    EXPECT_FALSE(frame.Changed()) << "the tool buttons change nothing";
    // The tool is present now but fails to start, which is a different message from a missing
    // file.
    companions.failStarts = true;
    page->BackupNow()->click();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_NE(messages[1].find("refused"), std::string::npos);
}

} // namespace
