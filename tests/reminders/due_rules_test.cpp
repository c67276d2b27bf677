/*
 * Checks the rules that decide when a reminder is due, when it is late and when to look again.
 * DayLeadDue handles leads counted in calendar days and ClockLeadDue those counted in minutes and
 * hours, each against a given time. EvaluateDue applies the rules to a list of reminder records
 * and returns one entry for each moment that is due or waiting. Results are plain values, so no
 * file is read and no timer runs.
 */
#include "reminders/due_rules.h"
#include "tests/reminders/reminder_test_support.h"

#include <gtest/gtest.h>

using namespace mornbell;
using namespace mornbell::reminders;
using test::Local;

namespace {

// With more days to go than the lead the reminder waits, with as many it is due, and with fewer it
// is due and late. A passed day is late whatever the lead.
TEST(DueRules, DaySizedLeads) {
    const std::time_t now = Local(2024, 3, 28, 18, 0);
    struct Case {
        int y, m, d;
        const char* lead;
        // From midnight on 28 March to midnight on 1 April is 95 hours because of the spring
        // change. Dividing by 24 would give 3 days, making the "3 days" lead due too early and the
        // "4 days" lead late.
        bool due, late;
    } cases[] = {
        {2024, 3, 31, "3 days", true, false}, // in 3 days
        {2024, 3, 30, "3 days", true, true},  // in 2 days
        {2024, 4, 1, "3 days", false, false}, // in 4 days, across the spring change
        {2024, 4, 1, "4 days", true, false},  // calendar days, not 23-hour-short seconds
        {2024, 3, 28, "1 day", true, true},   // today, one day's lead
        {2024, 3, 27, "1 day", true, true},   // over: LATE whatever the lead
        {2024, 3, 1, "10 days", true, true},
        {2024, 3, 27, "15 minutes", true, true}, // past events are LATE for any lead
        {2024, 3, 28, "15 minutes", false, false},
        {2024, 3, 29, "-----", false, false},
    };
    for (const Case& c : cases) {
        DueCheck got = DayLeadDue(test::Event(c.y, c.m, c.d), c.lead, now);
        EXPECT_EQ(got.due, c.due) << c.m << "-" << c.d << " " << c.lead;
        EXPECT_EQ(got.late, c.late) << c.m << "-" << c.d << " " << c.lead;
        // Day leads change only with the date, so they never ask for a timed re-check.
        EXPECT_FALSE(got.recheckSeconds);
    }
}

TEST(DueRules, ClockSizedLeads) {
    struct Case {
        CReminder event;
        std::time_t now;
        const char* lead;
        bool due, late;
        // Zero can stand for none because the shortest real wait is 1 second, for an event at this
        // very moment.
        long recheck; // 0: none
    } cases[] = {
        {test::Event(2024, 5, 6, 12, 10), Local(2024, 5, 6, 12, 0), "15 minutes", true, false, 601},
        {test::Event(2024, 5, 6, 12, 20), Local(2024, 5, 6, 12, 0), "15 minutes", false, false,
         301},
        {test::Event(2024, 5, 6, 14, 0), Local(2024, 5, 6, 12, 0), "1 hour", false, false, 3601},
        {test::Event(2024, 5, 6, 12, 0), Local(2024, 5, 6, 12, 0), "5 minutes", true, false, 1},
        {test::Event(2024, 5, 6, 11, 59), Local(2024, 5, 6, 12, 0), "5 minutes", true, true, 0},
        // All-day events count from midnight.
        {test::Event(2024, 5, 7), Local(2024, 5, 6, 22, 0), "3 hours", true, false, 7201},
        // Spring change: 01:50 to 03:30 on 31 March is 40 real minutes.
        {test::Event(2024, 3, 31, 3, 30), Local(2024, 3, 31, 1, 50), "1 hour", true, false, 2401},
        // Autumn change: 01:30 to 03:30 on 27 October is 3 real hours.
        {test::Event(2024, 10, 27, 3, 30), Local(2024, 10, 27, 1, 30), "2 hours", false, false,
         3601},
        // A clock-looking text no parser knows has a negative lead: LATE once
        // the event time has passed, never CURRENT.
        {test::Event(2024, 5, 6, 11, 0), Local(2024, 5, 6, 12, 0), "4 hours", true, true, 0},
        {test::Event(2024, 5, 6, 13, 0), Local(2024, 5, 6, 12, 0), "4 hours", false, false,
         3601 + 3600},
        {test::Event(2024, 5, 6, 13, 0), Local(2024, 5, 6, 12, 0), "1 day", false, false, 0},
    };
    for (const Case& c : cases) {
        DueCheck got = ClockLeadDue(c.event, c.lead, c.now);
        SCOPED_TRACE(std::string(c.lead) + " at " + std::to_string(c.event.m_stEvent.hour));
        EXPECT_EQ(got.due, c.due);
        EXPECT_EQ(got.late, c.late);
        EXPECT_EQ(got.recheckSeconds.value_or(0), c.recheck);
    }
}

// Takes the record by value, so the caller's copy keeps its own flag. The path need not exist, as
// the record travels with it.
ListedReminder File(const std::string& name, CReminder r) {
    r.m_bRemind = 1;
    return {"/r/" + name, r};
}

TEST(DueRules, EvaluateDueFollowsTheEngineChecks) {
    const std::time_t now = Local(2024, 5, 6, 12, 0);
    CReminder clock = test::Event(2024, 5, 6, 12, 10);
    clock.m_strLead1 = "15 minutes";
    clock.m_strLead2 = "1 hour";
    CReminder twoDaysAhead = test::Event(2024, 5, 8, 9, 0);
    twoDaysAhead.m_strLead1 = "12 hours"; // not looked at two days ahead
    CReminder sameLeads = test::Event(2024, 5, 7);
    sameLeads.m_strLead1 = sameLeads.m_strLead2 = "1 day";
    CReminder dismissed = test::Event(2024, 5, 1);
    dismissed.m_bLead1Done = 1;
    dismissed.m_strLead2 = "-----";
    dismissed.m_bLead2Done = 1;
    CReminder silent = test::Event(2024, 5, 1);
    CReminder past = test::Event(2024, 5, 1);
    past.m_strLead2 = "2 days";
    std::vector<ListedReminder> files = {
        File("2024_05_06_001.reminder", clock),     File("2024_05_08_001.reminder", twoDaysAhead),
        File("2024_05_07_001.reminder", sameLeads), File("2024_05_01_001.reminder", dismissed),
        File("2024_05_01_002.reminder", past),
    };
    // Added without File(), which would switch the reminder on. Though long past, it must yield no
    // entry.
    files.push_back({"/r/2024_05_01_003.reminder", silent}); // m_bRemind 0
    std::vector<DueMoment> got = EvaluateDue(files, now);
    struct Want {
        std::string name;
        int kind;
        bool due, late;
        long recheck;
    };
    // Entries follow the order of the files, and within a file the first lead comes before the
    // second. The dismissed file and the one two days ahead are missing altogether, without even a
    // re-check.
    std::vector<Want> want = {
        {"2024_05_06_001.reminder", 1, true, false, 601},
        {"2024_05_06_001.reminder", 2, true, false, 601},
        {"2024_05_07_001.reminder", 1, true, false, 0}, // one row for two equal leads
        {"2024_05_01_002.reminder", 1, true, true, 0},
        {"2024_05_01_002.reminder", 2, true, true, 0},
    };
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].path, "/r/" + want[i].name) << i;
        EXPECT_EQ(got[i].kind, want[i].kind) << i;
        EXPECT_EQ(got[i].due, want[i].due) << i;
        EXPECT_EQ(got[i].late, want[i].late) << i;
        EXPECT_EQ(got[i].recheckSeconds.value_or(0), want[i].recheck) << i;
    }
    // The day before, the "12 hours" file is looked at and waits for its window.
    std::vector<DueMoment> dayBefore = EvaluateDue({files[1]}, Local(2024, 5, 7, 12, 0));
    ASSERT_EQ(dayBefore.size(), 1u);
    EXPECT_FALSE(dayBefore[0].due);
    // From noon on 7 May to 9:00 on 8 May is 21 hours; less the 12 hour lead that leaves 9 hours,
    // plus the one second.
    EXPECT_EQ(dayBefore[0].recheckSeconds.value_or(0), 9 * 3600 + 1);
}

} // namespace
