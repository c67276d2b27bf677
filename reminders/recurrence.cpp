/*
 * Turns event dates into day numbers, moments and later occurrences. Differences between dates are
 * taken on a plain count of days from 1970-01-01, free of any zone; the C library is needed only
 * to go between local dates and moments. While a LocalTimeMemo lives on the thread, EventMoment
 * and LocalDateOf share its thread-local memory and call the library less often. RollForward and
 * ExpandOccurrences both find the repeat unit by its stored text and let its step function advance
 * a copy of the date; the first writes the result back, the second only reports it.
 */
#include "reminders/recurrence.h"

#include "reminders/repeat_unit.h"

#include <optional>
#include <unordered_map>

namespace mornbell::reminders {
namespace {

// The whole text must match: "2 days" gives 2 in the table of days, "2 day" gives -1.
int Lookup(const std::string& text, std::initializer_list<std::pair<const char*, int>> table) {
    for (const auto& [t, v] : table) {
        if (text == t) {
            return v;
        }
    }
    return -1;
}

bool IsLeap(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// C++ division rounds toward zero, so a remainder with opposite signs needs one less: -1 / 12 is
// 0, but FloorDiv(-1, 12) is -1.
long FloorDiv(long a, long b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}

} // namespace

// A month outside 1..12 falls into the default and gets 30, so EventMoment tests the month before
// it relies on this.
int DaysInMonth(int month, int year) {
    switch (month) {
    case 1:
    case 3:
    case 5:
    case 7:
    case 8:
    case 10:
    case 12:
        return 31;
    case 2:
        return IsLeap(year) ? 29 : 28;
    default:
        return 30;
    }
}

int ParseLeadDays(const std::string& text) {
    return Lookup(text, {{"1 day", 1},
                         {"2 days", 2},
                         {"3 days", 3},
                         {"4 days", 4},
                         {"5 days", 5},
                         {"6 days", 6},
                         {"7 days", 7},
                         {"8 days", 8},
                         {"9 days", 9},
                         {"10 days", 10}});
}

int ParseLeadHours(const std::string& text) {
    return Lookup(
        text, {{"1 hour", 1}, {"2 hours", 2}, {"3 hours", 3}, {"6 hours", 6}, {"12 hours", 12}});
}

int ParseLeadMinutes(const std::string& text) {
    return Lookup(text, {{"5 minutes", 5}, {"15 minutes", 15}, {"30 minutes", 30}});
}

bool IsClockSizedLead(const std::string& text) {
    return text.find("hour") != std::string::npos || text.find("minute") != std::string::npos;
}

long LeadClockSeconds(const std::string& text) {
    // A clock-looking text that the parser does not know keeps its -1, so
    // the moment is LATE once the event time has passed.
    if (text.find("hour") != std::string::npos) {
        // "2 hours" gives 7200, while "4 hours" is not in the table and gives -1 * 3600 = -3600.
        return ParseLeadHours(text) * 3600L;
    }
    if (text.find("minute") != std::string::npos) {
        return ParseLeadMinutes(text) * 60L;
    }
    return 0;
}

long DayNumber(int year, int month, int day) {
    // Carry the month into the year first, then count from 1 March so that
    // the leap day is the last day of the counting year.
    long y = year + FloorDiv(month - 1, 12);
    // Month 14 of 2023 becomes month 2 of 2024, and month 0 becomes month 12 of the year before.
    long m = month - 1 - 12 * FloorDiv(month - 1, 12) + 1;
    y -= m <= 2;
    long era = FloorDiv(y, 400);
    long yoe = y - era * 400;
    long mp = (m + 9) % 12;
    // Days before the month in a year that starts on 1 March: mp is 0 for March, 1 for April (155
    // / 5 = 31) and 2 for May (308 / 5 = 61).
    long doy = (153 * mp + 2) / 5;
    long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // The shift makes 1970-01-01 day 0: era 4 and doe 135080 give 584388 + 135080 - 719468 = 0.
    // The day is simply added, which is how days beyond the month carry over.
    return era * 146097 + doe - 719468 + (day - 1);
}

// Inverse of DayNumber, through the same 400-year eras and years starting in March; the year goes
// up again at the end for January and February.
CivilDate DateOfDayNumber(long z) {
    z += 719468;
    long era = FloorDiv(z, 146097);
    long doe = z - era * 146097;
    // Takes out the leap days before dividing by 365. On the last day of an era, doe = 146096,
    // this is (146096 - 100 + 4 - 1) / 365 = 399; without the last term it would be 400, a year
    // outside the era.
    long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    long y = yoe + era * 400;
    long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    long mp = (5 * doy + 2) / 153;
    long d = doy - (153 * mp + 2) / 5 + 1;
    long m = mp < 10 ? mp + 3 : mp - 9;
    return {static_cast<int>(y + (m <= 2)), static_cast<int>(m), static_cast<int>(d)};
}

namespace {

struct LocalTimeMemory {
    // Per day number: the offset from UTC all day long, or none when the
    // offset changes within the day (mktime then decides).
    std::unordered_map<long, std::optional<long>> dayOffsets;
    // A flag of its own, because 0 in dateOf is also a valid moment.
    bool haveDate = false;
    std::time_t dateOf = 0;
    CivilDate date;
};

// Null while no LocalTimeMemo lives on this thread; results are then computed anew on each call.
// Being per thread, it needs no lock.
thread_local LocalTimeMemory* t_memory = nullptr;

// mktime rewrites fields that name no real local time, such as a midnight skipped by a clock
// change, so a difference shows that the time does not exist.
bool SameFields(const std::tm& asked, const std::tm& got) {
    return asked.tm_year == got.tm_year && asked.tm_mon == got.tm_mon &&
           asked.tm_mday == got.tm_mday && asked.tm_hour == got.tm_hour &&
           asked.tm_min == got.tm_min && asked.tm_sec == got.tm_sec;
}

// The UTC offset of a date when it is the same at its first and its last
// second, both of which exist.
std::optional<long> DayOffset(int year, int month, int day, long dayNumber) {
    std::optional<long> offsets[2];
    const int clock[2][3] = {{0, 0, 0}, {23, 59, 59}};
    for (int i = 0; i < 2; ++i) {
        std::tm asked{};
        asked.tm_year = year - 1900;
        asked.tm_mon = month - 1;
        asked.tm_mday = day;
        asked.tm_hour = clock[i][0];
        asked.tm_min = clock[i][1];
        asked.tm_sec = clock[i][2];
        asked.tm_isdst = -1;
        std::tm got = asked;
        std::time_t t = std::mktime(&got);
        // -1 is also the valid moment one second before 1970 UTC. Treating it as a failure costs
        // only speed, since EventMoment then asks mktime itself.
        if (t == static_cast<std::time_t>(-1) || !SameFields(asked, got)) {
            return std::nullopt;
        }
        // The clock reading is counted as if it were UTC, so the offset is positive east of
        // Greenwich: at UTC+1, midnight of day 1 is 86400 - 82800 = 3600.
        long local = dayNumber * 86400L + clock[i][0] * 3600L + clock[i][1] * 60L + clock[i][2];
        offsets[i] = local - static_cast<long>(t);
    }
    if (offsets[0] != offsets[1]) {
        return std::nullopt;
    }
    return offsets[0];
}

} // namespace

// A nested scope finds the memory in place and leaves owner_ false, so its end does not free what
// the outer one still uses. Scopes must end on the thread they began on, in reverse order.
LocalTimeMemo::LocalTimeMemo() {
    if (t_memory == nullptr) {
        t_memory = new LocalTimeMemory;
        owner_ = true;
    }
}

LocalTimeMemo::~LocalTimeMemo() {
    if (owner_) {
        delete t_memory;
        t_memory = nullptr;
    }
}

CivilDate LocalDateOf(std::time_t t) {
    if (t_memory != nullptr && t_memory->haveDate && t_memory->dateOf == t) {
        return t_memory->date;
    }
    std::tm tm{};
    localtime_r(&t, &tm);
    CivilDate date{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday};
    if (t_memory != nullptr) {
        t_memory->haveDate = true;
        t_memory->dateOf = t;
        t_memory->date = date;
    }
    return date;
}

std::time_t LocalMidnight(int year, int month, int day) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

std::time_t EventMoment(const CReminder& r) {
    const SystemTime& e = r.m_stEvent;
    // Hour 24 or 31 April goes to mktime below. For an all-day event the clock fields are not
    // used, so they are not tested either.
    const bool allDay = r.m_bAllDay != 0;
    // Fields out of range are carried over by mktime, as before.
    if (t_memory != nullptr && e.month >= 1 && e.month <= 12 && e.day >= 1 &&
        e.day <= DaysInMonth(e.month, e.year) &&
        (allDay || (e.hour < 24 && e.minute < 60 && e.second < 60))) {
        const long dayNumber = DayNumber(e.year, e.month, e.day);
        auto it = t_memory->dayOffsets.find(dayNumber);
        if (it == t_memory->dayOffsets.end()) {
            it = t_memory->dayOffsets
                     .emplace(dayNumber, DayOffset(e.year, e.month, e.day, dayNumber))
                     .first;
        }
        // An empty entry is remembered too, so a day with a clock change is probed once and its
        // events go on to mktime.
        if (it->second) {
            long seconds = allDay ? 0L : e.hour * 3600L + e.minute * 60L + e.second;
            return static_cast<std::time_t>(dayNumber * 86400L + seconds - *it->second);
        }
    }
    std::tm tm{};
    tm.tm_year = r.m_stEvent.year - 1900;
    tm.tm_mon = r.m_stEvent.month - 1;
    tm.tm_mday = r.m_stEvent.day;
    if (r.m_bAllDay == 0) {
        tm.tm_hour = r.m_stEvent.hour;
        tm.tm_min = r.m_stEvent.minute;
        tm.tm_sec = r.m_stEvent.second;
    }
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

// The time of day plays no part: at 23:50, an event at 00:10 tomorrow is 1 day away. Past events
// give negative numbers.
long DaysLeft(const SystemTime& event, std::time_t now) {
    CivilDate today = LocalDateOf(now);
    return DayNumber(event.year, event.month, event.day) -
           DayNumber(today.year, today.month, today.day);
}

// Makes a single step, so the new date may still be in the past. An unknown unit leaves the record
// as it was; the time of day and the lead flags are not touched.
void RollForward(CReminder& r) {
    const RepeatUnit* unit = FindRepeatUnit(r.m_strRepeatUnit);
    if (unit == nullptr) {
        return;
    }
    RepeatDate date{r.m_stEvent.year, r.m_stEvent.month, r.m_stEvent.day, r.m_nAnchorDay};
    unit->step(date);
    // The step above has already used the old unit and anchor; the new pair counts from the next
    // roll on.
    if (unit == &kRepeatUnitTable[kRepeatMonthlyOnLastDay]) {
        // Rolled once, the series is kept as a monthly one on the last day.
        r.m_strRepeatUnit = kRepeatUnitTable[kRepeatMonthlyOnDay].stored;
        r.m_nAnchorDay = kLastDayAnchor;
    }
    r.m_stEvent.year = static_cast<uint16_t>(date.year);
    r.m_stEvent.month = static_cast<uint16_t>(date.month);
    r.m_stEvent.day = static_cast<uint16_t>(date.day);
}

// The step comes before the first report, so the event's own date is not passed to `add`. The
// record itself does not move.
void ExpandOccurrences(const CReminder& r, const std::string& path, int calendarYear,
                       const OccurrenceCallback& add) {
    if (r.m_bRepeat == 0) {
        return;
    }
    const RepeatUnit* unit = FindRepeatUnit(r.m_strRepeatUnit);
    // A month outside 1..12 (a damaged record) never reaches December, so the
    // steps below would not end.
    if (unit == nullptr || r.m_stEvent.month < 1 || r.m_stEvent.month > 12) {
        return;
    }
    RepeatDate date{r.m_stEvent.year, r.m_stEvent.month, r.m_stEvent.day, r.m_nAnchorDay};
    for (;;) {
        unit->step(date);
        if (date.year > calendarYear + 1) {
            return;
        }
        // Compared with the midnight of the occurrence, so one on the end day still counts: an end
        // at 15:00 on 10 June keeps 10 June, even for an event at 20:00, and drops 11 June.
        if (r.m_bHasEndDate != 0 && static_cast<std::time_t>(r.m_tEndDate) <
                                        LocalMidnight(date.year, date.month, date.day)) {
            // Occurrences only move later, so none after this is reported either.
            return;
        }
        add(path, date.year, date.month, date.day);
    }
}

} // namespace mornbell::reminders
