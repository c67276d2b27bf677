#pragma once

#include "reminders/reminder.h"

#include <cstdlib>
#include <ctime>
#include <string>

namespace mornbell::test {

using namespace mornbell::reminders;

// The rules work in local time; every test of them runs in a zone with both
// daylight-saving changes (2024: 31 March 02:00 -> 03:00, 27 October 03:00
// -> 02:00).
inline bool UseWarsawTime() {
    static const bool done = [] {
        setenv("TZ", "Europe/Warsaw", 1);
        tzset();
        return true;
    }();
    return done;
}

inline std::time_t Local(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    UseWarsawTime();
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

// An event as the editor would store it, reminding with `lead1` only.
inline CReminder Event(int y, int mo, int d, int h = -1, int mi = 0) {
    CReminder r;
    r.m_stEvent.year = static_cast<uint16_t>(y);
    r.m_stEvent.month = static_cast<uint16_t>(mo);
    r.m_stEvent.day = static_cast<uint16_t>(d);
    r.m_nAnchorDay = d;
    if (h < 0) {
        r.m_bAllDay = 1;
    } else {
        r.m_stEvent.hour = static_cast<uint16_t>(h);
        r.m_stEvent.minute = static_cast<uint16_t>(mi);
    }
    r.m_strTitle = "event";
    return r;
}

} // namespace mornbell::test
