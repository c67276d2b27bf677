/*
 * Drives the reminders page with its dialogs and list as a user would, on a temporary folder and
 * settings store, with a fake tray and window host. Time is a variable of the fixture and the
 * page's timers are off, so a test changes files, settings or the clock and then calls the page to
 * take them up. Dialogs never wait for input: the page hands each one to the runDialog function
 * the test has set, which fills it in and returns its result. The checks then read the list, the
 * files and the calls the host has recorded.
 */
#include "common/language_table.h"
#include "common/settings_key.h"
#include "platform/fake/fake_clock_change.h"
#include "platform/fake/fake_tray.h"
#include "reminders/reminder_settings.h"
#include "reminders/ui/event_dialog.h"
#include "reminders/ui/event_notify_setup.h"
#include "reminders/ui/reminder_pp.h"
#include "tests/reminders/reminder_test_support.h"
#include "tests/support/fake_shell_ports.h"
#include "tests/support/temp_folder.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFontMetrics>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimeEdit>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <map>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

namespace mornbell::reminders {
namespace {

// A file that cannot be opened gives an empty string, so a missing file shows up as a mismatch in
// the caller's comparison.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The bytes the independent encoder writes for the same event.
std::string PythonRecord(const std::string& out, const std::string& overrides) {
    // The script is passed to the shell within double quotes, so its Python strings use single
    // ones. The overrides are pasted in as they are and must not contain a double quote.
    std::string script = "import sys; sys.path.insert(0, '" + test::SourceDir() +
                         "/tests/fixtures'); import make_reminder_fixtures as m; "
                         "open('" +
                         out + "', 'wb').write(m.record(1.6, " + overrides + "))";
    std::string command = "/usr/bin/python3 -c \"" + script + "\"";
    // An EXPECT, since the function returns a value. After a failed script the comparison in the
    // caller normally fails as well.
    EXPECT_EQ(std::system(command.c_str()), 0);
    return ReadAll(out);
}

// The page is declared last and therefore destroyed first, while the host, the tray, the folder
// and the settings it was given or works on still exist.
class ReminderPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::UseWarsawTime();
        std::filesystem::create_directories(folder.Path() + "/Reminders/Old_Reminders");
        CReminderPP::Options o;
        o.folders = ReminderFolders::Below(folder.Path() + "/Reminders/");
        // The page asks this function for the time, so a test moves the clock by assigning to now.
        o.clock = [this] { return now; };
        o.clockWatch = std::make_unique<platform::FakeClockChangeWatch>();
        // Without timers nothing happens between two calls. Tests run the sweep through
        // RefreshSortFill and the engine through FlashTick.
        o.startTimers = false;
        page = std::make_unique<CReminderPP>(std::move(o), host, tray);
        // Answers yes to every question; a real box would wait for a click that never comes.
        page->askYesNo = [](const std::string&, const std::string&) { return true; };
    }
    std::vector<std::string> Files() {
        std::vector<std::string> names;
        for (auto& e : std::filesystem::directory_iterator(folder.Path() + "/Reminders")) {
            // Leaves out the archive folder. The order of a directory listing is not defined, so
            // tests compare the names only when at most one file is expected.
            if (e.is_regular_file()) {
                names.push_back(e.path().filename().string());
            }
        }
        return names;
    }

    test::TempSettingsStore store;
    test::TempFolder folder;
    std::time_t now = test::Local(2024, 5, 14, 12, 0, 0);
    test::FakeReminderPageHost host;
    platform::FakeTray tray;
    std::unique_ptr<CReminderPP> page;
};

// A damaged record is kept and the user hears of it once, in a box that
// does not wait.
TEST_F(ReminderPageTest, ADamagedRecordIsReportedOnce) {
    const std::string cut = folder.Path() + "/Reminders/2024_05_01_001.reminder";
    const std::string bytes = EncodeReminder(test::Event(2024, 5, 1));
    // The record lacks its last ten bytes: the name is that of a normal reminder, but the contents
    // cannot be read in full.
    std::ofstream(cut, std::ios::binary) << bytes.substr(0, bytes.size() - 10);
    // The start-up sweep finds it.
    CReminderPP::Options o;
    o.folders = ReminderFolders::Below(folder.Path() + "/Reminders/");
    o.clock = [this] { return now; };
    o.clockWatch = std::make_unique<platform::FakeClockChangeWatch>();
    o.startTimers = false;
    // The fixture's own page started before the damaged file existed, so a second page is needed
    // to see it at start-up.
    CReminderPP second(std::move(o), host, tray);
    QList<QMessageBox*> boxes = second.findChildren<QMessageBox*>();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0]->text().contains(QString::fromStdString(cut)))
        << boxes[0]->text().toStdString();
    EXPECT_FALSE(boxes[0]->isModal()) << "the start does not wait for it";
    second.RefreshSortFill();
    EXPECT_EQ(second.findChildren<QMessageBox*>().size(), 1) << "once a run";
    EXPECT_TRUE(std::filesystem::exists(cut));
}

TEST_F(ReminderPageTest, AddEditDeleteThroughTheEditor) {
    // Stands in for running the dialog. The cast holds because AddEvent opens the event editor;
    // the lambda fills it in, accepts it and returns the result the page would have got from the
    // user.
    page->runDialog = [](QDialog& d) {
        auto& e = static_cast<CEventDialog&>(d);
        EXPECT_FALSE(e.Lead1List()->isEnabled() == false);
        e.DateBox()->setDate(QDate(2024, 6, 20));
        // The button is clicked rather than set, so whatever the editor ties to a click happens as
        // it would for a user.
        e.TimeRadio()->click();
        e.TimeBox()->setTime(QTime(9, 30, 0));
        e.TitleBox()->setText("Dentist");
        e.TextBox()->setPlainText("bring the card");
        // findData gives -1 for a value that is not in the list, which clears the selection. The
        // comparison of the saved bytes would then fail.
        e.TypeList()->setCurrentIndex(e.TypeList()->findData("1"));
        e.RepeatRadio()->click();
        e.UnitList()->setCurrentIndex(1);
        e.EndDateBox()->click();
        e.EndDate()->setDate(QDate(2025, 1, 1));
        e.Lead1List()->setCurrentIndex(e.Lead1List()->findData("2 hours"));
        e.Lead2List()->setCurrentIndex(e.Lead2List()->findData("3 days"));
        e.accept();
        return d.result();
    };
    page->AddEvent();
    ASSERT_EQ(Files(), std::vector<std::string>{"2024_06_20_001.reminder"});
    std::string path = folder.Path() + "/Reminders/2024_06_20_001.reminder";
    // The end date is stored as the local midnight that begins it.
    std::time_t end = test::Local(2025, 1, 1);
    // Lists every field the editor has set, so the whole file can be compared byte by byte with an
    // encoder that shares no code with the program. Index 1 of the unit list has to be the week
    // for this to match.
    std::string want = PythonRecord(
        folder.Path() + "/want.bin",
        "description='bring the card', event=(2024, 6, 4, 20, 9, 30, 0, 0), anchor=20, "
        "repeat=1, unit='week', remind=1, lead1='2 hours', lead2='3 days', done1=0, done2=0, "
        "title='Dentist', all_day=0, not_in_calendar=0, forward=0, fwd1=0, fwd2=0, end_date=" +
            std::to_string(end) + ", has_end=1, type=1");
    EXPECT_EQ(ReadAll(path), want);
    ASSERT_EQ(page->Shown().size(), 1u);

    // Edit: a new date moves the event; the old file is gone.
    page->List()->setCurrentItem(page->List()->topLevelItem(0));
    EXPECT_TRUE(page->EditButton()->isEnabled());
    // The event is more than a month away and not due, so there is nothing to dismiss.
    EXPECT_FALSE(page->DismissButton()->isEnabled());
    page->runDialog = [](QDialog& d) {
        auto& e = static_cast<CEventDialog&>(d);
        EXPECT_EQ(e.TitleBox()->text(), "Dentist");
        EXPECT_TRUE(e.TimeRadio()->isChecked());
        EXPECT_EQ(e.Lead1List()->currentData().toString(), "2 hours");
        // The file name is built from the date, so a new date means a new file, and the old one
        // has to go or the event would be listed twice.
        e.DateBox()->setDate(QDate(2024, 6, 21));
        e.accept();
        return d.result();
    };
    page->EditSelected();
    EXPECT_EQ(Files(), std::vector<std::string>{"2024_06_21_001.reminder"});

    // Selected anew, because saving the edit refreshes the list and leaves no current row.
    page->List()->setCurrentItem(page->List()->topLevelItem(0));
    // The fixture's askYesNo confirms the deletion.
    page->DeleteSelected();
    EXPECT_TRUE(Files().empty());
    EXPECT_FALSE(page->EditButton()->isEnabled()) << "nothing selected: the buttons are grey";
}

// With the popup chosen, a due reminder opens the popup (not the main
// window), and its OK brings the window up on the reminders tab.
TEST_F(ReminderPageTest, TheEditorsMobileButtonAsksForTheMobilePage) {
    page->runDialog = [](QDialog&) {
        // The editor's "mobile settings" button sets the word and cancels.
        g_openMobileSettings = true;
        return static_cast<int>(QDialog::Rejected);
    };
    // The flag is a global word that the page looks at once the dialog has returned. The dialog is
    // rejected, so the request for the mobile page must not depend on an event being saved.
    page->AddEvent();
    EXPECT_NE(std::find(host.calls.begin(), host.calls.end(), "setup.3"), host.calls.end())
        << "request 3 expands and selects the mobile devices";
}

TEST_F(ReminderPageTest, EventNotifyPageShowsWhatTheEngineReads) {
    // The stored texts and what the page must make of them: a missing value counts as off or 0,
    // any number but 0 such as "7" as on, and seconds that are no number as "0".
    struct Case {
        std::map<std::string, std::string> stored;
        bool flash, balloon, once;
        const char* seconds;
    };
    const Case cases[] = {
        {{}, false, false, false, "0"},
        {{{kTodayFlashValue, "1"}, {kTodayRepeatTimeValue, "90"}}, true, false, false, "90"},
        {{{kTodayBalloonValue, "7"}, {kTodayDoNotRepeatValue, "1"}, {kTodayRepeatTimeValue, "x"}},
         false,
         true,
         true,
         "0"},
    };
    for (const Case& c : cases) {
        CSettingsKey root;
        ASSERT_TRUE(root.OpenOrCreate(Hive::CurrentUser, kSettingsRoot));
        for (const char* name : {kTodayFlashValue, kTodayBalloonValue, kTodayDoNotRepeatValue,
                                 kTodayRepeatTimeValue}) {
            // The store keeps its values from one case to the next, so those a case does not set
            // must be removed first.
            root.DeleteValue(name);
        }
        for (const auto& [name, value] : c.stored) {
            root.WriteString(name, value);
        }
        // The page reads the settings while it is built, so they have to be in place before this
        // point.
        CEventNotifySetup notify;
        EXPECT_EQ(notify.FlashBox()->isChecked(), c.flash);
        EXPECT_EQ(notify.BalloonBox()->isChecked(), c.balloon);
        EXPECT_EQ(notify.OnceRadio()->isChecked(), c.once);
        EXPECT_EQ(notify.SecondsField()->text().toStdString(), c.seconds);
        // The seconds are the pause between repeats and mean nothing when the notice comes once.
        EXPECT_EQ(notify.SecondsField()->isEnabled(), !c.once);
    }
    // Starts from what the last case stored: flash off, balloon on, once chosen. The first click
    // therefore switches flash on, and the balloon value is written back without being touched.
    CEventNotifySetup notify;
    notify.FlashBox()->click();
    notify.OnceRadio()->click();
    EXPECT_FALSE(notify.SecondsField()->isEnabled());
    notify.RepeatRadio()->click();
    notify.SecondsField()->setText("45");
    ASSERT_TRUE(notify.Store());
    CSettingsKey root;
    ASSERT_TRUE(root.Open(Hive::CurrentUser, kSettingsRoot));
    EXPECT_EQ(root.Text(kTodayFlashValue), "1");
    EXPECT_EQ(root.Text(kTodayBalloonValue), "1") << "the last case's 7, as a flag";
    EXPECT_EQ(root.Text(kTodayDoNotRepeatValue), "0");
    EXPECT_EQ(root.Text(kTodayRepeatTimeValue), "45");
}

TEST_F(ReminderPageTest, TheChosenPopupOpensForDueReminders) {
    CSettingsKey root;
    ASSERT_TRUE(root.OpenOrCreate(Hive::CurrentUser, kSettingsRoot));
    root.WriteString(kReminderPopupValue, "1");
    // The event is at 12:10 and the clock stands at 12:00. A lead of 15 minutes began at 11:55, so
    // the reminder is already due.
    CReminder due = test::Event(2024, 5, 14, 12, 10);
    due.m_bRemind = 1;
    due.m_strLead1 = "15 minutes";
    due.m_strLead2 = "-----";
    ASSERT_TRUE(SaveReminder(folder.Path() + "/Reminders/2024_05_14_001.reminder", due));
    std::vector<std::string> dialogs;
    // Notes which dialog would have opened and answers as if OK had been pressed.
    page->runDialog = [&](QDialog& d) {
        dialogs.push_back(d.objectName().toStdString());
        return static_cast<int>(QDialog::Accepted);
    };
    page->RefreshSortFill();
    // Ticks by hand, since the timers are off, and lets Qt deliver pending events after each tick.
    // It stops at the first dialog, or after 30 rounds if none comes.
    for (int i = 0; i < 30 && dialogs.empty(); ++i) {
        page->Engine().FlashTick();
        QTest::qWait(20);
    }
    QTRY_COMPARE(dialogs.size(), size_t{1});
    EXPECT_EQ(dialogs[0], "CReminderPopup");
    EXPECT_NE(std::find(host.calls.begin(), host.calls.end(), "show"), host.calls.end())
        << "OK shows the reminders tab";
}

TEST_F(ReminderPageTest, FirstRowsWidenTheDefaultColumnsToTheirTexts) {
    // The shipped texts: their widths are the ones that must fit.
    std::string lan = test::SourceDir() + "/data/English.lan";
    LanguageLine(0, 1, lan.c_str());
    now = test::Local(2024, 12, 14, 12, 0, 0);
    // The event was yesterday at 09:30 and its lead of one day is long past, so it gives a due row
    // besides the row of the event itself.
    CReminder late = test::Event(2024, 12, 13, 9, 30);
    late.m_bRemind = 1;
    late.m_strLead1 = "1 day";
    late.m_strLead2 = "-----";
    late.m_strTitle = "Pay the electricity bill";
    late.m_nType = 1;
    ASSERT_TRUE(SaveReminder(folder.Path() + "/Reminders/2024_12_13_001.reminder", late));
    page->RefreshSortFill();
    QTreeWidget* list = page->List();
    ASSERT_GE(list->topLevelItemCount(), 2);
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = list->topLevelItem(i);
        // Column 0 holds the picture and no text to measure. Each cell is measured in its own
        // font, because bold text is wider.
        for (int c = 1; c < 7; ++c) {
            int text = QFontMetrics(row->font(c)).horizontalAdvance(row->text(c));
            EXPECT_GE(list->columnWidth(c), text + 6)
                << "row " << i << " column " << c << ": " << row->text(c).toStdString();
        }
    }
    // Widths the user chose are not fitted again.
    list->setColumnWidth(3, 50);
    page->RefreshSortFill();
    EXPECT_EQ(list->columnWidth(3), 50);
    LanguageLine(0, 2, nullptr);
}

// Everything a row shows: texts, fonts and the picture's pixels.
std::vector<std::string> RowsOf(QTreeWidget* list) {
    std::vector<std::string> rows;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = list->topLevelItem(i);
        QImage icon = row->icon(0).pixmap(16, 16).toImage();
        // The pixels are reduced to a hash, so rows with different pictures differ while a failure
        // message stays readable.
        std::string line = std::to_string(qHashBits(icon.constBits(), icon.sizeInBytes()));
        for (int c = 1; c < 7; ++c) {
            // The star marks bold text and the f a font set on the cell itself, so a leftover font
            // of normal weight is noticed as well.
            line += "|" + row->text(c).toStdString() + (row->font(c).bold() ? "*" : "") +
                    (row->data(c, Qt::FontRole).isValid() ? "f" : "");
        }
        rows.push_back(line);
    }
    return rows;
}

// After one file is added, edited, moved, made due or removed, the rows the
// page updated are those a new page fills from scratch.
TEST_F(ReminderPageTest, RowUpdateAfterOneChangedFileEqualsAFullRefill) {
    const std::string dir = folder.Path() + "/Reminders/";
    // Eleven events from 15 to 25 May: those on even days last all day, the others start at 9 with
    // the day as the minute, so the 15th is at 9:15.
    for (int d = 15; d <= 25; ++d) {
        CReminder r = test::Event(2024, 5, d, d % 2 == 0 ? -1 : 9, d);
        r.m_strTitle = "event " + std::to_string(d);
        r.m_nType = d % 5;
        char name[64];
        std::snprintf(name, sizeof name, "2024_05_%02d_001.reminder", d);
        ASSERT_TRUE(SaveReminder(dir + name, r));
    }
    page->RefreshSortFill();
    ASSERT_EQ(page->List()->topLevelItemCount(), 11);
    // Changes the file behind the page's back. A failed ASSERT in here leaves only this lambda,
    // and the test goes on.
    auto edit = [&](const char* name, const std::function<void(CReminder&)>& change) {
        CReminder r;
        ASSERT_TRUE(LoadReminder(dir + name, r));
        change(r);
        ASSERT_TRUE(SaveReminder(dir + name, r));
    };
    // The steps build on one another and must keep their order: the file removed first is the one
    // added first earlier, and the dismissed reminder is the one made due before. That one is due
    // since 9:15 on 14 May, one day ahead of the event.
    struct Step {
        const char* what;
        std::function<void()> change;
    } steps[] = {
        {"added in the middle",
         [&] {
             ASSERT_TRUE(
                 SaveReminder(dir + "2024_05_20_002.reminder", test::Event(2024, 5, 20, 8)));
         }},
        {"added first",
         [&] {
             ASSERT_TRUE(
                 SaveReminder(dir + "2024_05_14_001.reminder", test::Event(2024, 5, 14, 18)));
         }},
        {"added last",
         [&] {
             ASSERT_TRUE(SaveReminder(dir + "2024_06_30_001.reminder", test::Event(2024, 6, 30)));
         }},
        {"title edited",
         [&] { edit("2024_05_18_001.reminder", [](CReminder& r) { r.m_strTitle = "renamed"; }); }},
        {"type and time edited",
         [&] {
             edit("2024_05_17_001.reminder", [](CReminder& r) {
                 r.m_nType = 7;
                 r.m_stEvent.hour = 21;
             });
         }},
        {"made due",
         [&] {
             edit("2024_05_15_001.reminder", [](CReminder& r) {
                 r.m_bRemind = 1;
                 r.m_strLead1 = "1 day";
                 r.m_bLead1Done = 0;
             });
         }},
        {"removed in the middle",
         [&] { std::filesystem::remove(dir + "2024_05_21_001.reminder"); }},
        {"removed first", [&] { std::filesystem::remove(dir + "2024_05_14_001.reminder"); }},
        {"due one dismissed by another program",
         [&] { edit("2024_05_15_001.reminder", [](CReminder& r) { r.m_bLead1Done = 1; }); }},
        // Nothing in the files changed, but every row's time reads anew.
        {"12-hour clock chosen",
         [&] {
             CSettingsKey root;
             ASSERT_TRUE(root.OpenOrCreate(Hive::CurrentUser, kSettingsRoot));
             ASSERT_TRUE(root.WriteString("_12HOURS_TIME_FORMAT", "1"));
         }},
    };
    for (const Step& step : steps) {
        step.change();
        // The long-lived page updates its rows here, while the page built below reads the same
        // folder with no rows to start from.
        page->RefreshSortFill();
        CReminderPP::Options o;
        o.folders = ReminderFolders::Below(dir);
        o.clock = [this] { return now; };
        o.clockWatch = std::make_unique<platform::FakeClockChangeWatch>();
        o.startTimers = false;
        CReminderPP fresh(std::move(o), host, tray);
        EXPECT_EQ(RowsOf(page->List()), RowsOf(fresh.List())) << step.what;
        // Has to stop the test on a difference, because the loop below uses one index for both
        // lists.
        ASSERT_EQ(page->Shown().size(), fresh.Shown().size()) << step.what;
        for (size_t i = 0; i < page->Shown().size(); ++i) {
            EXPECT_EQ(page->Shown()[i].path, fresh.Shown()[i].path) << step.what;
        }
        EXPECT_EQ(page->List()->currentItem(), nullptr) << step.what;
    }
}

TEST_F(ReminderPageTest, EditingAPastEventKeepsItsDate) {
    CReminder r = test::Event(2024, 5, 2);
    r.m_bRemind = 1;
    r.m_bLead1Done = 1;
    // The first lead is marked as done and the second is not, so the past event has one due row
    // besides its own. That makes the two rows expected below.
    r.m_strLead2 = "2 days";
    std::string path = folder.Path() + "/Reminders/2024_05_02_001.reminder";
    ASSERT_TRUE(SaveReminder(path, r));
    page->RefreshSortFill();
    ASSERT_EQ(page->Shown().size(), 2u);
    EXPECT_TRUE(page->Shown()[0].due) << "due rows first";
    // Row 0 is the due reminder, so the event itself is row 1.
    page->List()->setCurrentItem(page->List()->topLevelItem(1));
    page->runDialog = [](QDialog& d) {
        // Only the title changes. The date, 2 May, lies before the clock's 14 May, and accepting
        // the editor must not move it to today.
        static_cast<CEventDialog&>(d).TitleBox()->setText("renamed");
        static_cast<CEventDialog&>(d).accept();
        return d.result();
    };
    page->EditSelected();
    EXPECT_EQ(Files(), std::vector<std::string>{"2024_05_02_001.reminder"});
    CReminder back;
    ASSERT_TRUE(LoadReminder(path, back));
    EXPECT_EQ(back.m_stEvent.day, 2);
    EXPECT_EQ(back.m_strTitle, "renamed");

    // Saving reset both done flags: two due rows. Dismissing one keeps the
    // event; dismissing the other lets the sweep archive it.
    ASSERT_EQ(g_dueList.size(), 2u);
    page->List()->setCurrentItem(page->List()->topLevelItem(0));
    ASSERT_TRUE(page->DismissButton()->isEnabled());
    // One reminder is still open, so the file stays in the folder and the tray goes on flashing.
    page->DismissSelected();
    EXPECT_EQ(Files().size(), 1u);
    EXPECT_TRUE(page->Flashing());
    // With nothing left to remind of and its date past, the event leaves the reminder folder,
    // which is why Files() is empty.
    page->DismissAll();
    EXPECT_TRUE(Files().empty());
    EXPECT_FALSE(page->Flashing());
}

} // namespace
} // namespace mornbell::reminders

// The tests build widgets, which need a QApplication that exists first and outlives them, so the
// usual ready-made test main does not serve. Qt takes its own arguments out of the list before
// GoogleTest reads the rest.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
