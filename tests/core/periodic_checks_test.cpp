// The periodic upgrade and backup checks, the backup folder rule and the
// dial-up switch, against fakes of the companion programs and the system.
#include "common/settings_key.h"
#include "core/auto_dial_switch.h"
#include "core/periodic_checks.h"
#include "platform/fake/fake_dial_up_settings.h"
#include "tests/support/fake_companions.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <ctime>

using namespace mornbell;

namespace {

void Put(const char* name, const std::string& text) {
    CSettingsKey root;
    ASSERT_TRUE(root.OpenOrCreate(Hive::CurrentUser, kSettingsRoot));
    root.WriteString(name, text);
}

// A key that cannot be opened reads as empty text.
std::string Get(const char* name) {
    CSettingsKey root;
    return root.Open(Hive::CurrentUser, kSettingsRoot) ? root.Text(name) : "";
}

// Local time in the zone the fixture sets.
int64_t Local(int y, int mo, int d, int h, int mi) {
    // The C structure counts years from 1900 and months from 0, so April 2026 is stored as 126 and
    // 3.
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    // -1 lets mktime work out whether summer time applies on that date; a fixed 0 or 1 could shift
    // the result by an hour.
    tm.tm_isdst = -1;
    return static_cast<int64_t>(std::mktime(&tm));
}

// Runs each test in a zone with summer time, so dates and clock changes come out the same on every
// machine. The zone belongs to the whole process, so the earlier one is put back afterwards.
class Periodic : public ::testing::Test {
protected:
    void SetUp() override {
        const char* tz = std::getenv("TZ");
        // Copied at once, because setenv may invalidate the pointer that getenv gave. hadTz keeps
        // an unset variable apart from an empty one.
        savedTz = tz != nullptr ? tz : "";
        hadTz = tz != nullptr;
        setenv("TZ", "Europe/Warsaw", 1);
        tzset();
        // Both tools are present by default; a test for missing ones clears the list.
        companions.present = {"upgrade", "BackUp"};
    }
    void TearDown() override {
        if (hadTz) {
            setenv("TZ", savedTz.c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }
    // The date of the last backup is kept as three separate values, all of which must be there to
    // form a date.
    void LastRun(int y, int m, int d) {
        Put(kBackupYearValue, std::to_string(y));
        Put(kBackupMonthValue, std::to_string(m));
        Put(kBackupDayValue, std::to_string(d));
    }

    test::TempSettingsStore store;
    test::FakeCompanions companions;
    std::string savedTz;
    bool hadTz = false;
};

TEST_F(Periodic, CalendarDaysAcrossClockChanges) {
    struct Case {
        int64_t from;
        int64_t to;
        long days;
    };
    // Dividing elapsed hours by 24 would give 6 for the 167-hour week. The year's end row is two
    // minutes long and still one day, and 2028 is a leap year, so 28 February to 1 March is two
    // days.
    const Case cases[] = {
        // A week over the spring change is 167 hours: still seven days.
        {Local(2026, 3, 26, 0, 30), Local(2026, 4, 2, 0, 30), 7},
        // And over the autumn change 169 hours.
        {Local(2026, 10, 22, 23, 45), Local(2026, 10, 29, 23, 45), 7},
        {Local(2026, 12, 31, 23, 59), Local(2027, 1, 1, 0, 1), 1},
        {Local(2028, 2, 28, 12, 0), Local(2028, 3, 1, 12, 0), 2},
        {Local(2026, 5, 10, 12, 0), Local(2026, 5, 3, 12, 0), -7},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CalendarDaysBetween(LocalDateOf(c.from), LocalDateOf(c.to)), c.days)
            << c.from << " -> " << c.to;
    }
}

TEST_F(Periodic, BackupDueTable) {
    struct Case {
        const char* name;
        const char* autoCheck;
        const char* period;
        CivilDate last; // year 0: none stored
        int64_t now;
        bool due;
        long daysSince;
    };
    const int64_t now = Local(2026, 4, 2, 0, 30);
    // A missing or impossible date counts as 1 January 2000, 9588 days before 2 April 2026, so a
    // backup is due. A last run in the future is due at once, although -3 is below the period. A
    // period that is absent, zero or negative becomes five: 28 March is five days back and due, 29
    // March is four and not. The day count is given even when the check is off.
    const Case cases[] = {
        {"no date stored", "1", "7", {0, 0, 0}, now, true, 9588},
        {"six days ago", "1", "7", {2026, 3, 27}, now, false, 6},
        {"seven days ago", "1", "7", {2026, 3, 26}, now, true, 7},
        {"a week over the clock change at 00:30", "1", "7", {2026, 3, 26}, now, true, 7},
        {"clock set back before the last run", "1", "7", {2026, 4, 5}, now, true, -3},
        {"period 0 is five", "1", "0", {2026, 3, 28}, now, true, 5},
        {"period absent is five", "1", "", {2026, 3, 29}, now, false, 4},
        {"a negative period is five", "1", "-3", {2026, 3, 29}, now, false, 4},
        {"only exactly 1 is on", "2", "1", {2000, 1, 1}, now, false, 9588},
        {"off", "0", "1", {2000, 1, 1}, now, false, 9588},
        {"a date no calendar has", "1", "7", {2026, 2, 30}, now, true, 9588},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row starts with no settings, so dates stored for the row before cannot reach it.
        CSettingsKey::DeleteKey(Hive::CurrentUser, kSettingsRoot);
        Put(kBackupAutoValue, c.autoCheck);
        Put(kBackupDaysValue, c.period);
        if (c.last.year != 0) {
            LastRun(c.last.year, c.last.month, c.last.day);
        }
        // The plan is made without the companion programs, so the decision is tested apart from
        // starting them.
        PeriodicPlan plan = PlanPeriodicChecks(c.now);
        EXPECT_EQ(plan.backup.due, c.due);
        EXPECT_EQ(plan.backup.daysSince, c.daysSince);
    }
}

TEST_F(Periodic, DueBackupStartsTheToolAndStoresToday) {
    Put(kBackupAutoValue, "1");
    Put(kBackupDaysValue, "7");
    // No date is stored, so the backup is due. The number after each name is the argument passed,
    // which tells the two upgrade checks apart.
    RunPeriodicChecks(companions, Local(2026, 4, 2, 0, 30));
    EXPECT_EQ(companions.starts, (std::vector<std::string>{"upgrade 1", "upgrade 2", "BackUp 1"}));
    EXPECT_EQ(Get(kBackupDayValue), "2");
    EXPECT_EQ(Get(kBackupMonthValue), "4");
    EXPECT_EQ(Get(kBackupYearValue), "2026");

    // The next day nothing is due.
    companions.starts.clear();
    // One day has passed out of seven, so the upgrade checks run alone and the stored day stays 2.
    RunPeriodicChecks(companions, Local(2026, 4, 3, 10, 0));
    EXPECT_EQ(companions.starts, (std::vector<std::string>{"upgrade 1", "upgrade 2"}));
    EXPECT_EQ(Get(kBackupDayValue), "2");
}

TEST_F(Periodic, MissingToolsAreSkippedButTheDateMovesOn) {
    companions.present.clear();
    Put(kBackupAutoValue, "1");
    RunPeriodicChecks(companions, Local(2026, 7, 14, 9, 0));
    EXPECT_TRUE(companions.starts.empty());
    // The date is stored although the tool was missing, so the next attempt waits for a full
    // period instead of coming at each check.
    EXPECT_EQ(Get(kBackupDayValue), "14");
}

TEST_F(Periodic, UpgradeChecksFollowTheirFlags) {
    Put(kNoUpgradeCheckValue, "1");
    RunPeriodicChecks(companions, Local(2026, 7, 14, 9, 0));
    // The flags switch a check off when they are 1. No backup setting is stored here, so no backup
    // is started either.
    EXPECT_EQ(companions.starts, (std::vector<std::string>{"upgrade 2"}));
    Put(kNoPluginCheckValue, "1");
    companions.starts.clear();
    RunPeriodicChecks(companions, Local(2026, 7, 14, 9, 0));
    EXPECT_TRUE(companions.starts.empty());
}

TEST_F(Periodic, ChecksRunEveryTwelveWallClockHours) {
    int64_t wall = Local(2026, 7, 14, 9, 0);
    // The clock is a function reading wall by reference, so the test moves time by changing that
    // variable.
    CompanionChecks checks(companions, [&wall] { return wall; });
    // The first call runs the checks at once, with no earlier run to wait for.
    checks.Run();
    EXPECT_EQ(checks.Runs(), 1);
    // Asked every minute: nothing until twelve hours have passed on the
    // wall clock, however long the machine slept in between.
    wall += 12 * 3600 - 60;
    checks.Run();
    EXPECT_EQ(checks.Runs(), 1);
    wall += 60;
    // The two steps add up to exactly twelve hours, so the limit itself already counts as reached.
    checks.Run();
    EXPECT_EQ(checks.Runs(), 2);
    // Six periods have gone by, but they lead to one run, not six.
    wall += 3 * 24 * 3600; // a resume after three days asleep
    checks.Run();
    EXPECT_EQ(checks.Runs(), 3);
    // The last run now lies an hour in the future. Running at once avoids a wait of thirteen hours
    // and starts the count from the new time.
    wall -= 3600; // the clock set back
    checks.Run();
    EXPECT_EQ(checks.Runs(), 4);
}

TEST(BackupFolder, EndsInExactlyOneZqConfig) {
    struct Case {
        const char* in;
        const char* out;
    };
    // The path is cut at the first ZQ_CONFIG, so whatever follows it goes too, such as
    // /x/ZQ_CONFIG, and one name is put at the end. An empty path stays empty, so that no folder
    // is made up where none was chosen.
    const Case cases[] = {
        {"/home/ann/backup", "/home/ann/backup/ZQ_CONFIG"},
        {"/home/ann/backup/", "/home/ann/backup/ZQ_CONFIG"},
        {"/home/ann/ZQ_CONFIG", "/home/ann/ZQ_CONFIG"},
        {"/home/ann/ZQ_CONFIG/", "/home/ann/ZQ_CONFIG"},
        {"/home/ann/ZQ_CONFIG/ZQ_CONFIG", "/home/ann/ZQ_CONFIG"},
        {"/home/ann/ZQ_CONFIG/x/ZQ_CONFIG", "/home/ann/ZQ_CONFIG"},
        // The character before the name is not a separator: its whole
        // component goes.
        {"/home/ann/oldZQ_CONFIG", "/home/ann/ZQ_CONFIG"},
        // At the very start there is no separator to keep.
        {"ZQ_CONFIG", "ZQ_CONFIG"},
        {"ZQ_CONFIG/ZQ_CONFIG", "ZQ_CONFIG"},
        {"/", "/ZQ_CONFIG"},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BackupFolderFor(c.in), c.out) << c.in;
    }
}

// SetAutoDial(false) stands for the program's start and SetAutoDial(true) for its exit. In between
// the system value is changed, and what was there is put back.
TEST(AutoDial, FollowsTheOptionAndRestoresWhatWasThere) {
    using Key = platform::DialUpSettings::Key;
    struct Case {
        const char* name;
        bool option;
        bool internet;
        bool remote;
        uint32_t before;
        bool clearOptionBeforeExit;
        uint32_t during;
        uint32_t after;
        size_t writes;
    };
    // The two keys work in opposite senses: off is 0 for the Internet settings and 1 for remote
    // access. In the first row 1 becomes 0 and then 1 again, two writes. Where the value already
    // meant off, it is written once at the start and left alone at exit.
    const Case cases[] = {
        {"Internet settings on", true, true, false, 1, false, 0, 1, 2},
        {"Internet settings off: untouched at exit", true, true, false, 0, false, 0, 0, 1},
        {"remote access on", true, false, true, 0, false, 1, 0, 2},
        {"remote access already off", true, false, true, 1, false, 1, 1, 1},
        {"Internet settings win over remote access", true, true, true, 1, false, 0, 1, 2},
        {"option off", false, true, false, 1, false, 1, 1, 0},
        {"option cleared while running, remote access", true, false, true, 0, true, 1, 0, 2},
        {"option cleared while running, Internet", true, true, false, 1, true, 0, 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempSettingsStore store;
        Put(kDisableAutoDialValue, c.option ? "1" : "0");
        platform::FakeDialUpSettings system;
        // When both keys exist the Internet settings are used, and the remote one must keep the 0
        // set below.
        Key used = c.internet ? Key::InternetSettings : Key::RemoteAccess;
        system.keys[Key::InternetSettings].exists = c.internet;
        system.keys[Key::RemoteAccess].exists = c.remote;
        system.keys[used].value = c.before;
        if (c.internet && c.remote) {
            system.keys[Key::RemoteAccess].value = 0;
        }
        AutoDialSwitch sw(system);
        sw.SetAutoDial(false);
        // 99 stands for a value that is missing; no row expects it, so a missing value fails the
        // check.
        EXPECT_EQ(system.keys[used].value.value_or(99), c.during);
        // What was remembered must be put back even if the user has cleared the option since;
        // otherwise the system would stay changed after exit.
        if (c.clearOptionBeforeExit) {
            Put(kDisableAutoDialValue, "0");
        }
        sw.SetAutoDial(true);
        EXPECT_EQ(system.keys[used].value.value_or(99), c.after);
        // The count shows needless writes that the final value would hide, such as writing back
        // the same number at exit.
        EXPECT_EQ(system.writes.size(), c.writes);
        if (c.internet && c.remote) {
            EXPECT_EQ(*system.keys[Key::RemoteAccess].value, 0u) << "the remote key untouched";
        }
    }
}

TEST(AutoDial, LinuxOpensNeitherKey) {
    test::TempSettingsStore store;
    Put(kDisableAutoDialValue, "1");
    auto system = platform::MakeDialUpSettings();
    AutoDialSwitch sw(*system);
    sw.SetAutoDial(false);
    sw.SetAutoDial(true);
    // The option is on, but neither key can be opened on Linux, so there was nothing to remember
    // and nothing to put back.
    EXPECT_FALSE(sw.Remembered().has_value());
}

} // namespace
