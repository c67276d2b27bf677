/*
 * Drives ReminderEngine through whole days without real timers, then checks the functions that
 * save events and arrange the reminder list. The engine reads records from a temporary folder,
 * takes the time from a variable the test moves, and reports to a fake host that keeps what it was
 * told. A test writes records, calls Refresh, moves the time and calls the handler a timer would
 * have called. The later tests need no engine: they save events through changed dates and failed
 * writes, and sort, filter and format rows.
 */
#include "reminders/reminder_actions.h"
#include "reminders/reminder_engine.h"
#include "reminders/reminder_view.h"
#include "tests/reminders/reminder_test_support.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>

#include <unistd.h>

namespace mornbell::reminders {
namespace {

using test::Event;
using test::Local;

// Records what the engine asked of its page.
class FakeHost : public ReminderEngineHost {
public:
    void StartFlashTimer() override { flashing = true; }
    void StopFlashTimer() override { flashing = false; }
    void StartTodayTimer() override { todayTimer = true; }
    void StopTodayTimer() override { todayTimer = false; }
    // One entry for each slot, so arming a slot again replaces its earlier wait. Firing does not
    // remove it here; an entry goes only when the engine calls KillRecheck, which lets a test see
    // that it did.
    void StartRecheck(int slot, long ms) override { rechecks[slot] = ms; }
    void KillRecheck(int slot) override { rechecks.erase(slot); }
    void SetTrayPicture(TrayPicture p, const std::string&) override { pictures.push_back(p); }
    void RestoreTrayIcon() override { ++restores; }
    void PlayWaveFile(const std::string& path) override { sounds.push_back("file " + path); }
    void Tone(int hz, int ms) override {
        sounds.push_back("tone " + std::to_string(hz) + " " + std::to_string(ms));
    }
    void ShowBalloon(const std::string&, const std::string& text, bool, int) override {
        balloons.push_back(text);
    }
    bool PageVisible() override { return visible; }
    void RunPopup() override { ++popups; }
    void AnnounceReminders() override {}
    void ForwardDueReminder(const std::string& path, int kind) override {
        forwarded.push_back(path + "#" + std::to_string(kind));
    }
    void WithdrawDueBalloon() override { ++withdrawn; }
    void ShowProblem(const std::string& text) override { problems.push_back(text); }
    // Settings are handed out as they stand when the engine asks, so a test changes them by
    // assigning to the members.
    ExtraNotifySettings ReadExtraSettings() override { return extra; }
    TodayNotifySettings ReadTodaySettings() override { return today; }

    std::vector<std::string> problems;
    bool flashing = false, todayTimer = false, visible = false;
    std::map<int, long> rechecks;
    std::vector<TrayPicture> pictures;
    int restores = 0, popups = 0, withdrawn = 0;
    std::vector<std::string> sounds, balloons, forwarded;
    ExtraNotifySettings extra;
    TodayNotifySettings today;
};

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::UseWarsawTime();
        std::filesystem::create_directories(folder.Path() + "/Reminders/Old_Reminders");
        folders = ReminderFolders::Below(folder.Path() + "/Reminders/");
    }
    // The file name comes from the event date, and the returned path lets a test load the same
    // record back later.
    std::string Write(const CReminder& r) {
        auto name = MakeReminderFileName(folders.reminders, r.m_stEvent.year, r.m_stEvent.month,
                                         r.m_stEvent.day);
        EXPECT_TRUE(SaveReminder(*name, r));
        return *name;
    }
    // The lambda reads the fixture's clock at each call, so changing it moves time for an engine
    // already running. Engines made in one test share the host and the folder.
    ReminderEngine Engine() {
        return ReminderEngine(host, folders, [this] { return now; });
    }
    // Counts only due rows, since Items() also holds a plain row for the event itself.
    int DueRows(const ReminderEngine& e) {
        int n = 0;
        for (const ReminderItem& i : e.Items()) {
            n += i.due;
        }
        return n;
    }

    test::TempFolder folder;
    ReminderFolders folders;
    FakeHost host;
    std::time_t now = Local(2024, 5, 14, 12, 0, 0);
};

CReminder Remind(CReminder r, const char* lead1, const char* lead2) {
    r.m_bRemind = 1;
    r.m_strLead1 = lead1;
    r.m_strLead2 = lead2;
    return r;
}

TEST_F(EngineTest, ClockLeadTurnsFromCurrentToLateOnItsRecheck) {
    // Ten minutes ahead with a 15 minute lead is already due, so the re-check is for turning late:
    // 600 + 1 seconds, given to the host as 601000 ms.
    Write(Remind(Event(2024, 5, 14, 12, 10), "15 minutes", "-----"));
    ReminderEngine e = Engine();
    e.Refresh();
    ASSERT_EQ(DueRows(e), 1);
    EXPECT_FALSE(e.Items()[0].late);
    EXPECT_TRUE(host.flashing);
    ASSERT_EQ(host.rechecks.size(), 1u);
    EXPECT_EQ(host.rechecks.at(0), 601000);
    ASSERT_EQ(g_dueList.size(), 1u);
    now += 601;
    e.RecheckFired(0);
    ASSERT_EQ(DueRows(e), 1);
    EXPECT_TRUE(e.Items()[0].late);
    EXPECT_TRUE(host.rechecks.empty()) << "a passed moment wants no re-check";
}

TEST_F(EngineTest, RecheckFiresIntoDue) {
    // Two hours ahead with a one hour lead: the window opens after 7200 - 3600 seconds, and one
    // more second gives 3601000 ms. The fired check must then find the reminder due but not late.
    Write(Remind(Event(2024, 5, 14, 14, 0), "1 hour", "-----"));
    ReminderEngine e = Engine();
    e.Refresh();
    EXPECT_EQ(DueRows(e), 0);
    EXPECT_FALSE(host.flashing);
    ASSERT_EQ(host.rechecks.count(0), 1u);
    EXPECT_EQ(host.rechecks.at(0), 3601000);
    EXPECT_TRUE(host.todayTimer) << "an event today starts the today cycle";
    now += 3601;
    e.RecheckFired(0);
    ASSERT_EQ(DueRows(e), 1);
    EXPECT_FALSE(e.Items()[0].late);
    EXPECT_TRUE(host.flashing);
}

TEST_F(EngineTest, TwoEqualDayLeadsGiveOneRowAndOneForward) {
    std::string path = Write(Remind(Event(2024, 5, 15), "1 day", "1 day"));
    ReminderEngine e = Engine();
    e.Refresh();
    EXPECT_EQ(DueRows(e), 1);
    EXPECT_EQ(e.Items().size(), 2u) << "the due row and the plain row";
    EXPECT_EQ(host.forwarded, std::vector<std::string>{path + "#1"});
}

TEST_F(EngineTest, DismissSetsOnlyItsOwnFlag) {
    // On 14 May the event is two days off, so the first lead is exactly due and the second, five
    // days, is late. Both give a row of their own.
    std::string path = Write(Remind(Event(2024, 5, 16), "2 days", "5 days"));
    ReminderEngine e = Engine();
    e.Refresh();
    ASSERT_EQ(DueRows(e), 2);
    // Taken as a copy because Dismiss changes Items(), and chosen by kind because the order of the
    // two due rows is not relied on.
    ReminderItem kind2 = e.Items()[0].kind == 2 ? e.Items()[0] : e.Items()[1];
    ASSERT_EQ(kind2.kind, 2);
    ASSERT_TRUE(e.Dismiss(kind2));
    CReminder back;
    // Read back from disk, because the flag has to be in the file and not only in the engine's
    // rows.
    ASSERT_TRUE(LoadReminder(path, back));
    EXPECT_EQ(back.m_bLead1Done, 0);
    EXPECT_EQ(back.m_bLead2Done, 1);
    EXPECT_EQ(DueRows(e), 1);
    EXPECT_EQ(host.withdrawn, 0) << "one moment is still due";
    ASSERT_TRUE(e.DismissAll());
    ASSERT_TRUE(LoadReminder(path, back));
    EXPECT_EQ(back.m_bLead1Done, 1);
    EXPECT_EQ(DueRows(e), 0);
    EXPECT_FALSE(host.flashing);
    EXPECT_TRUE(g_dueList.empty());
    EXPECT_EQ(host.withdrawn, 1) << "the balloon goes with the last due moment";
    // With nothing due before or after, another refresh must not withdraw the balloon a second
    // time.
    e.Refresh();
    EXPECT_EQ(host.withdrawn, 1);
}

TEST_F(EngineTest, ClockAndDayLeadsDueTogetherKeepTheBalloon) {
    // The clock check finds nothing and the day check finds a due moment:
    // the refresh as a whole still has reminders due.
    Write(Remind(Event(2024, 5, 14, 18, 0), "1 hour", "1 day"));
    ReminderEngine e = Engine();
    e.Refresh();
    ASSERT_EQ(DueRows(e), 1);
    // A second refresh starts with a moment already due. If the clock check alone decided, its
    // empty result would withdraw the balloon here although the day lead still stands.
    e.Refresh();
    EXPECT_EQ(host.withdrawn, 0);
    EXPECT_TRUE(host.flashing);
}

TEST_F(EngineTest, ExtraNotificationOnceOrRepeated) {
    Write(Remind(Event(2024, 5, 15, 9, 0), "1 day", "-----"));
    host.extra.sound = 2;
    host.extra.popup = true;
    ReminderEngine e = Engine();
    e.Refresh(); // one tick at once
    // Reporting the popup as finished after every tick means a popup left open cannot be what
    // holds the counts at one.
    for (int i = 0; i < 200; ++i) {
        e.FlashTick();
        e.PopupFinished();
        now += 0; // the same second: with repetition off nothing more
    }
    EXPECT_EQ(host.sounds, std::vector<std::string>{"tone 700 90"});
    EXPECT_EQ(host.popups, 1);
    ASSERT_EQ(host.balloons.size(), 1u);
    EXPECT_NE(host.balloons[0].find("event"), std::string::npos);

    host.sounds.clear();
    host.extra.repeat = true;
    host.extra.intervalSeconds = 30;
    e.Refresh();
    // 600 s of 600 ms ticks: tested every 9 s, fired about every 30 s.
    for (int i = 0; i < 1000; ++i) {
        // Multiplying before dividing matters, as 6 / 10 alone is 0 in whole numbers. The last
        // step, i = 999, gives 599 seconds.
        now = Local(2024, 5, 14, 12, 0, 0) + i * 6 / 10;
        e.FlashTick();
        e.PopupFinished();
    }
    // With tests 9 seconds apart, a 30 second interval is first seen as over at 36 seconds, so 600
    // seconds give about 17 sounds. The bounds leave room for where the ticks fall.
    EXPECT_GE(host.sounds.size(), 14u);
    EXPECT_LE(host.sounds.size(), 21u);
    host.sounds.clear();
    host.visible = true;
    // These ticks cover 1000 seconds, many times the interval, so the silence comes from the
    // visible page and not from too short a wait.
    for (int i = 0; i < 100; ++i) {
        now += 10;
        e.FlashTick();
    }
    EXPECT_TRUE(host.sounds.empty()) << "nothing while the page is in view";
}

TEST_F(EngineTest, TodayCycleWithAndWithoutRepetition) {
    Write(Remind(Event(2024, 5, 14, 20, 0), "1 hour", "-----"));
    ReminderEngine e = Engine();
    e.Refresh();
    ASSERT_TRUE(host.todayTimer);
    // Nothing stored: neither flashing nor balloon.
    for (int i = 0; i < 40; ++i) {
        e.TodayTick();
    }
    EXPECT_TRUE(host.pictures.empty());
    EXPECT_TRUE(host.balloons.empty());

    host.today = {true, true, true, 5};
    // A new engine begins its cycle from the start, and Refresh turns the shared timer on again.
    // The earlier engine stays idle, since it acts only when the test calls it.
    ReminderEngine once = Engine();
    once.Refresh();
    // Cleared after Refresh so that only pictures from the ticks are counted: one on each of 30
    // ticks.
    host.pictures.clear();
    // The loop plays the timer and stops when the engine stops it; the limit of 200 keeps a timer
    // that never stops from hanging the test.
    for (int i = 0; i < 200 && host.todayTimer; ++i) {
        once.TodayTick();
    }
    EXPECT_FALSE(host.todayTimer) << "only once: the timer stops after one cycle";
    EXPECT_EQ(host.pictures.size(), 30u) << "15 seconds of 500 ms ticks";
    EXPECT_EQ(host.balloons.size(), 1u);

    host.today.doNotRepeat = false;
    host.balloons.clear();
    ReminderEngine again = Engine();
    again.Refresh();
    // These 123 ticks are enough for three cycles of 40 and fall short of a full fourth.
    for (int i = 0; i < 3 * 41; ++i) {
        again.TodayTick();
    }
    EXPECT_TRUE(host.todayTimer);
    EXPECT_EQ(host.balloons.size(), 3u) << "a cycle is 30 + 2 x 5 ticks";
}

TEST_F(EngineTest, MidnightTickRefreshesOncePerDay) {
    Write(Remind(Event(2024, 5, 15), "1 day", "-----"));
    // Ten minutes before midnight the event is still two days off, so its one day lead is not due.
    // Twenty minutes later the date has changed and the lead matches.
    now = Local(2024, 5, 13, 23, 50);
    ReminderEngine e = Engine();
    e.Refresh();
    EXPECT_EQ(DueRows(e), 0);
    now = Local(2024, 5, 14, 0, 10);
    e.MidnightTick();
    EXPECT_EQ(DueRows(e), 1);
    size_t forwards = host.forwarded.size();
    now = Local(2024, 5, 14, 0, 40);
    e.MidnightTick();
    EXPECT_EQ(host.forwarded.size(), forwards) << "the second tick of the hour does nothing";
}

TEST_F(EngineTest, DamagedFilesAreListedAsSuchAndHandedOverOnce) {
    const std::string good = Write(Event(2024, 5, 20));
    const std::string cut = folders.reminders + "2024_05_01_001.reminder";
    const std::string bytes = EncodeReminder(Event(2024, 5, 1));
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the engine reads it. Losing its last 10 bytes makes the record damaged.
    std::ofstream(cut, std::ios::binary) << bytes.substr(0, bytes.size() - 10);
    ReminderEngine e = Engine();
    e.StartUp();
    e.Refresh();
    // The list is handed over and emptied. Running both StartUp and Refresh must still name the
    // file only once.
    EXPECT_EQ(e.TakeDamagedFiles(), (std::vector<std::string>{cut}));
    EXPECT_TRUE(e.TakeDamagedFiles().empty());
    ASSERT_EQ(e.Items().size(), 2u);
    for (const ReminderItem& item : e.Items()) {
        EXPECT_EQ(item.damaged, item.path == cut) << item.path;
    }
    // A second start in the same engine must not report the file again, and the damaged file stays
    // in place although its date has passed.
    e.StartUp();
    EXPECT_TRUE(e.TakeDamagedFiles().empty()) << "once a run";
    EXPECT_TRUE(std::filesystem::exists(cut));
    EXPECT_TRUE(std::filesystem::exists(good));
}

TEST_F(EngineTest, FileDatedTwoDaysAheadIsNotClockChecked) {
    // The event is 44 hours off and its window opens in 32, yet no re-check is armed for a file
    // dated two days ahead. A check on the day before is what starts the wait.
    Write(Remind(Event(2024, 5, 16, 8, 0), "12 hours", "-----"));
    ReminderEngine e = Engine();
    e.Refresh();
    EXPECT_EQ(DueRows(e), 0);
    EXPECT_TRUE(host.rechecks.empty());
}

TEST(EventSaveTest, ChangedDateWritesFirstAndFailedWriteKeepsTheOldEvent) {
    test::UseWarsawTime();
    test::TempFolder folder;
    std::filesystem::create_directories(folder.Path() + "/Reminders/Old_Reminders");
    ReminderFolders f = ReminderFolders::Below(folder.Path() + "/Reminders/");
    CReminder r = Event(2024, 6, 1);
    // An empty old path means a new event, so there is no earlier file to replace.
    EventSave first = SaveEventRecord(f, "", r);
    ASSERT_TRUE(first.saved);
    r.m_strTitle = "same day";
    EventSave same = SaveEventRecord(f, first.path, r);
    EXPECT_EQ(same.path, first.path) << "an unchanged date keeps the file name";
    r.m_stEvent.day = 2;
    // The date is part of the file name, so a changed date means a new file, and the old one must
    // be gone afterwards or the event would show twice.
    EventSave moved = SaveEventRecord(f, first.path, r);
    ASSERT_TRUE(moved.saved);
    EXPECT_FALSE(std::filesystem::exists(first.path));
    EXPECT_NE(moved.path.find("2024_06_02_001"), std::string::npos);

    // A folder that cannot be written: the old event stays as it was.
    std::filesystem::permissions(f.reminders, std::filesystem::perms::owner_read |
                                                  std::filesystem::perms::owner_exec);
    r.m_stEvent.day = 3;
    EventSave failed = SaveEventRecord(f, moved.path, r);
    std::filesystem::permissions(f.reminders, std::filesystem::perms::owner_all);
    // Root is not held back by permission bits, so the save may succeed there and the checks are
    // made only for other users.
    if (::geteuid() != 0) {
        EXPECT_FALSE(failed.saved);
        EXPECT_FALSE(failed.error.empty());
        CReminder back;
        ASSERT_TRUE(LoadReminder(moved.path, back));
        EXPECT_EQ(back.m_stEvent.day, 2);
    }
}

TEST(ReminderViewTest, SortsByDateTwiceAndKeepsDueRowsOnTop) {
    test::UseWarsawTime();
    std::vector<ReminderItem> items(3);
    items[0].time = Local(2024, 5, 20);
    items[1].time = Local(2024, 5, 10);
    items[1].due = true;
    items[2].time = Local(2024, 5, 30);
    SortState s;
    // The first sort on a column goes up by date and the second on the same column goes down, with
    // the direction kept in the state between calls. The due row of 10 May would come last in the
    // second order, but due rows stay on top.
    SortByColumn(items, s, 1);
    EXPECT_TRUE(items[0].due);
    EXPECT_EQ(items[1].time, Local(2024, 5, 20));
    SortByColumn(items, s, 1);
    EXPECT_TRUE(items[0].due);
    EXPECT_EQ(items[1].time, Local(2024, 5, 30));
}

// Every pass in both directions orders rows as a stable sort that compares
// the rows themselves does, ties kept in their order.
TEST(ReminderViewTest, SortPassesMatchAStableSortOfTheRows) {
    test::UseWarsawTime();
    std::vector<ReminderItem> rows(300);
    // Few distinct values among 300 rows, such as five types and six titles, make many ties. The
    // unique path then shows whether tied rows kept their order.
    for (size_t i = 0; i < rows.size(); ++i) {
        rows[i].path = "row" + std::to_string(i);
        rows[i].type = static_cast<int>(i * 7 % 5);
        rows[i].title = std::string(1, static_cast<char>('a' + i * 11 % 6));
        rows[i].allDay = i % 9 == 0;
        rows[i].time = Local(2024, 5, 1 + static_cast<int>(i % 4), static_cast<int>(i * 5 % 3));
    }
    auto key = [](SortPass pass, const ReminderItem& a, const ReminderItem& b) {
        switch (pass) {
        case SortPass::TypeName:
            return TypeCellText(a).compare(TypeCellText(b));
        case SortPass::TimeOfDay: {
            auto of = [](const ReminderItem& r) {
                std::tm t{};
                localtime_r(&r.time, &t);
                // An all-day row counts as 86400 seconds, one more than 23:59:59, so it sorts
                // after every clock time.
                return r.allDay ? 86400L : t.tm_hour * 3600L + t.tm_min * 60L + t.tm_sec;
            };
            return of(a) < of(b) ? -1 : of(a) > of(b);
        }
        case SortPass::Title:
            return a.title.compare(b.title);
        case SortPass::Date:
            return a.time < b.time ? -1 : a.time > b.time ? 1 : 0;
        }
        return 0;
    };
    auto paths = [](const std::vector<ReminderItem>& v) {
        std::vector<std::string> out;
        for (const ReminderItem& r : v) {
            out.push_back(r.path);
        }
        return out;
    };
    for (SortPass pass :
         {SortPass::TypeName, SortPass::TimeOfDay, SortPass::Title, SortPass::Date}) {
        for (bool descending : {false, true}) {
            std::vector<ReminderItem> want = rows;
            std::stable_sort(want.begin(), want.end(),
                             [&](const ReminderItem& a, const ReminderItem& b) {
                                 int c = key(pass, a, b);
                                 // Descending flips the comparison instead of reversing the sorted
                                 // list, since reversing would also turn around the rows that tie.
                                 return descending ? c > 0 : c < 0;
                             });
            std::vector<ReminderItem> got = rows;
            ApplySortPass(got, pass, descending);
            EXPECT_EQ(paths(got), paths(want)) << static_cast<int>(pass) << descending;
        }
    }
}

TEST(ReminderViewTest, ViewsKeepTheirRows) {
    test::UseWarsawTime();
    std::time_t now = Local(2024, 5, 31, 10);
    std::vector<ReminderItem> items(3);
    items[0].time = Local(2024, 5, 24); // a LATE row of last week
    items[0].due = true;
    items[1].time = Local(2024, 6, 15);
    items[2].time = Local(2024, 8, 1);
    EXPECT_EQ(ApplyView(items, 1, now).size(), 2u);
    // A month added to 31 May gives 31 June, which mktime turns into 1 July. A filter that counted
    // this way would miss the event of 15 June.
    EXPECT_EQ(ApplyView(items, 7, now).size(), 1u) << "on the last day, next month's events";
    // Being due does not keep a row in view: the row of 24 May is left out here.
    EXPECT_EQ(ApplyView(items, 3, now).size(), 0u);
    // From 12 on the view number is 12 plus a type. These rows keep their default type and all
    // three pass, whatever their dates.
    EXPECT_EQ(ApplyView(items, 12 + kOtherType, now).size(), 3u);
}

TEST(ReminderViewTest, LanguageTextsFillOnlyNumbers) {
    // The backslash and n in the text become a real line break and a doubled percent sign becomes
    // one, while %s stays as it is because only numbers are supplied.
    EXPECT_EQ(FillNumbers("a %d\\nb %d %s %%", {1, 2}), "a 1\nb 2 %s %");
    // When the numbers run out, the remaining placeholders stay in the text, so a translation with
    // too many of them reads no missing value.
    EXPECT_EQ(FillNumbers("%d %d %d", {7}), "7 %d %d");
}

} // namespace
} // namespace mornbell::reminders
