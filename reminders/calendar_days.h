#pragma once

#include "reminders/clock.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace mornbell::reminders {

// What a day cell shows of one reminder, read once while the days are built.
struct CalendarReminder {
    std::string path;
    std::string title;
    bool allDay = false;
    int hour = 0;
    int minute = 0;
    int type = 0;
};

struct CalendarTask {
    std::string path;
    std::string title;
    bool done = false;
};

struct CalendarDay {
    // Shared by every day a repeating event falls on.
    std::vector<std::shared_ptr<const CalendarReminder>> reminders;
    std::vector<CalendarTask> tasks;
    size_t EventCount() const { return reminders.size() + tasks.size(); }
};

// Key of a day: year * 10000 + month * 100 + day.
inline int DayKey(int year, int month, int day) {
    return year * 10000 + month * 100 + day;
}

// The day cells of the previous, the current and the next calendar year.
struct CalendarDays {
    int calendarYear = 0;
    std::map<int, CalendarDay> days;

    const CalendarDay* Find(int year, int month, int day) const;
};

// Where the records come from. An empty task folder leaves the tasks out.
struct CalendarSources {
    std::string remindersFolder;
    std::string archiveFolder;
    std::string taskFolder;
};

// Fills the day cells: current reminders of the calendar year or the next
// with every later occurrence, archived ones of the calendar year or the
// previous on their own date, tasks with a due date on the local date it
// falls on. Records marked "not in calendar" are left out; a view of 2 + t
// keeps only reminders of type t (tasks stay).
CalendarDays BuildCalendarDays(const CalendarSources& sources, int calendarYear, int view,
                               const Clock& clock = SystemClock());

} // namespace mornbell::reminders
