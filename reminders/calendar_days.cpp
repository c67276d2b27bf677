/*
 * Gathers reminders, archived reminders and tasks from their folders into one map of day cells,
 * which the calendar then looks up by date. BuildCalendarDays() walks the three folders in turn,
 * drops records that cannot be used or are filtered out, and files the others under DayKey(). A
 * cell comes into being with its first entry, so Find() returns null for a day without any.
 */
#include "reminders/calendar_days.h"

#include "reminders/recurrence.h"
#include "reminders/reminder_files.h"
#include "reminders/task.h"

#include <algorithm>

namespace mornbell::reminders {
namespace {

// Pages that show the same records the same way whatever order the folder
// lists them in.
std::vector<std::string> SortedReminderFiles(const std::string& folder) {
    std::vector<std::string> paths = ListReminderFiles(folder);
    std::sort(paths.begin(), paths.end());
    return paths;
}

// A damaged record's date is made up: it shows on no day.
bool LoadWhole(const std::string& path, CReminder& r, const Clock& clock) {
    ReminderRead how = ReminderRead::Complete;
    return LoadReminder(path, r, clock, &how) && how == ReminderRead::Complete;
}

// Copies the few fields a cell shows, so the whole record can go once its file has been handled.
CalendarReminder EntryOf(const std::string& path, const CReminder& r) {
    CalendarReminder e;
    e.path = path;
    e.title = r.m_strTitle;
    e.allDay = r.m_bAllDay != 0;
    e.hour = r.m_stEvent.hour;
    e.minute = r.m_stEvent.minute;
    e.type = r.m_nType;
    return e;
}

} // namespace

// find() adds no cell, unlike operator[]; the pointer stays good as long as the map keeps that
// cell.
const CalendarDay* CalendarDays::Find(int year, int month, int day) const {
    auto it = days.find(DayKey(year, month, day));
    return it == days.end() ? nullptr : &it->second;
}

CalendarDays BuildCalendarDays(const CalendarSources& sources, int calendarYear, int view,
                               const Clock& clock) {
    CalendarDays out;
    out.calendarYear = calendarYear;
    // Views below 2 give -1, which lets every type pass; view 5 keeps type 3.
    const int onlyType = view >= 2 ? view - 2 : -1;
    auto keep = [onlyType](const CReminder& r) {
        return r.m_bNotInCalendar == 0 && (onlyType < 0 || r.m_nType == onlyType);
    };

    if (!sources.remindersFolder.empty()) {
        for (const std::string& path : SortedReminderFiles(sources.remindersFolder)) {
            CReminder r;
            if (!LoadWhole(path, r, clock) || !keep(r)) {
                continue;
            }
            int y = r.m_stEvent.year;
            if (y != calendarYear && y != calendarYear + 1) {
                continue;
            }
            // One entry serves the record's own date and each occurrence, so a repeating event
            // holds its texts once.
            auto entry = std::make_shared<const CalendarReminder>(EntryOf(path, r));
            out.days[DayKey(y, r.m_stEvent.month, r.m_stEvent.day)].reminders.push_back(entry);
            // The record's own date is filed above; this adds the later ones, which show the same
            // hour and minute.
            ExpandOccurrences(r, path, calendarYear,
                              [&](const std::string&, int oy, int om, int od) {
                                  out.days[DayKey(oy, om, od)].reminders.push_back(entry);
                              });
        }
    }
    if (!sources.archiveFolder.empty()) {
        for (const std::string& path : SortedReminderFiles(sources.archiveFolder)) {
            CReminder r;
            if (!LoadWhole(path, r, clock) || !keep(r)) {
                continue;
            }
            int y = r.m_stEvent.year;
            if (y != calendarYear && y != calendarYear - 1) {
                continue;
            }
            out.days[DayKey(y, r.m_stEvent.month, r.m_stEvent.day)].reminders.push_back(
                std::make_shared<const CalendarReminder>(EntryOf(path, r)));
        }
    }
    if (!sources.taskFolder.empty()) {
        std::vector<std::string> paths = ListTaskFiles(sources.taskFolder);
        std::sort(paths.begin(), paths.end());
        for (const std::string& path : paths) {
            CTask t;
            // Without a due date there is no day to file the task under.
            if (!LoadTask(path, t) || t.m_bHasDueDate == 0) {
                continue;
            }
            // The due time becomes a local date first, so a task due near midnight lands on the
            // day the local clock shows.
            CivilDate due = LocalDateOf(static_cast<std::time_t>(t.m_tDue));
            if (due.year < calendarYear - 1 || due.year > calendarYear + 1) {
                continue;
            }
            out.days[DayKey(due.year, due.month, due.day)].tasks.push_back(
                {path, t.m_strTaskTitle, t.m_bTaskDone != 0});
        }
    }
    return out;
}

} // namespace mornbell::reminders
