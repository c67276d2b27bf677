/*
 * Checks the single values of an event's input and assembles them into a record. The checks stand
 * apart from BuildEventRecord, which copies its input unchecked, so a caller has to run them
 * first.
 */
#include "reminders/event_input.h"

#include "reminders/recurrence.h"

#include <strings.h>

namespace mornbell::reminders {

bool IsValidDate(int year, int month, int day) {
    // The month is tested first, so DaysInMonth is asked about months 1 to 12 only.
    return month >= 1 && month <= 12 && day >= 1 && day <= DaysInMonth(month, year);
}

bool IsRepeatUnit(const std::string& text) {
    return FindRepeatUnit(text) != nullptr;
}

bool IsFirstLead(const std::string& text) {
    for (const char* lead : kLeadTexts) {
        if (text == lead) {
            return true;
        }
    }
    return false;
}

bool IsSecondLead(const std::string& text) {
    return text == kNoLeadText || IsFirstLead(text);
}

int EventTypeIndex(const std::string& text) {
    // Two digits at most keep std::stoi from overflowing. "07" gives 7; a number not below
    // kEventTypeCount gives -1 and is not tried as a name.
    if (!text.empty() && text.size() <= 2 &&
        text.find_first_not_of("0123456789") == std::string::npos) {
        int n = std::stoi(text);
        return n < kEventTypeCount ? n : -1;
    }
    for (int i = 0; i < kEventTypeCount; ++i) {
        if (strcasecmp(text.c_str(), kEventTypeNames[i]) == 0) {
            return i;
        }
    }
    return -1;
}

CReminder BuildEventRecord(const EventInput& in, std::time_t now) {
    CReminder r;
    r.m_fVersion = kReminderVersion;
    r.m_bNotInCalendar = in.notInCalendar ? 1 : 0;
    r.m_strDescription = in.description;
    r.m_strTitle = in.title;
    r.m_stEvent.year = static_cast<uint16_t>(in.year);
    r.m_stEvent.month = static_cast<uint16_t>(in.month);
    r.m_stEvent.day = static_cast<uint16_t>(in.day);
    // Sunday = 0; 1 January 1970 was a Thursday.
    long dayNumber = DayNumber(in.year, in.month, in.day);
    // The remainder of a negative day number can be as low as -6; adding 11, which is 4 plus a
    // week, keeps the sum positive. Day 0 gives 4, Thursday, and day -1 gives 3, Wednesday.
    r.m_stEvent.dayOfWeek = static_cast<uint16_t>(((dayNumber % 7) + 11) % 7);
    r.m_bHasEndDate = in.hasEndDate ? 1 : 0;
    r.m_tEndDate = static_cast<uint32_t>(
        in.hasEndDate ? LocalMidnight(in.endYear, in.endMonth, in.endDay) : now);
    r.m_bForward = in.forward ? 1 : 0;
    r.m_bLead1Forwarded = r.m_bLead2Forwarded = 0;
    r.m_nType = in.type;
    if (in.allDay) {
        r.m_bAllDay = 1;
    } else {
        r.m_bAllDay = 0;
        r.m_stEvent.hour = static_cast<uint16_t>(in.hour);
        r.m_stEvent.minute = static_cast<uint16_t>(in.minute);
        r.m_stEvent.second = static_cast<uint16_t>(in.second);
    }
    r.m_nAnchorDay = in.day;
    r.m_bRepeat = in.repeat ? 1 : 0;
    r.m_bRemind = in.remind ? 1 : 0;
    r.m_strEvery = kEveryText;
    r.m_strRepeatUnit = in.repeatUnit;
    r.m_strLead1 = in.lead1;
    r.m_strLead2 = in.lead2;
    r.m_bLead1Done = 0;
    // EvaluateDue passes over a lead whose done flag is set, so "-----" is not checked as a lead
    // there.
    r.m_bLead2Done = in.lead2 == kNoLeadText ? 1 : 0;
    return r;
}

} // namespace mornbell::reminders
