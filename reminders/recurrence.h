#pragma once

#include "reminders/reminder.h"

#include <ctime>
#include <functional>
#include <string>

namespace mornbell::reminders {

// A local calendar date.
struct CivilDate {
    int year = 0;
    int month = 0;
    int day = 0;
    bool operator==(const CivilDate&) const = default;
};

int DaysInMonth(int month, int year);

// Lead texts and their sizes; -1 for a text the parser does not know.
int ParseLeadDays(const std::string& text);
int ParseLeadHours(const std::string& text);
int ParseLeadMinutes(const std::string& text);
bool IsClockSizedLead(const std::string& text); // contains "hour" or "minute"
// Hours x 3600 or minutes x 60 (negative for a clock text no parser knows);
// 0 for a text that is not clock-sized.
long LeadClockSeconds(const std::string& text);

// Day number of a date (months beyond 1..12 and days beyond the month carry
// over as the C library does).
long DayNumber(int year, int month, int day);
CivilDate DateOfDayNumber(long dayNumber);
CivilDate LocalDateOf(std::time_t t);
// 00:00:00 local time of a date.
std::time_t LocalMidnight(int year, int month, int day);
// The event's moment in local time: midnight for all-day events.
std::time_t EventMoment(const CReminder& record);

// While one lives on a thread, EventMoment and LocalDateOf there remember
// each date's offset from UTC and the last date asked for: mktime reads the
// zone again on every call, so a refresh of ten thousand events would
// otherwise spend most of its time there. Scopes nest; the outermost owns
// the memory. Live one no longer than a refresh, so that a new zone is seen.
class LocalTimeMemo {
public:
    LocalTimeMemo();
    ~LocalTimeMemo();
    LocalTimeMemo(const LocalTimeMemo&) = delete;
    LocalTimeMemo& operator=(const LocalTimeMemo&) = delete;

private:
    bool owner_ = false;
};

// Calendar days from today to the event's date; a daylight-saving change in
// between neither loses nor adds a day.
long DaysLeft(const SystemTime& event, std::time_t now);

// Moves the event one step of its repetition unit.
void RollForward(CReminder& record);

using OccurrenceCallback =
    std::function<void(const std::string& path, int year, int month, int day)>;

// Every later occurrence of a repeating event up to the end of calendarYear + 1.
void ExpandOccurrences(const CReminder& record, const std::string& path, int calendarYear,
                       const OccurrenceCallback& add);

} // namespace mornbell::reminders
