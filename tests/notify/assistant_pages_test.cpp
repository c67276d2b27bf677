// The two settings pages of the assistant characters and the chooser, each
// hosted in the configuration tab's frame as the tab hosts it.
#include "common/language_table.h"
#include "common/settings_key.h"
#include "notify/agent_settings.h"
#include "notify/ui/assistant_pages.h"
#include "notify/ui/assistant_part.h"
#include "setup_pages/ui/setup_boxes.h"
#include "setup_pages/ui/setup_page_frame.h"
#include "tests/support/temp_folder.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimeEdit>
#include <QTimer>
#include <gtest/gtest.h>

using namespace mornbell;
using namespace mornbell::notify;
using namespace mornbell::setup_pages;

namespace {

std::string Stored(const std::string& name) {
    CSettingsKey root;
    std::string text;
    if (!root.Open(Hive::CurrentUser, kSettingsRoot) || !root.ReadText(name, text)) {
        return "<none>";
    }
    return text;
}

// A failed ASSERT leaves only this helper, not the test that called it.
void Store(const std::string& name, const char* text) {
    CSettingsKey root;
    ASSERT_TRUE(root.OpenOrCreate(Hive::CurrentUser, kSettingsRoot));
    root.WriteString(name, text);
}

// Boxes() is shared between tests. SetUp saves it and replaces confirm by one that records the
// request, so no box waits for a click. TearDown puts it back, because the lambda refers to a
// fixture that is destroyed after its test.
class AssistantPages : public ::testing::Test {
protected:
    void SetUp() override {
        std::string lan = test::SourceDir() + "/data/English.lan";
        LanguageLine(0, 1, lan.c_str());
        saved = Boxes();
        Boxes().confirm = [this](QWidget*, const ConfirmSetup& s) { confirms.push_back(s); };
    }
    void TearDown() override { Boxes() = saved; }

    test::TempSettingsStore store;
    PageBoxes saved;
    std::vector<ConfirmSetup> confirms;
    std::string program = std::string(std::getenv("MORNBELL_BINARY_DIR")) + "/bin/";
};

TEST_F(AssistantPages, BasicPageRulesStoreAndTest) {
    int tests = 0;
    auto* page = new CAssistantBasicPage(program, [&] { ++tests; });
    SetupPageFrame frame(page, "Basic", {});
    // Nothing stored: all off, whisper proposes 23:00 to 8:00, times greyed.
    EXPECT_FALSE(page->MailBox()->isChecked());
    EXPECT_EQ(page->StartField()->time(), QTime(23, 0));
    EXPECT_EQ(page->EndField()->time(), QTime(8, 0));
    EXPECT_TRUE(page->WhisperBox()->isEnabled());
    EXPECT_FALSE(page->StartField()->isEnabled());
    EXPECT_FALSE(page->DisplayNote()->text().isEmpty()) << "offscreen: no X11, and it says so";
    EXPECT_NE(page->CharacterLabel()->text().indexOf("Bell"), -1);

    // The times follow both boxes: enabled with whisper on, greyed while think is on, and enabled
    // again once think is off, since the whisper tick survives.
    page->WhisperBox()->click();
    EXPECT_TRUE(page->StartField()->isEnabled());
    page->ThinkBox()->click();
    EXPECT_FALSE(page->WhisperBox()->isEnabled()) << "think wins";
    EXPECT_FALSE(page->StartField()->isEnabled());
    page->ThinkBox()->click();
    EXPECT_TRUE(page->EndField()->isEnabled());
    page->MailBox()->click();
    page->StartField()->setTime(QTime(22, 30));
    EXPECT_TRUE(frame.Changed());
    ASSERT_TRUE(frame.Apply());
    EXPECT_EQ(Stored(kAgentMailValue), "1");
    EXPECT_EQ(Stored(kAgentRemindersValue), "0");
    EXPECT_EQ(Stored(kAgentThinkValue), "0");
    EXPECT_EQ(Stored(kAgentWhisperValue), "1");
    EXPECT_EQ(Stored(kAgentWhisperHour1Value), "22");
    EXPECT_EQ(Stored(kAgentWhisperMinute1Value), "30");
    EXPECT_EQ(Stored(kAgentWhisperHour2Value), "8");

    // Test: the information box with its flag, the script, 48 s of rest.
    page->TestButton()->click();
    ASSERT_EQ(confirms.size(), 1u);
    EXPECT_EQ(confirms[0].valueName, kAgentTestInfoFlag);
    EXPECT_EQ(confirms[0].message, Lang(1238));
    EXPECT_EQ(confirms[0].enlargeSteps, 5);
    EXPECT_EQ(tests, 1);
    EXPECT_FALSE(page->TestButton()->isEnabled());
    EXPECT_FALSE(page->InfoButton()->isEnabled());
    EXPECT_EQ(page->TestTimer()->interval(), 48000);
    EXPECT_FALSE(frame.Changed()) << "Test changes nothing";
    // The signal is raised by name instead of waiting out the 48 s; timeout is private to QTimer,
    // so the test cannot emit it directly.
    QMetaObject::invokeMethod(page->TestTimer(), "timeout");
    EXPECT_TRUE(page->TestButton()->isEnabled());
    EXPECT_TRUE(page->InfoButton()->isEnabled());
}

TEST_F(AssistantPages, BasicPageShowsStoredTimes) {
    Store(kAgentWhisperValue, "0");
    Store(kAgentWhisperHour1Value, "13");
    Store(kAgentWhisperMinute1Value, "5");
    Store(kAgentThinkValue, "1");
    auto* page = new CAssistantBasicPage(program, {});
    SetupPageFrame frame(page, "Basic", {});
    EXPECT_EQ(page->StartField()->time(), QTime(13, 5));
    // No end time is stored, and its missing numbers read as 0 here. The proposal of 8:00 appears
    // where nothing is stored at all.
    EXPECT_EQ(page->EndField()->time(), QTime(0, 0));
    EXPECT_TRUE(page->ThinkBox()->isChecked());
    EXPECT_FALSE(page->WhisperBox()->isEnabled());
}

TEST_F(AssistantPages, TextsPageFillsRefusesAndStores) {
    auto* page = new CAssistantTextsPage;
    SetupPageFrame frame(page, "Texts", {});
    ASSERT_EQ(page->List()->count(), 10);
    EXPECT_EQ(page->List()->item(0)->text().toStdString(), Lang(1216));
    EXPECT_FALSE(page->List()->isEnabled()) << "only with own texts";
    page->CustomBox()->click();
    EXPECT_TRUE(page->OkButton()->isEnabled());
    EXPECT_FALSE(frame.Changed()) << "the check box does not mark the page";

    page->OkButton()->click(); // nothing selected: nothing happens
    page->List()->setCurrentRow(4);
    EXPECT_EQ(page->Edit()->text().toStdString(), Lang(1220));
    // The last case must be an accepted one: its text stays in row 4 and is what the store is
    // checked for after Apply.
    const std::pair<const char*, bool> cases[] = {
        {"Look here|Over here!", true},
        {"Look at %s|Over here", false},
        {"%d reminders|Look", false},
        {"A reminder for %s", true},
    };
    for (const auto& [text, ok] : cases) {
        confirms.clear();
        // Reset in each round, so that a refused text shows as an unchanged row.
        page->List()->item(4)->setText("before");
        page->Edit()->setText(text);
        page->OkButton()->click();
        EXPECT_EQ(page->List()->item(4)->text().toStdString(), ok ? text : "before") << text;
        EXPECT_EQ(confirms.size(), ok ? 0u : 1u) << text;
        if (!ok) {
            EXPECT_EQ(confirms[0].message, Lang(1328));
            EXPECT_EQ(confirms[0].title, Lang(46));
        }
        EXPECT_EQ(page->List()->currentRow(), 4);
    }
    EXPECT_FALSE(frame.Changed()) << "OK does not mark the page";
    // The loop filled the field with setText, which left the page unmarked, so this check needs
    // real key presses.
    page->Edit()->setFocus();
    QTest::keyClicks(page->Edit(), "x");
    EXPECT_TRUE(frame.Changed()) << "typing does";
    ASSERT_TRUE(frame.Apply());
    EXPECT_EQ(Stored(kAgentCustomTextsValue), "1");
    EXPECT_EQ(Stored("_Setup_MS_AGENT_texts_1220"), "A reminder for %s");
    EXPECT_EQ(Stored("_Setup_MS_AGENT_texts_1216"), Lang(1216));

    page->DefaultButton()->click();
    EXPECT_EQ(page->List()->item(4)->text().toStdString(), Lang(1220));
}

// Once something is stored, a line without a text of its own shows empty. The language table fills
// the list only when there is nothing stored to show.
TEST_F(AssistantPages, TextsPageShowsStoredTextsAbsentOnesEmpty) {
    Store(kAgentCustomTextsValue, "0");
    Store("_Setup_MS_AGENT_texts_1217", "Post!");
    auto* page = new CAssistantTextsPage;
    SetupPageFrame frame(page, "Texts", {});
    EXPECT_FALSE(page->CustomBox()->isChecked());
    EXPECT_EQ(page->List()->item(1)->text(), "Post!");
    EXPECT_EQ(page->List()->item(0)->text(), "");
}

TEST_F(AssistantPages, ChooserListsTheShippedCharactersWithPreviews) {
    CCharacterChooser chooser(program + "Characters");
    ASSERT_EQ(chooser.List()->count(), 2);
    EXPECT_EQ(chooser.List()->item(0)->text(), "Bell");
    EXPECT_EQ(chooser.List()->item(1)->text(), "Owl");
    EXPECT_EQ(chooser.Chosen(), "Bell") << "the default is the first shipped";
    EXPECT_FALSE(chooser.List()->item(1)->icon().isNull());
    // Moving the current row is enough to change what Chosen returns; no confirming click is
    // needed.
    chooser.List()->setCurrentRow(1);
    ASSERT_NE(chooser.Preview()->pixmap().width(), 0);
    EXPECT_EQ(chooser.Chosen(), "Owl");
}

// Reports a successful load and ignores the other requests, so AssistantPart can be built and
// asked without anything being drawn.
class NoCharacter final : public AgentCharacter {
public:
    bool Load(std::string&) override { return true; }
    void Show() override {}
    void Hide() override {}
    void Play(const std::string&) override {}
    void Speak(const std::string&, bool) override {}
    void Think(const std::string&) override {}
    void MoveTo(int, int, int) override {}
};

// Answer 2 is No and 1 is Yes. No stores 0, which counts as configured and ends the asking. Yes
// calls offerYes: if that returns false, nothing is stored and the next Offer asks again; if it
// returns true, 0 is stored here as well.
TEST_F(AssistantPages, OfferNoStoresZeroYesRefusedByTheLockComesAgain) {
    struct Case {
        int answer;
        bool lockLetsIn;
        const char* stored;
        int opened;
    };
    const Case cases[] = {{2, true, "0", 0}, {1, false, "<none>", 0}, {1, true, "0", 1}};
    for (const Case& c : cases) {
        // Each case needs an empty store, or the 0 stored by the first would keep the later ones
        // from being asked.
        test::TempSettingsStore fresh;
        ImmediateUiBridge bridge(c.answer);
        int opened = 0;
        AssistantPart::Options o;
        o.programFolder = program;
        o.character = std::make_shared<NoCharacter>();
        o.offerYes = [&] {
            opened += c.lockLetsIn ? 1 : 0;
            return c.lockLetsIn;
        };
        AssistantPart part(o, bridge);
        part.Offer();
        ASSERT_EQ(bridge.asked.size(), 1u);
        ASSERT_TRUE(bridge.asked[0].confirm.has_value());
        EXPECT_EQ(bridge.asked[0].confirm->message, Lang(1244));
        EXPECT_EQ(bridge.asked[0].confirm->countdownSeconds, 120);
        EXPECT_FALSE(bridge.asked[0].confirm->countdownPressesFirst) << "the countdown says No";
        EXPECT_EQ(Stored(kAgentMailValue), c.stored) << c.answer;
        EXPECT_EQ(opened, c.opened);
        part.Offer();
        EXPECT_EQ(bridge.asked.size(), std::string(c.stored) == "0" ? 1u : 2u)
            << "asked once, or again while not configured";
    }
}

} // namespace

int main(int argc, char** argv) {
    // Widgets need a QApplication, so the program has a main of its own instead of the one gtest
    // supplies. QApplication comes first and takes Qt's own arguments out of argv before gtest
    // reads the rest.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
