#pragma once

#include "reminders/reminder.h"

#include <ctime>
#include <string>

namespace mornbell::reminders {

// What the event editor collects; the defaults are those of a new event.
struct EventInput {
    int year = 0;
    int month = 0;
    int day = 0;
    bool allDay = true;
    int hour = 0;
    int minute = 0;
    int second = 0;
    std::string title;
    std::string description;
    int type = kOtherType;
    bool repeat = false;
    std::string repeatUnit = kRepeatUnitTable[kRepeatYearly].stored;
    bool hasEndDate = false;
    int endYear = 0;
    int endMonth = 0;
    int endDay = 0;
    bool remind = true;
    std::string lead1 = "1 day";
    std::string lead2 = "5 days";
    bool forward = false;
    bool notInCalendar = false;
};

// Checks of single inputs.
bool IsValidDate(int year, int month, int day);
bool IsRepeatUnit(const std::string& text);
bool IsFirstLead(const std::string& text);  // one of the 18 lead texts
bool IsSecondLead(const std::string& text); // "-----" or a first lead
// Index of an event type by number ("18") or English name (any case); -1
// when neither.
int EventTypeIndex(const std::string& text);

// The record the editor saves for `input`: version 1.6, the anchor day is the
// day of month, the done flags are 0 except for a second lead of "-----",
// the forwarded flags are 0. The end date is midnight of its day; without
// one it holds `now`, as the untouched end-date picker does.
CReminder BuildEventRecord(const EventInput& input, std::time_t now);

} // namespace mornbell::reminders
