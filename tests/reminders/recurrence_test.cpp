/*
 * Checks the date arithmetic of repeating reminders against fixed tables. RollForward moves a
 * record one step in place, and ExpandOccurrences lists the later dates for the calendar; for
 * yearly events both must give the same series. The anchor day ties the steps together, since it
 * remembers the wanted day while the stored date is cut to a shorter month. The remaining tests
 * cover lead texts, day counts across clock changes and the conversion of events to moments in
 * several time zones.
 */
#include "reminders/recurrence.h"
#include "tests/reminders/reminder_test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

using namespace mornbell;
using namespace mornbell::reminders;
using test::Local;

namespace {

// Leap years follow the Gregorian rule: 2000 is one as a multiple of 400, 1900 is not. Months
// outside 1 to 12 give 30 instead of failing, so a caller with a damaged month still gets a usable
// length.
TEST(Recurrence, DaysInMonth) {
    struct Case {
        int month, year, days;
    } cases[] = {{2, 2000, 29}, {2, 1900, 28}, {2, 2012, 29},  {2, 2003, 28},
                 {4, 2003, 30}, {1, 2003, 31}, {12, 2003, 31}, {7, 2003, 31},
                 {8, 2003, 31}, {9, 2003, 30}, {13, 2003, 30}, {0, 2003, 30}};
    for (const Case& c : cases) {
        EXPECT_EQ(DaysInMonth(c.month, c.year), c.days) << c.month << "/" << c.year;
    }
}

// Each parser knows only its own unit and answers -1 to anything else, including numbers outside
// its set such as "11 days" or "4 hours". LeadClockSeconds gives 0 for a lead in days and can be
// negative: "4 hours" gives -3600, although IsClockSizedLead accepts that text.
TEST(Recurrence, LeadParsers) {
    EXPECT_EQ(ParseLeadDays("1 day"), 1);
    EXPECT_EQ(ParseLeadDays("10 days"), 10);
    EXPECT_EQ(ParseLeadDays("11 days"), -1);
    EXPECT_EQ(ParseLeadDays("1 hour"), -1);
    EXPECT_EQ(ParseLeadHours("12 hours"), 12);
    EXPECT_EQ(ParseLeadHours("4 hours"), -1);
    EXPECT_EQ(ParseLeadMinutes("15 minutes"), 15);
    EXPECT_EQ(ParseLeadMinutes("-----"), -1);
    EXPECT_EQ(LeadClockSeconds("2 hours"), 7200);
    EXPECT_EQ(LeadClockSeconds("30 minutes"), 1800);
    EXPECT_EQ(LeadClockSeconds("4 hours"), -3600);
    EXPECT_EQ(LeadClockSeconds("1 day"), 0);
    EXPECT_TRUE(IsClockSizedLead("4 hours"));
    EXPECT_FALSE(IsClockSizedLead("2 days"));
}

// One row holds the stored unit, anchor and date, then the same three as they must be after one
// step.
struct Step {
    const char* unit;
    int anchor;
    int y, m, d;
    int ny, nm, nd;
    const char* newUnit;
    int newAnchor;
};

// The anchor survives a shortened month: 31 January 2003 goes to 28 February, and from there with
// anchor 31 to 31 March. "last day of month" turns into "month at selected day" with anchor 99,
// which is past the end of any month. An unknown unit leaves the record as it was.
TEST(Recurrence, RollForwardTakesOneStep) {
    const Step steps[] = {
        {"day", 5, 2003, 12, 31, 2004, 1, 1, "day", 5},
        {"day", 5, 2003, 2, 28, 2003, 3, 1, "day", 5},
        {"day", 5, 2004, 2, 28, 2004, 2, 29, "day", 5},
        {"week", 28, 2003, 12, 28, 2004, 1, 4, "week", 28},
        {"week", 1, 2003, 2, 21, 2003, 2, 28, "week", 1},
        {"week", 1, 2003, 2, 22, 2003, 3, 1, "week", 1},
        {"year", 29, 2004, 2, 29, 2005, 2, 28, "year", 29},
        {"month at selected day", 31, 2003, 1, 31, 2003, 2, 28, "month at selected day", 31},
        {"month at selected day", 31, 2004, 1, 31, 2004, 2, 29, "month at selected day", 31},
        {"month at selected day", 31, 2003, 2, 28, 2003, 3, 31, "month at selected day", 31},
        {"month at selected day", 15, 2003, 12, 15, 2004, 1, 15, "month at selected day", 15},
        {"last day of month", 30, 2003, 4, 30, 2003, 5, 31, "month at selected day", 99},
        {"last day of month", 30, 2003, 1, 31, 2003, 2, 28, "month at selected day", 99},
        {"fortnight", 5, 2003, 1, 5, 2003, 1, 5, "fortnight", 5},
    };
    for (const Step& s : steps) {
        CReminder r = test::Event(s.y, s.m, s.d, 14, 30);
        // Seconds are set as well, so the check for 143009 proves that a step changes the date and
        // leaves the whole time of day, 14:30:09, alone.
        r.m_stEvent.second = 9;
        r.m_nAnchorDay = s.anchor;
        r.m_strRepeatUnit = s.unit;
        RollForward(r);
        // Packing the date into one number, such as 20040229, lets a single failure show year,
        // month and day together.
        EXPECT_EQ(r.m_stEvent.year * 10000 + r.m_stEvent.month * 100 + r.m_stEvent.day,
                  s.ny * 10000 + s.nm * 100 + s.nd)
            << s.unit << " " << s.y << "-" << s.m << "-" << s.d;
        EXPECT_EQ(r.m_strRepeatUnit, s.newUnit);
        EXPECT_EQ(r.m_nAnchorDay, s.newAnchor);
        EXPECT_EQ(r.m_stEvent.hour * 10000 + r.m_stEvent.minute * 100 + r.m_stEvent.second, 143009);
    }
}

// Works on a copy with repeat switched on, so a record that must not repeat has to go to
// ExpandOccurrences directly. The expected lists show the range: dates after the stored one, up to
// the end of the year following calendarYear.
std::vector<int> Occurrences(CReminder r, int calendarYear) {
    r.m_bRepeat = 1;
    std::vector<int> out;
    ExpandOccurrences(r, "p", calendarYear, [&](const std::string& path, int y, int m, int d) {
        EXPECT_EQ(path, "p");
        out.push_back(y * 10000 + m * 100 + d);
    });
    return out;
}

// The dates one sweep step after another gives.
std::vector<int> SweepSteps(CReminder r, int count) {
    std::vector<int> out;
    for (int i = 0; i < count; ++i) {
        // Each step starts from the result of the one before, so a lost anchor would show in the
        // later dates even if the first step were right.
        RollForward(r);
        out.push_back(r.m_stEvent.year * 10000 + r.m_stEvent.month * 100 + r.m_stEvent.day);
    }
    return out;
}

TEST(Recurrence, YearlyOnALeapDayIs28FebruaryInCommonYearsAnd29InLeapYears) {
    struct Case {
        int y, m, d, anchor;
        std::vector<int> next; // the following occurrences
    } cases[] = {
        {2004, 2, 29, 29, {20050228, 20060228, 20070228, 20080229, 20090228}},
        {2099, 2, 28, 29, {21000228, 21010228, 21020228, 21030228, 21040229}}, // 2100: common
        {1999, 2, 28, 29, {20000229, 20010228}},           // stored by a step from a leap day
        {2005, 2, 29, 29, {20060228, 20070228, 20080229}}, // left by earlier versions
        {2003, 2, 28, 28, {20040228, 20050228}},
        {2003, 3, 31, 31, {20040331, 20050331}},
        {2003, 12, 31, 31, {20041231}},
        {2004, 2, 15, 15, {20050215}},
        {2004, 2, 29, 0, {20050228, 20060228, 20070228, 20080228}}, // no anchor to go back to
    };
    // Every row goes through both ways of finding the dates, the repeated step and the calendar
    // expansion, so the two cannot drift apart.
    for (const Case& c : cases) {
        CReminder r = test::Event(c.y, c.m, c.d);
        r.m_nAnchorDay = c.anchor;
        r.m_strRepeatUnit = "year";
        const int count = static_cast<int>(c.next.size());
        const std::string name = std::to_string(c.y * 10000 + c.m * 100 + c.d);
        EXPECT_EQ(SweepSteps(r, count), c.next) << name;
        // The expansion runs one year past the year it is given. A row ending with 20090228
        // therefore asks for 2008.
        std::vector<int> shown = Occurrences(r, c.next.back() / 10000 - 1);
        EXPECT_EQ(shown, c.next) << name;
        // The anchor must outlast the step into a common year, or 29 February would never return
        // in the next leap year.
        RollForward(r);
        EXPECT_EQ(r.m_nAnchorDay, c.anchor) << name;
    }
}

TEST(Recurrence, MonthlyOnThe31stGoesBackToTheAnchor) {
    // No anchor is set here, so the test relies on test::Event storing the day as the anchor.
    // Without it the second step would stay on the 28th instead of reaching 31 March; April then
    // cuts it to the 30th.
    CReminder r = test::Event(2003, 1, 31);
    r.m_strRepeatUnit = "month at selected day";
    std::vector<int> days;
    for (int i = 0; i < 3; ++i) {
        RollForward(r);
        days.push_back(r.m_stEvent.month * 100 + r.m_stEvent.day);
    }
    EXPECT_EQ(days, (std::vector<int>{228, 331, 430}));
}

TEST(Recurrence, OccurrencesOfTheCalendar) {
    CReminder daily = test::Event(2003, 12, 31);
    daily.m_strRepeatUnit = "day";
    // The stored date, 31 December 2003, is not among the occurrences, so the first one is 1
    // January 2004.
    std::vector<int> d = Occurrences(daily, 2003);
    ASSERT_EQ(d.size(), 366u); // all of 2004, a leap year
    EXPECT_EQ(d.front(), 20040101);
    EXPECT_EQ(d.back(), 20041231);

    CReminder monthly = test::Event(2003, 1, 30);
    monthly.m_strRepeatUnit = "month at selected day";
    std::vector<int> m = Occurrences(monthly, 2003);
    EXPECT_EQ(m[0], 20030228);
    EXPECT_EQ(m[1], 20030330);
    EXPECT_EQ(m.back(), 20041230);

    CReminder last = test::Event(2003, 1, 31);
    last.m_strRepeatUnit = "last day of month";
    std::vector<int> l = Occurrences(last, 2003);
    EXPECT_EQ(l[0], 20030228);
    EXPECT_EQ(l[1], 20030331);
    EXPECT_EQ(l[2], 20030430);

    CReminder yearly = test::Event(2004, 2, 29);
    yearly.m_strRepeatUnit = "year";
    EXPECT_EQ(Occurrences(yearly, 2007),
              (std::vector<int>{20050228, 20060228, 20070228, 20080229}));

    CReminder weekly = test::Event(2003, 12, 28);
    weekly.m_strRepeatUnit = "week";
    EXPECT_EQ(Occurrences(weekly, 2003)[0], 20040104);

    CReminder odd = test::Event(2003, 1, 5);
    odd.m_strRepeatUnit = "fortnight";
    // A unit without a step never moves the date on, so the expansion has to stop at once with
    // nothing.
    EXPECT_TRUE(Occurrences(odd, 2003).empty());

    // A damaged month never reaches December: no occurrences, no endless loop.
    CReminder damaged = test::Event(2003, 13, 5);
    damaged.m_strRepeatUnit = "month at selected day";
    EXPECT_TRUE(Occurrences(damaged, 2003).empty());

    CReminder once = test::Event(2003, 1, 5);
    once.m_strRepeatUnit = "day";
    once.m_bRepeat = 0;
    int calls = 0;
    // Called without the helper, which would switch repeat on again.
    ExpandOccurrences(once, "p", 2003, [&](auto&&...) { ++calls; });
    EXPECT_EQ(calls, 0);
}

TEST(Recurrence, OccurrencesStopAfterTheEndDateIncludingIt) {
    CReminder weekly = test::Event(2024, 3, 3);
    weekly.m_strRepeatUnit = "week";
    weekly.m_bHasEndDate = 1;
    // The end date's own midnight, across the spring change.
    weekly.m_tEndDate = static_cast<uint32_t>(Local(2024, 3, 31));
    EXPECT_EQ(Occurrences(weekly, 2024),
              (std::vector<int>{20240310, 20240317, 20240324, 20240331}));
    // One second before midnight of the 31st. That day is now past the end, and the last weekly
    // date is the 24th.
    weekly.m_tEndDate = static_cast<uint32_t>(Local(2024, 3, 30, 23, 59, 59));
    EXPECT_EQ(Occurrences(weekly, 2024).back(), 20240324);
}

// The count goes by calendar dates, not by elapsed hours. From noon on 30 March to the start of 1
// April only 35 hours pass because of the lost hour, yet the answer is 2. Two minutes around
// midnight can likewise make a full day.
TEST(Recurrence, DaysLeftCountsCalendarDaysAcrossDaylightSavingChanges) {
    struct Case {
        int y, m, d;     // event date
        std::time_t now; // local now
        long days;
    } cases[] = {
        // Spring: the night of 30/31 March has 23 hours.
        {2024, 4, 1, Local(2024, 3, 30, 12, 0), 2},
        {2024, 3, 31, Local(2024, 3, 30, 23, 59), 1},
        {2024, 3, 30, Local(2024, 4, 1, 0, 30), -2},
        {2024, 3, 31, Local(2024, 3, 31, 3, 30), 0},
        // Autumn: the night of 26/27 October has 25 hours.
        {2024, 10, 28, Local(2024, 10, 26, 0, 0), 2},
        {2024, 10, 26, Local(2024, 10, 28, 23, 59), -2},
        {2024, 10, 27, Local(2024, 10, 27, 23, 59), 0},
        // Across a year and a leap day.
        {2025, 1, 1, Local(2024, 2, 28, 8, 0), 308},
        {2003, 1, 5, Local(2003, 1, 6, 0, 0), -1},
    };
    for (const Case& c : cases) {
        // The third member stays 0 for all rows, so the count has to come from year, month and day
        // alone.
        SystemTime event{static_cast<uint16_t>(c.y), static_cast<uint16_t>(c.m), 0,
                         static_cast<uint16_t>(c.d)};
        EXPECT_EQ(DaysLeft(event, c.now), c.days) << c.y << "-" << c.m << "-" << c.d;
    }
}

// The range covers about 2190 years on either side of 1970, and the step of 997 days lands on
// varying months and days.
TEST(Recurrence, DayNumbersRoundTrip) {
    for (long n = -800000; n < 800000; n += 997) {
        CivilDate c = DateOfDayNumber(n);
        EXPECT_EQ(DayNumber(c.year, c.month, c.day), n);
    }
    EXPECT_EQ(DayNumber(1970, 1, 1), 0);
    // Month 13 and day 0 carry over into the neighbouring year or month, so day 0 of March 2004 is
    // 29 February.
    EXPECT_EQ(DayNumber(2004, 13, 1), DayNumber(2005, 1, 1));
    EXPECT_EQ(DayNumber(2004, 3, 0), DayNumber(2004, 2, 29));
}

// The memo's arithmetic must give what mktime gives, in zones with
// transitions at 02:00, at midnight and by half an hour, all-day events
// included; one memo serves a zone's whole table.
TEST(Recurrence, EventMomentWithTheMemoEqualsMktime) {
    const char* old = std::getenv("TZ");
    // Copied, because the text getenv points to may be overwritten by the setenv calls below.
    // Afterwards the pointer only tells whether the variable existed.
    const std::string saved = old != nullptr ? old : "";
    const char* zones[] = {"Europe/Berlin", "America/Sao_Paulo", "Australia/Lord_Howe",
                           "America/New_York", "UTC"};
    // Each start is followed by five more days, which takes in a clock change in one of the zones:
    // 30 October 2018 reaches the midnight change of 4 November in Sao Paulo, and 5 April 2024 the
    // half-hour change of the 7th on Lord Howe.
    const CivilDate from[] = {{2018, 10, 30}, {2018, 11, 1}, {2019, 2, 14}, {2024, 3, 29},
                              {2024, 10, 25}, {2024, 4, 5},  {2024, 11, 2}, {2024, 3, 9}};
    for (const char* zone : zones) {
        setenv("TZ", zone, 1);
        // The C library has to take up the new TZ before any local time is computed for this zone.
        tzset();
        std::vector<CReminder> records;
        for (const CivilDate& start : from) {
            for (int offset = 0; offset < 6; ++offset) {
                // Going through the day number carries over the end of the month: 30 October plus
                // 5 is 4 November.
                CivilDate date =
                    DateOfDayNumber(DayNumber(start.year, start.month, start.day) + offset);
                for (int allDay = 0; allDay < 2; ++allDay) {
                    // An all-day record needs one pass, at minute 0, while a timed one is built
                    // for every quarter of an hour, 96 in a day. That is fine enough to meet the
                    // times that a half-hour change skips or repeats.
                    for (int minute = 0; minute < 24 * 60; minute += allDay ? 24 * 60 : 15) {
                        CReminder r;
                        r.m_bAllDay = allDay;
                        r.m_stEvent.year = static_cast<uint16_t>(date.year);
                        r.m_stEvent.month = static_cast<uint16_t>(date.month);
                        r.m_stEvent.day = static_cast<uint16_t>(date.day);
                        r.m_stEvent.hour = static_cast<uint16_t>(minute / 60);
                        r.m_stEvent.minute = static_cast<uint16_t>(minute % 60);
                        r.m_stEvent.second = 30;
                        records.push_back(r);
                    }
                }
            }
        }
        // The reference values must be computed before the memo exists, or both passes would use
        // it.
        std::vector<std::time_t> plain;
        for (const CReminder& r : records) {
            plain.push_back(EventMoment(r));
        }
        // The memo is not handed to EventMoment; it takes effect by being alive. Its scope ends
        // with the zone, so nothing remembered for one zone reaches the next.
        LocalTimeMemo memo;
        for (size_t i = 0; i < records.size(); ++i) {
            const SystemTime& e = records[i].m_stEvent;
            EXPECT_EQ(EventMoment(records[i]), plain[i])
                << zone << " " << e.year << "-" << e.month << "-" << e.day << " " << e.hour << ":"
                << e.minute << (records[i].m_bAllDay ? " all day" : "");
        }
    }
    // An unset TZ and an empty one mean different things to the C library, so a variable that was
    // missing is removed again.
    if (old != nullptr) {
        setenv("TZ", saved.c_str(), 1);
    } else {
        unsetenv("TZ");
    }
    tzset();
}

} // namespace
