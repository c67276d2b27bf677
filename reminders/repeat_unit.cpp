#include "reminders/repeat_unit.h"

#include "reminders/recurrence.h"

#include <algorithm>

namespace mornbell::reminders {
namespace {

// One month on, December to January of the next year.
void NextMonth(RepeatDate& date) {
    if (date.month == 12) {
        date.month = 1;
        ++date.year;
    } else {
        ++date.month;
    }
}

} // namespace

void StepOneDay(RepeatDate& date) {
    // A day beyond the month's end (a damaged record) also goes on to the 1st.
    if (date.day + 1 <= DaysInMonth(date.month, date.year)) {
        ++date.day;
    } else {
        date.day = 1;
        NextMonth(date);
    }
}

void StepOneWeek(RepeatDate& date) {
    const int d = DaysInMonth(date.month, date.year);
    if (date.day + 7 <= d) {
        date.day += 7;
    } else {
        date.day = date.day + 7 - d;
        NextMonth(date);
    }
}

void StepOneMonthOnAnchorDay(RepeatDate& date) {
    NextMonth(date);
    date.day = std::min(date.anchorDay, DaysInMonth(date.month, date.year));
}

void StepOneMonthToItsLastDay(RepeatDate& date) {
    NextMonth(date);
    date.day = DaysInMonth(date.month, date.year);
}

void StepOneYear(RepeatDate& date) {
    // A day that a short month cut back (29 February in a common year) comes
    // back to the anchor day once the month is long enough again, as the
    // monthly steps do.
    const bool atMonthEnd = date.day >= DaysInMonth(date.month, date.year);
    const int wanted = atMonthEnd && date.anchorDay > date.day ? date.anchorDay : date.day;
    ++date.year;
    date.day = std::min(wanted, DaysInMonth(date.month, date.year));
}

const RepeatUnit* FindRepeatUnit(std::string_view text) {
    for (const RepeatUnit& unit : kRepeatUnitTable) {
        if (text == unit.stored) {
            return &unit;
        }
    }
    return nullptr;
}

} // namespace mornbell::reminders
