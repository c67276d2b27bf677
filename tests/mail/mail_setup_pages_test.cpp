// The mail settings pages and the filter list, offscreen: each loads the
// stored values, is changed through its controls and stores them again.
#include "common/language_table.h"
#include "common/settings_key.h"
#include "mail/spam_filter.h"
#include "mail/ui/filter_list_page.h"
#include "mail/ui/filter_setup_page.h"
#include "mail/ui/mail_more_setup.h"
#include "mail/ui/mail_reader_setup.h"
#include "mail/ui/mail_setup_support.h"
#include "mail/ui/mail_sound_setup.h"
#include "setup_pages/ui/setup_page_frame.h"
#include "tests/support/temp_folder.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

using namespace mornbell;
using namespace mornbell::mail;

namespace {

// Writes each pair as text and leaves other values alone. It returns void because ASSERT_TRUE can
// be used only in such functions, and a failure there leaves this helper, not the test that called
// it.
void Store(const std::map<std::string, std::string>& values) {
    CSettingsKey root;
    ASSERT_TRUE(root.OpenOrCreate(Hive::CurrentUser, kSettingsRoot));
    for (const auto& [name, value] : values) {
        root.WriteString(name, value);
    }
}

// The stored text, or "<none>" when the value is missing.
std::string Stored(const std::string& name) {
    // The marker lets a test tell a value that was removed from one stored as "0" or as empty
    // text. A settings root that cannot be opened gives the same answer.
    CSettingsKey root;
    std::string text;
    if (!root.Open(Hive::CurrentUser, kSettingsRoot) ||
        !root.ReadString(name, text, kValueCapacity)) {
        return "<none>";
    }
    return text;
}

// Looks the control up by object name at any depth of the page, so these names are part of what
// the tests rely on. The type must match too: a renamed control or one of another class is
// reported as missing.
template <class T> T* Child(QWidget& page, const char* name) {
    T* w = page.findChild<T*>(name);
    EXPECT_NE(w, nullptr) << name;
    return w;
}

void SetField(QWidget& page, const char* name, const QString& text) {
    QLineEdit* field = Child<QLineEdit>(page, name);
    field->setText(text);
    // setText does not send textEdited, which Qt reserves for typing by the user, so the signal is
    // sent by hand to make the change look typed.
    emit field->textEdited(text);
}

// Replaces the message boxes of the setup pages with recorders, since a real one would wait for a
// click that never comes.
class MailSetupPages : public ::testing::Test {
protected:
    void SetUp() override {
        SetupBoxes().autodetectFailed = [this](QWidget*) { ++autodetectFailures; };
        SetupBoxes().askYesNo = [this](QWidget*, const QString&, const QString& text) {
            // Reads the answer when the question is asked, not when the hook is installed, so a
            // test can still change it after SetUp.
            questions.push_back(text.toStdString());
            return answer;
        };
    }
    test::TempSettingsStore store;
    int autodetectFailures = 0;
    std::vector<std::string> questions;
    bool answer = true;
};

// The kinds are stored as 0 for the beep, 1 for none and 2 for the wav file. Each round starts
// again from none, so the rounds do not depend on each other.
TEST_F(MailSetupPages, SoundPageStoresTheKindAndPath) {
    struct Case {
        const char* radio;
        const char* stored;
    };
    for (Case c : {Case{"wav", "2"}, Case{"beep", "0"}, Case{"none", "1"}}) {
        Store({{"_Setup_Email_Sounds_Type", "1"}, {"_Setup_Email_Sounds_wavPath", "/old.wav"}});
        auto* hosted = new CMailSoundSetup;
        // The page is placed in its frame because Changed and Apply are the frame's, and the page
        // has to report its edits to it.
        setup_pages::SetupPageFrame frame(hosted, "", {});
        CMailSoundSetup& page = *hosted;
        EXPECT_TRUE(Child<QRadioButton>(page, "none")->isChecked());
        EXPECT_FALSE(Child<QLineEdit>(page, "path")->isEnabled());
        EXPECT_FALSE(Child<QWidget>(page, "test")->isEnabled());
        // The path is shown although its field is disabled, so choosing another kind of sound does
        // not lose it.
        EXPECT_EQ(Child<QLineEdit>(page, "path")->text(), "/old.wav");
        Child<QRadioButton>(page, c.radio)->click();
        // The path matters for the wav file alone, while the test button works for every kind that
        // makes a sound.
        EXPECT_EQ(Child<QLineEdit>(page, "path")->isEnabled(), std::string(c.radio) == "wav");
        EXPECT_EQ(Child<QWidget>(page, "test")->isEnabled(), std::string(c.radio) != "none");
        // Holds for "none" as well, although that button was already checked: the click itself
        // counts as a change.
        EXPECT_TRUE(frame.Changed());
        EXPECT_TRUE(frame.Apply());
        EXPECT_EQ(Stored("_Setup_Email_Sounds_Type"), c.stored) << c.radio;
        // Applying must clear the mark, otherwise the frame would go on offering to save.
        EXPECT_FALSE(frame.Changed());
    }
}

// The choice is stored as 0 for never, 1 for prompt and 2 for launch. The quotes around the stored
// path are part of the value and are shown as they are.
TEST_F(MailSetupPages, ReaderPageStoresChoicePathAndTheThreeBoxes) {
    Store({{"_Setup_Email_Sounds_ReaderType", "1"},
           {"_Setup_Email_Sounds_readerPath", "\"/usr/bin/reader\""},
           {"_Setup_Email_More_settings_DONT_USE_OUTLOOK_TO_READ", "0"},
           {"Dont_ACTIVATE_URLs", "1"}});
    CMailReaderSetup page;
    EXPECT_TRUE(Child<QRadioButton>(page, "prompt")->isChecked());
    EXPECT_EQ(Child<QLineEdit>(page, "path")->text(), "\"/usr/bin/reader\"");
    // The box shows its stored state even while it is disabled, and becomes usable once the
    // program's own reader is chosen.
    EXPECT_TRUE(Child<QCheckBox>(page, "noLinks")->isChecked());
    EXPECT_FALSE(Child<QCheckBox>(page, "noLinks")->isEnabled()) << "only with the own reader";
    Child<QCheckBox>(page, "ownReader")->click();
    EXPECT_TRUE(Child<QCheckBox>(page, "noLinks")->isEnabled());
    // It was checked from the stored "1", so this click clears it and "0" is expected below.
    Child<QCheckBox>(page, "noLinks")->click();
    Child<QCheckBox>(page, "ownSender")->click();
    Child<QRadioButton>(page, "launch")->click();
    SetField(page, "params", "-compose %1");
    EXPECT_TRUE(page.Store());
    EXPECT_EQ(Stored("_Setup_Email_Sounds_ReaderType"), "2");
    // The "%1" must be stored as typed, without being filled in by the page.
    EXPECT_EQ(Stored("_Setup_Email_Sounds_readerParam"), "-compose %1");
    EXPECT_EQ(Stored("_Setup_Email_More_settings_DONT_USE_OUTLOOK_TO_READ"), "1");
    EXPECT_EQ(Stored("_Setup_Email_More_settings_DONT_USE_OUTLOOK_TO_SEND"), "1");
    EXPECT_EQ(Stored("Dont_ACTIVATE_URLs"), "0");
    Child<QRadioButton>(page, "never")->click();
    EXPECT_TRUE(page.Store());
    EXPECT_EQ(Stored("_Setup_Email_Sounds_ReaderType"), "0");
}

// With "prompt" the question comes first, and the answer no ends the test of the reader. With
// "launch" nothing is asked, so the count stays at 1, and the false result comes from the program
// that does not exist.
TEST_F(MailSetupPages, ReaderTestAsksFirstWithThePromptChoice) {
    Store({{"_Setup_Email_Sounds_ReaderType", "1"},
           {"_Setup_Email_Sounds_readerPath", "/nonexistent/reader"}});
    CMailReaderSetup page;
    answer = false;
    EXPECT_FALSE(page.TestReader());
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_NE(questions[0].find("Launch your e-mail reader"), std::string::npos);
    Child<QRadioButton>(page, "launch")->click();
    EXPECT_FALSE(page.TestReader()) << "a missing program is not started";
    EXPECT_EQ(questions.size(), 1u);
}

// Several values are stored as "do not", so the box shows the opposite: DONOT_ShowErrors = 1
// appears as an unchecked "showErrors". Others are not set to "0" when switched off but removed.
TEST_F(MailSetupPages, MorePageInvertedBoxesAndRemovedValues) {
    Store({{"_Setup_Email_Network_TimeOut", "3"},
           {"_Setup_Email_Network_DONOT_ShowErrors", "1"},
           {"_Setup_Email_DONOT_ShowNewMailIcon", "0"},
           {"_Setup_Email_BOX_notify_show", "1"},
           {"_Setup_Email_BOX_notify_AutoCloseBox", "1"},
           {"_Setup_Email_More_RestoreWindowOnNewMail", "1"}});
    CMailMoreSetup page;
    EXPECT_EQ(Child<QLineEdit>(page, "timeout")->text(), "5") << "below 5 shows 5";
    EXPECT_EQ(Child<QLineEdit>(page, "closeSeconds")->text(), "30") << "missing shows 30";
    EXPECT_FALSE(Child<QCheckBox>(page, "showErrors")->isChecked());
    EXPECT_TRUE(Child<QCheckBox>(page, "icon")->isChecked());
    EXPECT_TRUE(Child<QCheckBox>(page, "balloon")->isChecked()) << "missing means shown";
    EXPECT_TRUE(Child<QCheckBox>(page, "autoClose")->isEnabled());

    Child<QCheckBox>(page, "showErrors")->click();
    Child<QCheckBox>(page, "icon")->click();
    // Nothing was stored for this box, so it starts checked, and the click clears it. The inverted
    // value therefore becomes "1".
    Child<QCheckBox>(page, "onlyOnce")->click();
    Child<QCheckBox>(page, "restore")->click();
    SetField(page, "closeSeconds", "2");
    // Writes all the controls, not just the changed ones: the timeout goes from 3 to 5 and the
    // balloon value appears as "0", although neither was touched.
    EXPECT_TRUE(page.Store());
    EXPECT_EQ(Stored("_Setup_Email_Network_TimeOut"), "5");
    EXPECT_EQ(Stored("_Setup_Email_Network_DONOT_ShowErrors"), "0");
    EXPECT_EQ(Stored("_Setup_Email_DONOT_ShowNewMailIcon"), "1");
    EXPECT_EQ(Stored("_Setup_Email_DONOT_ShowNewMailBalloon"), "0");
    EXPECT_EQ(Stored("_Setup_Email_DONOT_NotifyOnlyOnce"), "1");
    EXPECT_EQ(Stored("_Setup_Email_BOX_notify_AutoCloseBox_time"), "5") << "below 5 stores 5";
    EXPECT_EQ(Stored("_Setup_Email_More_RestoreWindowOnNewMail"), "<none>");
    EXPECT_EQ(Stored("_Setup_Email_BOX_notify_show"), "1");

    // Switching the box off disables the settings that depend on it, and storing then removes its
    // value.
    Child<QCheckBox>(page, "box")->click();
    EXPECT_FALSE(Child<QCheckBox>(page, "autoClose")->isEnabled());
    EXPECT_FALSE(Child<QLineEdit>(page, "closeSeconds")->isEnabled());
    // Well above the lower limit of 5, so it must be stored unchanged.
    SetField(page, "timeout", "120");
    EXPECT_TRUE(page.Store());
    EXPECT_EQ(Stored("_Setup_Email_BOX_notify_show"), "<none>");
    EXPECT_EQ(Stored("_Setup_Email_Network_TimeOut"), "120");
}

// The sound is numbered differently from the sound page: here 0 is none, 1 is the beep and 2 the
// wav file. Mixing up the two tables would store a valid but wrong sound.
TEST_F(MailSetupPages, FilterSetupPageStoresEveryValue) {
    Store(
        {{"_Setup_Email_Filters_PlaySound", "1"}, {"_Setup_Email_Filters_Confirm_Deletions", "1"}});
    CFilterSetupPage page;
    EXPECT_TRUE(Child<QRadioButton>(page, "beep")->isChecked());
    EXPECT_TRUE(Child<QCheckBox>(page, "confirm")->isChecked());
    EXPECT_FALSE(Child<QLineEdit>(page, "logPath")->isEnabled());
    // It was loaded as checked, so the click clears it. Here a cleared box is stored as "0", not
    // removed.
    Child<QCheckBox>(page, "confirm")->click();
    Child<QCheckBox>(page, "keepCopy")->click();
    Child<QCheckBox>(page, "log")->click();
    EXPECT_TRUE(Child<QLineEdit>(page, "logPath")->isEnabled());
    SetField(page, "logPath", "/tmp/spam.log");
    Child<QRadioButton>(page, "wav")->click();
    SetField(page, "wavPath", "/x/trash.wav");
    EXPECT_TRUE(page.Store());
    EXPECT_EQ(Stored("_Setup_Email_Filters_Confirm_Deletions"), "0");
    EXPECT_EQ(Stored("_Setup_Email_Filters_Keep_copy_of_spam"), "1");
    EXPECT_EQ(Stored("_Setup_Email_Filters_Enable_log"), "1");
    EXPECT_EQ(Stored("_Setup_Email_Filters_log_path"), "/tmp/spam.log");
    EXPECT_EQ(Stored("_Setup_Email_Filters_PlaySound"), "2");
    EXPECT_EQ(Stored("_Setup_Email_Filters_PlaySound_path"), "/x/trash.wav");
    Child<QRadioButton>(page, "none")->click();
    EXPECT_TRUE(page.Store());
    EXPECT_EQ(Stored("_Setup_Email_Filters_PlaySound"), "0");
}

// Adds a data folder with filter files to the settings and message hooks of the base fixture.
class FilterList : public MailSetupPages {
protected:
    void SetUp() override {
        // Must be called explicitly, because this override hides the base version and the message
        // hooks would otherwise not be installed.
        MailSetupPages::SetUp();
        // The trailing slash is needed, since file names are appended to this text directly.
        data = folder.Path() + "/";
        std::filesystem::create_directories(FiltersFolder(data));
    }
    // The editor is a hook shared by the whole program, and a test may install one that refers to
    // its local variables. It must be gone before the next test could call it.
    void TearDown() override { FilterEditor() = nullptr; }
    void Add(const std::string& text, int field, int action, bool caseSensitive) {
        CSpamFilter f;
        f.m_strText = text;
        f.m_nField = field;
        f.m_nAction = action;
        f.m_bCaseSensitive = caseSensitive;
        // An empty result from AddFilter means that no filter was written.
        ASSERT_FALSE(AddFilter(data, f).empty());
    }
    test::TempFolder folder;
    std::string data;
};

TEST_F(FilterList, ShowsTheColumnsOfEveryFile) {
    Add("viagra", kFieldSubject, kFilterDelete, false);
    Add("boss@x.org", kFieldSender, kFilterForward, true);
    Add("holiday", kFieldBody, kFilterReply, false);
    // Field 9 is none of the named fields. The row must still appear, with "unknown !" in the
    // field column.
    Add("x-spam", 9, kFilterIgnore, false);
    CFilterListPage page(data);
    QTreeWidget* list = page.List();
    ASSERT_EQ(list->topLevelItemCount(), 4);
    // Joins the four columns so that one comparison covers a whole row.
    auto row = [list](int i) {
        QTreeWidgetItem* it = list->topLevelItem(i);
        return (it->text(0) + "|" + it->text(1) + "|" + it->text(2) + "|" + it->text(3))
            .toStdString();
    };
    EXPECT_EQ(row(0), "viagra|Subject|Delete|No");
    EXPECT_EQ(row(1), "boss@x.org|From|Forward|Yes");
    EXPECT_EQ(row(2), "holiday|Body|Reply|No");
    EXPECT_EQ(row(3), "x-spam|unknown !|Ignore|No");
}

// The selection leaves a gap. Removing row 0 moves the others up, so deleting by the old row
// numbers would hit the wrong file.
TEST_F(FilterList, DeleteRemovesTheSelectedFilesOnly) {
    Add("one", kFieldSubject, kFilterDelete, false);
    Add("two", kFieldSubject, kFilterDelete, false);
    Add("three", kFieldSubject, kFilterDelete, false);
    CFilterListPage page(data);
    page.List()->topLevelItem(0)->setSelected(true);
    page.List()->topLevelItem(2)->setSelected(true);
    page.DeleteSelected();
    // Read back from disk, so the check covers the files and not just the rows of the list.
    std::vector<LoadedFilter> left = LoadFilters(data);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].filter.m_strText, "two");
    EXPECT_EQ(page.List()->topLevelItemCount(), 1);
}

TEST_F(FilterList, AddCallsTheEditorAndShowsWhatItSwitchedOn) {
    Store({{"_Setup_Email_Filters_bEnable", "0"}});
    std::vector<std::string> asked;
    // The editor asks about switching filtering on and stores the answer;
    // the page asks nothing of its own.
    FilterEditor() = [&](QWidget*, const std::string& path) {
        // An empty path asks for a new filter, any other names the file to edit. The result tells
        // the page whether something was saved.
        asked.push_back(path);
        CSpamFilter f;
        f.m_strText = "lottery";
        Store({{"_Setup_Email_Filters_bEnable", "1"}});
        return !AddFilter(data, f).empty();
    };
    CFilterListPage page(data);
    EXPECT_FALSE(Child<QCheckBox>(page, "enable")->isChecked());
    page.AddFilter();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], "") << "a new filter";
    EXPECT_EQ(page.List()->topLevelItemCount(), 1);
    EXPECT_TRUE(questions.empty()) << "the editor asked already";
    // The page has to pick up the value the editor stored. If it kept its old unchecked state, the
    // Store below would write "0" over the editor's "1".
    EXPECT_TRUE(Child<QCheckBox>(page, "enable")->isChecked());
    EXPECT_TRUE(page.Store());
    EXPECT_EQ(Stored("_Setup_Email_Filters_bEnable"), "1");

    // The second filter becomes row 1 of the list and is kept in Filter_002.dat.
    page.AddFilter();
    page.List()->topLevelItem(1)->setSelected(true);
    page.EditSelected();
    ASSERT_EQ(asked.size(), 3u);
    // Entries 0 and 1 came from the two additions, so entry 2 is the edit, which passes the full
    // path of the selected file.
    EXPECT_EQ(asked[2], data + "Anti_spam_filters/Filter_002.dat");

    Child<QCheckBox>(page, "enable")->click();
    EXPECT_TRUE(page.Store());
    EXPECT_EQ(Stored("_Setup_Email_Filters_bEnable"), "0");
}

} // namespace

// The language table is loaded once for the whole run, since the tests compare English column
// texts such as "Subject" and "Delete".
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    std::string lan = test::SourceDir() + "/data/English.lan";
    LanguageLine(0, 1, lan.c_str());
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
