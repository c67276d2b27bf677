/*
 * Runs the reminder sweep on real files in a temporary folder, with the clock, the file operations
 * and the problem messages replaced through hooks. A test writes records with Put, calls
 * SweepReminders, SweepUntilStable or RestoreFromArchive, and then compares the sorted file names
 * of the live folder and the archive. The sweep archives finished one-time events and rolls
 * repeating ones to a new file named after the next date, while the old file goes to the archive.
 * SweepState carries memory from one sweep to the next, so a test that plays a new run of the
 * program starts with a fresh one. The expected names depend on the fixed clock, which stands at
 * 31 March 2024, 10:00, unless a case sets its own.
 */
#include "common/atomic_file.h"
#include "reminders/reminder_files.h"
#include "reminders/reminder_read_cache.h"
#include "reminders/sweep.h"
#include "tests/reminders/reminder_test_support.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

using namespace mornbell;
using namespace mornbell::reminders;
using test::Local;
using List = std::vector<std::string>;

namespace {

// Fixture with an empty reminder folder and archive for each test. The sweep state lives as long
// as the test, so a second sweep in the same test knows what the first one did.
class Sweep : public ::testing::Test {
protected:
    // The archive folder is created by hand before the first sweep. With the clock at 31 March
    // 2024, 30 March is the latest past day and 31 March counts as today in the tests below.
    Sweep() {
        std::filesystem::create_directory(tmp_ / "Old_Reminders");
        folders_ = ReminderFolders::Below(tmp_.Path());
        hooks_.clock = FixedClock(Local(2024, 3, 31, 10, 0));
        // Messages meant for the user are collected here, so a test can check both their text and
        // how often they came.
        hooks_.showProblem = [this](const std::string& text) { problems_.push_back(text); };
    }

    // Writes a record under exactly the given name, without checking that the name matches the
    // event's date. The name is appended directly, so the folder strings must already end in a
    // separator.
    std::string Put(const std::string& name, const CReminder& r, bool archive = false) {
        std::string path = (archive ? folders_.archive : folders_.reminders) + name;
        EXPECT_TRUE(SaveReminder(path, r));
        return path;
    }

    // Gives base names in sorted order, so the expectations don't depend on the order in which the
    // folder is listed. Only what ListReminderFiles accepts appears here; stray files need a
    // directory iterator.
    std::vector<std::string> Names(const std::string& folder) {
        std::vector<std::string> names;
        for (const std::string& p : ListReminderFiles(folder)) {
            names.push_back(BaseName(p));
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    // A failed load is recorded as a test failure but doesn't stop the test, so the returned
    // record may then be only partly filled.
    CReminder Read(const std::string& path) {
        CReminder r;
        EXPECT_TRUE(LoadReminder(path, r, hooks_.clock)) << path;
        return r;
    }

    test::TempFolder tmp_;
    ReminderFolders folders_;
    SweepHooks hooks_;
    SweepState state_;
    std::vector<std::string> problems_;
};

// A repeating event built on test::Event. The unit is passed as plain text and may be one the
// sweep doesn't know, which some tests use on purpose.
CReminder Repeating(int y, int m, int d, const char* unit) {
    CReminder r = test::Event(y, m, d);
    r.m_bRepeat = 1;
    r.m_strRepeatUnit = unit;
    return r;
}

// Three one-time events: one is past with both reminders done, one is past with its second
// reminder still open, and one is today. Only the first may leave the folder.
TEST_F(Sweep, FinishedOneTimeEventsAreArchivedUnlessARemindIsOpen) {
    CReminder done = test::Event(2024, 3, 30);
    done.m_bRemind = 1;
    done.m_bLead1Done = done.m_bLead2Done = 1;
    CReminder open = done;
    // One open reminder is enough to keep a past event, because archiving it would lose a reminder
    // the user has not yet dealt with.
    open.m_bLead2Done = 0;
    CReminder today = test::Event(2024, 3, 31);
    Put("2024_03_30_001.reminder", done);
    Put("2024_03_30_002.reminder", open);
    Put("2024_03_31_001.reminder", today);
    // The result counts rolled files, not archived ones: it is 0 here although one file moves to
    // the archive.
    EXPECT_EQ(SweepReminders(folders_, state_, hooks_), 0);
    EXPECT_EQ(Names(folders_.reminders),
              (List{"2024_03_30_002.reminder", "2024_03_31_001.reminder"}));
    EXPECT_EQ(Names(folders_.archive), (List{"2024_03_30_001.reminder"}));
}

// Both events are weekly from 24 March, so the next date is 31 March. The one that ended on the
// 30th is archived without a successor; the one whose end date is the 31st still gets that last
// occurrence.
TEST_F(Sweep, EndDateYesterdayArchivesAndTodayRolls) {
    CReminder ended = Repeating(2024, 3, 24, "week");
    ended.m_bHasEndDate = 1;
    ended.m_tEndDate = static_cast<uint32_t>(Local(2024, 3, 30));
    CReminder endsToday = ended;
    endsToday.m_tEndDate = static_cast<uint32_t>(Local(2024, 3, 31));
    Put("2024_03_24_001.reminder", ended);
    Put("2024_03_24_002.reminder", endsToday);
    EXPECT_EQ(SweepReminders(folders_, state_, hooks_), 1);
    // The rolled file started as number 002 but becomes 001, since the number is chosen among the
    // names of the new date and not carried over.
    EXPECT_EQ(Names(folders_.reminders), (List{"2024_03_31_001.reminder"}));
    EXPECT_EQ(Names(folders_.archive),
              (List{"2024_03_24_001.reminder", "2024_03_24_002.reminder"}));
}

// One call moves an event by a single step: 1 March becomes 8 March, although the 8th is past as
// well. Further steps need further sweeps.
TEST_F(Sweep, RepeatingEventsRollOneStepPerSweepUntilTodayOrLater) {
    CReminder r = Repeating(2024, 3, 1, "week");
    r.m_bRemind = 1;
    r.m_strLead1 = "1 day";
    // The second reminder has no lead time. That is why its done flag stays 1 after the roll,
    // while the first one, with "1 day", is opened again for the new date.
    r.m_strLead2 = "-----";
    r.m_bLead1Done = r.m_bLead2Done = 1;
    r.m_bLead1Forwarded = 1;
    r.m_strTitle = "weekly";
    Put("2024_03_01_001.reminder", r);
    EXPECT_EQ(SweepReminders(folders_, state_, hooks_), 1);
    EXPECT_EQ(Names(folders_.reminders), (List{"2024_03_08_001.reminder"}));
    CReminder next = Read(folders_.reminders + "2024_03_08_001.reminder");
    EXPECT_EQ(next.m_bLead1Done, 0);
    EXPECT_EQ(next.m_bLead2Done, 1);
    EXPECT_EQ(next.m_bLead1Forwarded, 1);
    EXPECT_EQ(next.m_strTitle, "weekly");
    // Its first reminder is open again, so the past occurrence stays.
    EXPECT_EQ(SweepReminders(folders_, state_, hooks_), 0);

    // Without an open reminder nothing holds the event back: 2 March goes to 9, 16, 23 and 30
    // March and then to 6 April, which makes five rolls. The 30th is yesterday, so it can't be the
    // last stop. The held file of 8 March stays where it is meanwhile.
    Put("2024_03_02_001.reminder", Repeating(2024, 3, 2, "week"));
    EXPECT_EQ(SweepUntilStable(folders_, state_, hooks_), 5);
    EXPECT_EQ(Names(folders_.reminders),
              (List{"2024_03_08_001.reminder", "2024_04_06_001.reminder"}));
    EXPECT_EQ(
        Names(folders_.archive),
        (List{"2024_03_01_001.reminder", "2024_03_02_001.reminder", "2024_03_09_001.reminder",
              "2024_03_16_001.reminder", "2024_03_23_001.reminder", "2024_03_30_001.reminder"}));
}

// Adding a plain month to 29 February would give 29 March. The record must land on 31 March
// instead, and it is rewritten with the selected-day unit and anchor 99, so that later rolls also
// aim at the end of the month.
TEST_F(Sweep, LastDayOfMonthBecomesMonthlyOnAnchor99) {
    Put("2024_02_29_001.reminder", Repeating(2024, 2, 29, "last day of month"));
    SweepUntilStable(folders_, state_, hooks_);
    ASSERT_EQ(Names(folders_.reminders), (List{"2024_03_31_001.reminder"}));
    CReminder r = Read(folders_.reminders + "2024_03_31_001.reminder");
    EXPECT_EQ(r.m_strRepeatUnit, "month at selected day");
    EXPECT_EQ(r.m_nAnchorDay, 99);
}

// A yearly event of 29 February falls on the 28th in common years and must return to the 29th in
// 2008. The anchor day kept in the record makes this possible, as the date of the previous file
// alone would say 28.
TEST_F(Sweep, YearlyLeapDayFixturesRollTo28FebruaryAndBackTo29) {
    struct Case {
        const char* fixture;
        std::time_t now;
        List archived;
    } cases[] = {
        {"2004_02_29_001.reminder",
         Local(2008, 1, 10, 9, 0),
         {"2004_02_29_001.reminder", "2005_02_28_001.reminder", "2006_02_28_001.reminder",
          "2007_02_28_001.reminder"}},
        // The impossible date an earlier version wrote.
        {"2005_02_29_001.reminder",
         Local(2007, 3, 1, 9, 0),
         {"2005_02_29_001.reminder", "2006_02_28_001.reminder", "2007_02_28_001.reminder"}},
    };
    // Each case has its own folder and state, because both end in the same file name,
    // 2008_02_29_001.reminder, and would otherwise disturb each other.
    for (const Case& c : cases) {
        test::TempFolder tmp;
        std::filesystem::create_directory(tmp / "Old_Reminders");
        ReminderFolders folders = ReminderFolders::Below(tmp.Path());
        std::filesystem::copy_file(test::FixtureDir("reminders") + "/" + c.fixture,
                                   folders.reminders + c.fixture);
        // The clock decides where the chain stops. On 10 January 2008 the occurrence of February
        // 2007 is past and that of 2008 is still ahead; on 1 March 2007 the same holds by one day.
        hooks_.clock = FixedClock(c.now);
        SweepState state;
        SweepUntilStable(folders, state, hooks_);
        EXPECT_EQ(Names(folders.reminders), (List{"2008_02_29_001.reminder"})) << c.fixture;
        EXPECT_EQ(Names(folders.archive), c.archived) << c.fixture;
        CReminder r = Read(folders.reminders + "2008_02_29_001.reminder");
        // The anchor is still 29 after passing through files dated the 28th.
        EXPECT_EQ(r.m_nAnchorDay, 29);
        EXPECT_EQ(r.m_strRepeatUnit, "year");
    }
}

// A run killed inside the roll-forward: before the new record is written,
// between its write and the removal of the old file, and after the removal.
TEST_F(Sweep, AKilledRollForwardIsFinishedOnceByTheNextRun) {
    // Write stops before anything is saved, BeforeRemove stops with the new record written and the
    // old file still there, and AfterRemove stops once the old file is gone.
    enum class KillAt { Write, BeforeRemove, AfterRemove };
    for (KillAt at : {KillAt::Write, KillAt::BeforeRemove, KillAt::AfterRemove}) {
        test::TempFolder tmp;
        std::filesystem::create_directory(tmp / "Old_Reminders");
        ReminderFolders folders = ReminderFolders::Below(tmp.Path());
        ASSERT_TRUE(SaveReminder(folders.reminders + "2024_03_24_001.reminder",
                                 Repeating(2024, 3, 24, "week")));
        // The sweep runs in a child process so that it can really end halfway, leaving only what
        // reached the disk. The child leaves through _exit, which runs no destructors; otherwise
        // its copy of the TempFolder object could clear the folder the parent is about to examine.
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            SweepHooks killed = hooks_;
            ReminderFileOps real = ReminderFileOps::Real();
            killed.ops.save = [&](const std::string& path, const CReminder& r) {
                if (at == KillAt::Write) {
                    _exit(0);
                }
                return real.save(path, r);
            };
            killed.ops.remove = [&](const std::string& path) {
                if (at == KillAt::AfterRemove) {
                    real.remove(path);
                }
                // The process ends here. The return below it only gives the lambda the bool result
                // that the hook needs.
                _exit(0);
                return false;
            };
            SweepState state;
            SweepReminders(folders, state, killed);
            // Reached only if the sweep came back without calling the hook that should have ended
            // it. The nonzero code makes the parent's check fail, so a case can't pass without
            // having been interrupted.
            _exit(1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "not killed in the roll";
        // A fresh state, as a newly started program would have: whatever the next run knows about
        // the interrupted roll must come from the disk.
        SweepState state;
        SweepUntilStable(folders, state, hooks_);
        const int at_ = static_cast<int>(at);
        // At whichever point the run ended, the outcome is the same: one file for 31 March, one
        // archived file for 24 March, and no step file left behind. A second successor such as
        // 2024_03_31_002 would mean the roll was done twice.
        EXPECT_EQ(Names(folders.reminders), (List{"2024_03_31_001.reminder"})) << at_;
        EXPECT_EQ(Names(folders.archive), (List{"2024_03_24_001.reminder"})) << at_;
        EXPECT_EQ(Read(folders.reminders + "2024_03_31_001.reminder").m_stEvent.day, 31) << at_;
        EXPECT_FALSE(std::filesystem::exists(folders.reminders + kRollStepFileName)) << at_;
    }
}

// A temporary name here is a dot, the name of the target, another dot and six characters. Only
// such names with a reminder or the roll step as their target, and old enough, may be removed.
TEST_F(Sweep, LeftoverTemporaryFilesOfKilledWritersGo) {
    // Old files get a write time one hour back. The others keep the present time and so look as if
    // a writer were still busy with them.
    auto put = [](const std::string& path, bool old) {
        std::ofstream(path) << "x";
        if (old) {
            std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() -
                                                       std::chrono::hours(1));
        }
    };
    const std::string r = folders_.reminders;
    const std::string a = folders_.archive;
    put(r + ".2024_03_31_001.reminder.Ab12Cd", true);
    put(r + "..roll_forward.x1y2z3", true);
    put(a + ".2024_03_24_001.REMINDER.QWERTY", true);
    put(r + ".2024_04_01_001.reminder.fresh1", false); // a writer may still rename it
    put(r + ".notes.txt.abcdef", true);                // not ours
    put(r + ".2024_03_31_001.reminder", true);         // no temporary name
    Put("2024_03_31_001.reminder", test::Event(2024, 3, 31));
    // The three are the old reminder and roll step leftovers in the live folder and the one in the
    // archive, whose extension is in capitals.
    EXPECT_EQ(RemoveLeftoverTemporaryFiles(folders_), 3);
    // Both folders are read without a filter, since Names would not show stray files.
    // Old_Reminders appears in the set because the archive lies inside the reminder folder.
    std::set<std::string> left;
    for (const std::string& folder : {r, a}) {
        for (const auto& e : std::filesystem::directory_iterator(folder)) {
            left.insert(e.path().filename().string());
        }
    }
    EXPECT_EQ(left, (std::set<std::string>{"Old_Reminders", ".2024_04_01_001.reminder.fresh1",
                                           ".notes.txt.abcdef", ".2024_03_31_001.reminder",
                                           "2024_03_31_001.reminder"}));
}

TEST_F(Sweep, DamagedFilesAreNeverArchivedRolledOrRestoredAndReportedOnce) {
    // Two names are past and one is far ahead, so without the damage check the sweep would want to
    // archive or roll the first two, and the restore would want to bring back the third.
    const List names = {"2003_01_05_001.reminder", "2003_01_05_002.reminder",
                        "2090_01_01_001.reminder"};
    const std::string fixtures = test::FixtureDir("reminders") + "/";
    std::filesystem::copy_file(fixtures + "cut_once_past.reminder", folders_.reminders + names[0]);
    std::filesystem::copy_file(fixtures + "cut_weekly_past.reminder",
                               folders_.reminders + names[1]);
    std::filesystem::copy_file(fixtures + "empty.reminder", folders_.reminders + names[2]);
    // An empty file reads with the year 2090: in the archive it looks like a future event.
    std::filesystem::copy_file(fixtures + "empty.reminder", folders_.archive + names[2]);
    std::vector<SweepEvent> events;
    hooks_.report = [&](const SweepEvent& e) { events.push_back(e); };
    // The archive holds an empty file with the same name and the same bytes as one in the live
    // folder. For a readable record that would mean the archive copy can go; a damaged one must
    // stay, as the check of the archive below shows.
    RestoreFromArchive(folders_, hooks_);
    EXPECT_EQ(SweepUntilStable(folders_, state_, hooks_), 0);
    EXPECT_EQ(SweepReminders(folders_, state_, hooks_), 0);
    EXPECT_EQ(Names(folders_.reminders), names);
    EXPECT_EQ(Names(folders_.archive), (List{names[2]}));
    // The names alone would not reveal a rewritten file, so the contents of the cut weekly record
    // are compared with the fixture byte by byte.
    std::string bytes;
    ASSERT_TRUE(ReadWholeFile(folders_.reminders + names[1], bytes));
    std::string fixture;
    ASSERT_TRUE(ReadWholeFile(fixtures + "cut_weekly_past.reminder", fixture));
    EXPECT_EQ(bytes, fixture);
    std::set<std::string> damaged;
    for (const SweepEvent& e : events) {
        EXPECT_EQ(e.kind, SweepEvent::Kind::Damaged) << e.from;
        damaged.insert(BaseName(e.from));
    }
    // One restore and at least two sweeps have seen these files, yet there are three events for
    // three names: a damaged file is not reported again on each pass.
    EXPECT_EQ(events.size(), 3u);
    EXPECT_EQ(damaged, (std::set<std::string>{names.begin(), names.end()}));
    std::vector<ListedReminder> listed = ListReminders(folders_.reminders, hooks_.clock);
    ASSERT_EQ(listed.size(), 3u);
    for (const ListedReminder& l : listed) {
        EXPECT_TRUE(l.damaged) << l.path;
    }
}

// What a sweep that moved nothing read is the listing the refresh would
// read; after a pass that moved a file there is none.
TEST_F(Sweep, APassThatMovedNothingKeepsTheListingOfTheFolder) {
    // The kept listing must equal a fresh reading in order, contents and damage marks, since it is
    // meant to be used in place of one. A failing ASSERT leaves only this lambda, not the test.
    auto same = [&](const char* what) {
        ASSERT_TRUE(state_.listing.has_value()) << what;
        std::vector<ListedReminder> listed = ListReminders(folders_.reminders, hooks_.clock);
        ASSERT_EQ(state_.listing->size(), listed.size()) << what;
        for (size_t i = 0; i < listed.size(); ++i) {
            EXPECT_EQ((*state_.listing)[i].path, listed[i].path) << what;
            EXPECT_TRUE((*state_.listing)[i].record == listed[i].record) << what << " " << i;
            EXPECT_EQ((*state_.listing)[i].damaged, listed[i].damaged) << what;
        }
    };
    // Four files that stay for different reasons: a past event with an open reminder, a future
    // event, a repeating event with an unknown unit and a damaged record. A pass over them moves
    // nothing and so keeps its listing.
    CReminder open = test::Event(2024, 3, 30);
    open.m_bRemind = 1;
    open.m_strLead1 = "1 day";
    Put("2024_03_30_001.reminder", open);
    Put("2024_04_02_001.reminder", test::Event(2024, 4, 2, 9, 30));
    Put("2024_03_01_001.reminder", Repeating(2024, 3, 1, "no such unit"));
    std::filesystem::copy_file(test::FixtureDir("reminders") + "/cut_once_past.reminder",
                               folders_.reminders + "2003_01_05_001.reminder");
    EXPECT_EQ(SweepUntilStable(folders_, state_, hooks_), 0);
    same("nothing to move");

    // An archived file: the pass that moved it keeps nothing.
    Put("2024_03_20_001.reminder", test::Event(2024, 3, 20));
    // The result is 0 because archiving is not a roll, and the loop ends without another pass. The
    // listing is therefore absent until the next sweep, which finds nothing to move, fills it
    // again.
    EXPECT_EQ(SweepUntilStable(folders_, state_, hooks_), 0);
    EXPECT_FALSE(state_.listing.has_value());
    EXPECT_EQ(SweepReminders(folders_, state_, hooks_), 0);
    same("after the archiving pass");

    // A rolled file whose removal failed stays and is listed.
    Put("2024_03_24_001.reminder", Repeating(2024, 3, 24, "week"));
    // With removal failing, the event of 24 March is rolled to the 31st once, and the old file is
    // remembered in notAgain. The next pass then moves nothing, so a listing exists and contains
    // both files.
    hooks_.ops.remove = [](const std::string&) { return false; };
    EXPECT_EQ(SweepUntilStable(folders_, state_, hooks_), 1);
    EXPECT_EQ(state_.notAgain.size(), 1u);
    same("a file not to roll again");
}

// Reading through the cache gives what reading every file gives, whatever
// happened to a file in between.
TEST_F(Sweep, TheReadCacheListsWhatTheFolderHolds) {
    // One cache serves all the steps, so an entry left over from an earlier step would show up as
    // a difference.
    ReminderReadCache cache;
    const std::string a = Put("2024_04_01_001.reminder", test::Event(2024, 4, 1, 9, 0));
    const std::string b = Put("2024_04_02_001.reminder", test::Event(2024, 4, 2));
    auto same = [&](const char* what) {
        std::vector<ListedReminder> cached = cache.List(folders_.reminders, hooks_.clock);
        std::vector<ListedReminder> listed = ListReminders(folders_.reminders, hooks_.clock);
        ASSERT_EQ(cached.size(), listed.size()) << what;
        for (size_t i = 0; i < listed.size(); ++i) {
            EXPECT_EQ(cached[i].path, listed[i].path) << what;
            EXPECT_TRUE(cached[i].record == listed[i].record) << what << " " << i;
            EXPECT_EQ(cached[i].damaged, listed[i].damaged) << what;
        }
    };
    same("first read");
    // The second call with unchanged files lets the cache answer from what it has already stored.
    same("nothing changed");
    struct Step {
        const char* what;
        std::function<void()> change;
    } steps[] = {
        {"replaced",
         [&] {
             CReminder r = test::Event(2024, 4, 1, 9, 0);
             r.m_strTitle = "other";
             Put("2024_04_01_001.reminder", r);
         }},
        {"overwritten in place, same size",
         [&] {
             CReminder r = test::Event(2024, 4, 1, 9, 0);
             // "OTHER" is as long as "other", so the file keeps its size and a cache that compared
             // only names and sizes would miss the change.
             r.m_strTitle = "OTHER";
             std::string bytes = EncodeReminder(r);
             // Mode "r+b" writes into the existing file without truncating or replacing it, unlike
             // the steps that go through Put.
             std::FILE* f = std::fopen(a.c_str(), "r+b");
             ASSERT_NE(f, nullptr);
             ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
             std::fclose(f);
         }},
        {"cut short", [&] { std::filesystem::resize_file(b, 20); }},
        {"removed", [&] { std::filesystem::remove(a); }},
        {"added again", [&] { Put("2024_04_01_001.reminder", test::Event(2024, 4, 1, 10, 0)); }},
    };
    // The steps build on each other: the file that is removed is the one overwritten before, and
    // it is then added again under the same name with another time.
    for (const Step& step : steps) {
        step.change();
        same(step.what);
    }
}

// If the new record can't be saved, the old file must survive unchanged, or the event would be
// lost. The loop ends as well, because a failed roll isn't counted.
TEST_F(Sweep, FailedWriteLeavesTheOldFile) {
    std::string path = Put("2024_03_24_001.reminder", Repeating(2024, 3, 24, "week"));
    hooks_.ops.save = [](const std::string&, const CReminder&) { return false; };
    EXPECT_EQ(SweepUntilStable(folders_, state_, hooks_), 0);
    EXPECT_EQ(Names(folders_.reminders), (List{"2024_03_24_001.reminder"}));
    EXPECT_EQ(Read(path).m_stEvent.day, 24);
}

// The copy to the archive is needed both for archiving and for rolling. When it fails, the weekly
// event gets no file for 31 March either, although saving would work, so no second live copy of it
// appears.
TEST_F(Sweep, FailedArchiveCopyLeavesTheFileUntouchedAndWritesNothing) {
    Put("2024_03_24_001.reminder", Repeating(2024, 3, 24, "week"));
    Put("2024_03_20_001.reminder", test::Event(2024, 3, 20));
    hooks_.ops.copy = [](const std::string&, const std::string&) { return false; };
    EXPECT_EQ(SweepReminders(folders_, state_, hooks_), 0);
    EXPECT_EQ(Names(folders_.reminders),
              (List{"2024_03_20_001.reminder", "2024_03_24_001.reminder"}));
    EXPECT_TRUE(Names(folders_.archive).empty());
}

TEST_F(Sweep, NoFreeNameOfTheNextDateLeavesTheOldFile) {
    // Occupies all the numbers from 001 to 999 of 31 March, the date to which the event of 24
    // March would roll.
    for (int n = 1; n <= 999; ++n) {
        char name[40];
        std::snprintf(name, sizeof name, "2024_03_31_%03d.reminder", n);
        std::ofstream(folders_.reminders + name) << "";
    }
    std::string path = Put("2024_03_24_001.reminder", Repeating(2024, 3, 24, "week"));
    std::vector<SweepEvent> events;
    // The sweep also reports the 999 empty files as damaged. They are filtered out so that the
    // single event about the missing free name can be counted.
    hooks_.report = [&](const SweepEvent& e) {
        // The empty files that take the names are damaged records.
        if (e.kind != SweepEvent::Kind::Damaged) {
            events.push_back(e);
        }
    };
    EXPECT_EQ(SweepReminders(folders_, state_, hooks_), 0);
    EXPECT_EQ(Read(path).m_stEvent.day, 24);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, SweepEvent::Kind::NoFreeName);
}

// Removal fails on every call. The event still rolls from 10 March to 17, 24 and 31 March, with
// one message for each of the three rolls.
TEST_F(Sweep, FailedDeleteIsReportedOnceAndTheLoopEnds) {
    Put("2024_03_10_001.reminder", Repeating(2024, 3, 10, "week"));
    hooks_.ops.remove = [](const std::string&) { return false; };
    EXPECT_EQ(SweepUntilStable(folders_, state_, hooks_), 3);
    EXPECT_EQ(problems_, std::vector<std::string>(3, "PROBLEM z usunieciem pliku"));
    // The old files stay (their delete failed), each rolled exactly once.
    EXPECT_EQ(Names(folders_.reminders),
              (List{"2024_03_10_001.reminder", "2024_03_17_001.reminder", "2024_03_24_001.reminder",
                    "2024_03_31_001.reminder"}));
    // The three old files are past and still in the folder, but the state remembers them. Without
    // that, each sweep would roll them again and add more copies.
    EXPECT_EQ(SweepReminders(folders_, state_, hooks_), 0);
}

// No next date can be worked out from this unit. The past event therefore stays where it is,
// neither rolled nor archived, and the loop must end instead of trying again without limit.
TEST_F(Sweep, UnknownUnitIsNotRolledForever) {
    std::string path = Put("2024_03_10_001.reminder", Repeating(2024, 3, 10, "fortnight"));
    EXPECT_EQ(SweepUntilStable(folders_, state_, hooks_), 0);
    EXPECT_EQ(Names(folders_.reminders), (List{"2024_03_10_001.reminder"}));
}

// Today's event stays in the archive: only a day after the current one counts as future, so of 31
// March and 1 April only the latter comes back.
TEST_F(Sweep, RestoreBringsBackOnlyFutureEvents) {
    Put("2024_04_01_001.reminder", test::Event(2024, 4, 1), true);
    Put("2024_03_31_001.reminder", test::Event(2024, 3, 31), true);
    RestoreFromArchive(folders_, hooks_);
    EXPECT_EQ(Names(folders_.reminders), (List{"2024_04_01_001.reminder"}));
    EXPECT_EQ(Names(folders_.archive), (List{"2024_03_31_001.reminder"}));
}

// Both files have the same name but different titles. The archived one takes the next free number,
// 002, and the live file keeps its name and contents.
TEST_F(Sweep, RestoreNeverReplacesAnotherEventOfTheSameName) {
    CReminder archived = test::Event(2024, 4, 1);
    archived.m_strTitle = "archived";
    CReminder current = test::Event(2024, 4, 1);
    current.m_strTitle = "current";
    Put("2024_04_01_001.reminder", archived, true);
    Put("2024_04_01_001.reminder", current);
    RestoreFromArchive(folders_, hooks_);
    EXPECT_EQ(Names(folders_.reminders),
              (List{"2024_04_01_001.reminder", "2024_04_01_002.reminder"}));
    EXPECT_EQ(Read(folders_.reminders + "2024_04_01_001.reminder").m_strTitle, "current");
    EXPECT_EQ(Read(folders_.reminders + "2024_04_01_002.reminder").m_strTitle, "archived");
    EXPECT_TRUE(Names(folders_.archive).empty());
    // The same bytes on both sides: it was brought back before; only the
    // archive copy goes.
    Put("2024_04_01_002.reminder", archived, true);
    // Contents decide here: the archive copy equals the live 002, so the folder stays at two files
    // and no 003 is made.
    RestoreFromArchive(folders_, hooks_);
    EXPECT_EQ(Names(folders_.reminders).size(), 2u);
    EXPECT_TRUE(Names(folders_.archive).empty());
}

} // namespace
