#pragma once

#include <string>

namespace mornbell {

// The display text of a time of day. The 12-hour form shows the midnight hour
// as 12 with the AM word, 1 to 11 with the AM word, the noon hour as 12 with
// the PM word and 13 to 23 minus 12 with the PM word.
std::string FormatClock(int hour, int minute, int second, bool withSeconds, bool twelveHour,
                        const std::string& amText, const std::string& pmText);

// The user's clock form (_12HOURS_TIME_FORMAT) and the language file's AM
// and PM words, read once for a run of texts (a list of many rows).
struct ClockForm {
    bool twelveHour = false;
    std::string amText;
    std::string pmText;
    bool operator==(const ClockForm&) const = default;
};
ClockForm ReadClockForm();
std::string FormatTimeOfDay(int hour, int minute, int second, bool withSeconds,
                            const ClockForm& form);

// The same with the user's clock form (_12HOURS_TIME_FORMAT) and the language
// file's AM and PM words; with useNow the current local time is shown.
std::string FormatTimeOfDay(int hour, int minute, int second, bool useNow, bool withSeconds);

} // namespace mornbell
