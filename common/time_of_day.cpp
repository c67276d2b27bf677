/*
 * Builds the display text of a time of day. FormatClock does the layout from plain arguments,
 * while ReadClockForm fetches the user's setting and the AM and PM words. One FormatTimeOfDay
 * overload uses a form the caller holds; the other can take the current local time and reads the
 * form anew on each call.
 */
#include "common/time_of_day.h"

#include "common/language_table.h"
#include "common/settings_key.h"

#include <ctime>

namespace mornbell {

std::string FormatClock(int hour, int minute, int second, bool withSeconds, bool twelveHour,
                        const std::string& amText, const std::string& pmText) {
    std::string seconds;
    if (withSeconds) {
        seconds = (second <= 9 ? ":0" : ":") + std::to_string(second);
    }
    bool pm = hour >= 12;
    int shown = hour;
    if (twelveHour) {
        // Hours 0 and 12 both show as 12, and 15 shows as 3.
        shown = hour % 12 == 0 ? 12 : hour % 12;
    }
    // The hour is not padded but the minute is: 9 and 5 give "9:05".
    std::string text =
        std::to_string(shown) + (minute <= 9 ? ":0" : ":") + std::to_string(minute) + seconds;
    if (twelveHour) {
        text += " " + (pm ? pmText : amText);
    }
    return text;
}

std::string FormatTimeOfDay(int hour, int minute, int second, bool useNow, bool withSeconds) {
    if (useNow) {
        std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        hour = local.tm_hour;
        minute = local.tm_min;
        second = local.tm_sec;
    }
    return FormatTimeOfDay(hour, minute, second, withSeconds, ReadClockForm());
}

ClockForm ReadClockForm() {
    CSettingsKey root;
    ClockForm form;
    // If the root cannot be opened, the value is not read and the 24-hour form applies.
    form.twelveHour =
        root.Open(Hive::CurrentUser, kSettingsRoot) && root.Number("_12HOURS_TIME_FORMAT") != 0;
    form.amText = Lang(1183);
    form.pmText = Lang(1182);
    return form;
}

std::string FormatTimeOfDay(int hour, int minute, int second, bool withSeconds,
                            const ClockForm& form) {
    return FormatClock(hour, minute, second, withSeconds, form.twelveHour, form.amText,
                       form.pmText);
}

} // namespace mornbell
