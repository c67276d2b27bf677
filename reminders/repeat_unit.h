#pragma once

#include <string_view>

namespace mornbell::reminders {

// A date as a repetition step moves it, with the day of month that monthly
// steps return to (m_nAnchorDay of the record).
struct RepeatDate {
    int year = 0;
    int month = 0;
    int day = 0;
    int anchorDay = 0;
};

// One step of each unit. A monthly or yearly step never makes a day the
// month does not have: the day is the anchor day, or the day itself for a
// yearly step, cut to the length of the new month.
void StepOneDay(RepeatDate& date);
void StepOneWeek(RepeatDate& date);
void StepOneMonthOnAnchorDay(RepeatDate& date);
void StepOneMonthToItsLastDay(RepeatDate& date);
void StepOneYear(RepeatDate& date);

// What each repetition unit is: the text a record stores, the language line
// that names it in the editor and the event list, and its step to the next
// date. Both the sweep and the calendar take their steps from here.
struct RepeatUnit {
    const char* stored;
    int line;
    void (*step)(RepeatDate& date);
};

enum RepeatUnitIndex {
    kRepeatDaily,
    kRepeatWeekly,
    kRepeatMonthlyOnDay,
    kRepeatMonthlyOnLastDay,
    kRepeatYearly,
    kRepeatUnitCount,
};

// In the editor's list order.
inline constexpr RepeatUnit kRepeatUnitTable[kRepeatUnitCount] = {
    {"day", 76, &StepOneDay},
    {"week", 77, &StepOneWeek},
    {"month at selected day", 78, &StepOneMonthOnAnchorDay},
    {"last day of month", 79, &StepOneMonthToItsLastDay},
    {"year", 80, &StepOneYear},
};

// The anchor day that stands for "the last day of every month": a "last day
// of month" series is stored as "month at selected day" with this anchor once
// it has been rolled forward.
inline constexpr int kLastDayAnchor = 99;

// The unit a record stores as `text`; nullptr for any other text.
const RepeatUnit* FindRepeatUnit(std::string_view text);

} // namespace mornbell::reminders
