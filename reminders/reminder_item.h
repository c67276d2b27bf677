#pragma once

#include "reminders/reminder.h"

#include <ctime>
#include <string>
#include <vector>

namespace mornbell::reminders {

// One row of the reminder page: a due reminder moment or a plain event.
struct ReminderItem {
    std::string path;
    bool allDay = false;
    std::time_t time = 0; // the event's moment in local time
    std::string title;
    int type = kOtherType;
    bool due = false;
    bool late = false; // due rows: LATE rather than CURRENT
    int kind = 0;      // due rows: 1 or 2, the lead that made it due
    bool repeat = false;
    std::string repeatText;
    bool damaged = false; // the file is cut short or broken
    bool operator==(const ReminderItem&) const = default;
};

// The row of a record (a plain row; the checks mark due ones).
ReminderItem MakeReminderItem(const std::string& path, const CReminder& record);

// "every week" or "this is a one-time event", in the current language.
std::string RepeatDescription(const CReminder& record);

// The due rows of the last refresh, for the popup, the balloon and the tray
// menu. Written on the UI thread only.
extern std::vector<ReminderItem> g_dueList;

} // namespace mornbell::reminders
