#pragma once

#include "common/root_values.h"

// The names of the values the reminders read and write under the settings
// root. Each name is spelled here only.

namespace mornbell::reminders {

// Extra notification of a due reminder.
inline constexpr const char* kReminderSoundValue = "_Setup_Reminder_EXTRA_Sound"; // 1 wave, 2 beep
inline constexpr const char* kReminderSoundPathValue = "_Setup_Reminder_EXTRA_Sound_path";
inline constexpr const char* kReminderSoundRepeatValue = "_Setup_Reminder_EXTRA_Sound_frequency";
inline constexpr const char* kReminderSoundIntervalValue =
    "_Setup_Reminder_EXTRA_Sound_frequency_time"; // seconds
inline constexpr const char* kReminderPopupValue = "_Setup_Reminder_EXTRA_popup";
inline constexpr const char* kReminderNoBalloonValue = "_Setup_Reminder_EXTRA_DONT_SHOW_BALLON";

// The notice of the events of today.
inline constexpr const char* kTodayFlashValue = "_Setup_event_notify_FLASH";
inline constexpr const char* kTodayBalloonValue = "_Setup_event_notify_BALLOON";
inline constexpr const char* kTodayDoNotRepeatValue = "_Setup_event_notify_DO_NOT_REPEAT";
inline constexpr const char* kTodayRepeatTimeValue = "_Setup_event_notify_REPEAT_TIME";

// The reminder page.
inline constexpr const char* kReminderViewTypeValue = "_REMINDER_view_type";
inline constexpr const char* kReminderListColumnsValue = "_LIST_CTRL_REMINDER";

// The calendar window.
inline constexpr const char* kCalendarViewTypeValue = "_CALENDAR_view_type";
inline constexpr const char* kCalendarLeftValue = "_Calendar_size_left";
inline constexpr const char* kCalendarTopValue = "_Calendar_size_top";
inline constexpr const char* kCalendarWidthValue = "_Calendar_size_cx";
inline constexpr const char* kCalendarHeightValue = "_Calendar_size_cy";
inline constexpr const char* kShowTasksInCalendarValue = "SHOW_TASKS_IN_CALENDAR";

} // namespace mornbell::reminders
