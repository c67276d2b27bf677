/*
 * Writes reminder records as one iCalendar text through libical. ExportIcsFile gathers, filters
 * and orders the records and saves the result; ExportIcs builds a component tree with a VEVENT for
 * each record, taking the UID from EventUid, the repetition from RecurrenceRule and the alarms
 * from the lead texts. A property or component added to a parent belongs to that parent from then
 * on, so freeing the calendar frees the whole tree. Timed starts and excluded dates must name the
 * same TZID as the VTIMEZONE, while all-day ones carry none.
 */
#include "common/atomic_file.h"
#include "reminders/icalendar.h"
#include "reminders/icalendar_zone.h"
#include "reminders/recurrence.h"
#include "reminders/repeat_unit.h"

#include <libical/ical.h>

#include <algorithm>
#include <cstdio>
#include <map>

namespace mornbell::reminders {
namespace {

std::string Text(const char* s) {
    // A null from libical must not reach the std::string constructor.
    return s != nullptr ? s : "";
}

std::string Two(int v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02d", v);
    return buf;
}

// 28,29,...,last;BYSETPOS=-1: the last of those days the month has, which is
// the anchor day cut to the month's length.
std::string DaysUpTo(int last) {
    // DaysUpTo(30) lists 28,29,30: April yields 30 and a February of 28 days yields 28, where a
    // plain BYMONTHDAY=30 would skip February. `last` has to be 28 or more, or the list is empty.
    std::string days;
    for (int d = 28; d <= last; ++d) {
        days += (days.empty() ? "" : ",") + std::to_string(d);
    }
    return "BYMONTHDAY=" + days + ";BYSETPOS=-1";
}

// The yearly step comes back to the anchor day after a month that cut it.
int YearlyDay(const CReminder& r) {
    // An event on 28 February 2023 with anchor 29 gives 29, since the month's end had cut it.
    // Before the month's end the event's own day counts, whatever the anchor.
    const int day = r.m_stEvent.day;
    const bool atMonthEnd = day >= DaysInMonth(r.m_stEvent.month, r.m_stEvent.year);
    return atMonthEnd && r.m_nAnchorDay > day ? r.m_nAnchorDay : day;
}

std::string Until(const CReminder& r) {
    CivilDate end = LocalDateOf(static_cast<std::time_t>(r.m_tEndDate));
    std::string date = std::to_string(end.year) + Two(end.month) + Two(end.day);
    if (r.m_bAllDay != 0) {
        // UNTIL has to be of the same kind as DTSTART, so an all-day event gets a bare date.
        return date;
    }
    // Every occurrence on the end date counts: the end of that local day, in UTC.
    std::time_t last = LocalMidnight(end.year, end.month, end.day + 1) - 1;
    std::tm utc{};
    // In a zone two hours ahead of UTC, an end date of 30 June 2025 becomes 20250630T215959Z.
    // LocalMidnight was given 31 June for it and has to carry that into July.
    gmtime_r(&last, &utc);
    char buf[80];
    std::snprintf(buf, sizeof buf, "%04d%02d%02dT%02d%02d%02dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
    return buf;
}

struct icaltimetype StartOf(const CReminder& r) {
    struct icaltimetype t = icaltime_null_time();
    t.year = r.m_stEvent.year;
    t.month = r.m_stEvent.month;
    t.day = r.m_stEvent.day;
    if (r.m_bAllDay != 0) {
        // Marks the value as a bare date, so no time of day is written.
        t.is_date = 1;
        return t;
    }
    t.hour = r.m_stEvent.hour;
    t.minute = r.m_stEvent.minute;
    t.second = r.m_stEvent.second;
    // Written as wall-clock time; the caller names the zone in TZID.
    return t;
}

// How long before the event's moment a lead reminds, by the due rules: a
// day-sized lead at midnight N days before the event's date, a clock-sized
// one its size before the event's moment. -1 for a text without a lead.
long LeadOffset(const std::string& lead, const CReminder& r) {
    // For "1 day" and an event at 09:30 the offset is 86400 + 34200 = 120600 seconds, which
    // reaches back to midnight of the day before. An all-day event starts at midnight, so nothing
    // is added for it.
    const long timeOfDay =
        r.m_bAllDay != 0 ? 0
                         : r.m_stEvent.hour * 3600L + r.m_stEvent.minute * 60L + r.m_stEvent.second;
    if (int days = ParseLeadDays(lead); days > 0) {
        return days * 86400L + timeOfDay;
    }
    if (IsClockSizedLead(lead)) {
        long s = LeadClockSeconds(lead);
        return s > 0 ? s : -1;
    }
    return -1;
}

void AddAlarm(icalcomponent* event, const CReminder& r, const std::string& lead, int which) {
    long offset = LeadOffset(lead, r);
    if (offset < 0) {
        return;
    }
    struct icaltriggertype trigger {};
    // With a null time libical writes the trigger as a duration, and the negative sign puts it
    // before the start.
    trigger.time = icaltime_null_time();
    trigger.duration = icaldurationtype_from_int(static_cast<int>(-offset));
    icalcomponent* alarm = icalcomponent_new(ICAL_VALARM_COMPONENT);
    icalcomponent_add_property(alarm, icalproperty_new_action(ICAL_ACTION_DISPLAY));
    icalcomponent_add_property(alarm, icalproperty_new_trigger(trigger));
    icalcomponent_add_property(alarm, icalproperty_new_description(r.m_strTitle.c_str()));
    // Keeps which of the two leads the alarm stands for, as the duration alone does not tell.
    icalproperty* slot = icalproperty_new_x(std::to_string(which).c_str());
    icalproperty_set_x_name(slot, "X-MORNBELL-LEAD");
    icalcomponent_add_property(alarm, slot);
    icalcomponent_add_component(event, alarm);
}

void AddSwitch(icalcomponent* event, const char* name, int value) {
    icalproperty* p = icalproperty_new_x(value != 0 ? "1" : "0");
    icalproperty_set_x_name(p, name);
    icalcomponent_add_property(event, p);
}

std::string LineFeeds(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // Drops the CR of a CR LF pair only; a CR on its own stays.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            continue;
        }
        out += text[i];
    }
    return out;
}

} // namespace

std::string RecurrenceRule(const CReminder& r) {
    if (r.m_bRepeat == 0) {
        return {};
    }
    const RepeatUnit* unit = FindRepeatUnit(r.m_strRepeatUnit);
    if (unit == nullptr) {
        return {};
    }
    std::string rule;
    // Units are told apart by address, so FindRepeatUnit has to return pointers into
    // kRepeatUnitTable. A unit not named in this chain reaches the last branch and is written as
    // yearly.
    if (unit == &kRepeatUnitTable[kRepeatDaily]) {
        rule = "FREQ=DAILY";
    } else if (unit == &kRepeatUnitTable[kRepeatWeekly]) {
        rule = "FREQ=WEEKLY";
    } else if (unit == &kRepeatUnitTable[kRepeatMonthlyOnLastDay]) {
        rule = "FREQ=MONTHLY;BYMONTHDAY=-1";
    } else if (unit == &kRepeatUnitTable[kRepeatMonthlyOnDay]) {
        // An anchor below 1 counts as unset and the event's day stands in. Days up to 28 exist in
        // every month and need no list.
        int anchor = r.m_nAnchorDay >= 1 ? r.m_nAnchorDay : r.m_stEvent.day;
        if (anchor <= 28) {
            rule = "FREQ=MONTHLY;BYMONTHDAY=" + std::to_string(anchor);
        } else if (anchor <= 31) {
            rule = "FREQ=MONTHLY;" + DaysUpTo(anchor);
        } else {
            // The anchor of a "last day of month" series once rolled.
            rule = "FREQ=MONTHLY;BYMONTHDAY=-1";
        }
    } else {
        int day = YearlyDay(r);
        rule = "FREQ=YEARLY;BYMONTH=" + std::to_string(r.m_stEvent.month) + ";";
        // 29 February becomes 28,29 with BYSETPOS=-1, so a year without a leap day uses the 28th
        // instead of dropping out.
        rule += r.m_stEvent.month == 2 && day >= 29 ? DaysUpTo(29)
                                                    : "BYMONTHDAY=" + std::to_string(day);
    }
    if (r.m_bHasEndDate != 0) {
        rule += ";UNTIL=" + Until(r);
    }
    return rule;
}

std::string EventUid(const CReminder& r) {
    // What stays the same from one occurrence to the next: the texts, the
    // time of day and the place of the date in its repetition.
    std::string key = r.m_strTitle + '\0' + r.m_strDescription + '\0' + std::to_string(r.m_nType) +
                      '\0' + std::to_string(r.m_bAllDay) + '\0' + std::to_string(r.m_stEvent.hour) +
                      ':' + std::to_string(r.m_stEvent.minute) + ':' +
                      std::to_string(r.m_stEvent.second) + '\0';
    // The date goes in only as far as the repetition fixes it: a weekly event rolled from one
    // Monday to the next keeps its key, while a single event moved to another day gets a new one.
    // An unknown unit counts as no repetition, as in RecurrenceRule.
    const RepeatUnit* unit = r.m_bRepeat != 0 ? FindRepeatUnit(r.m_strRepeatUnit) : nullptr;
    if (unit == nullptr) {
        key += "once " + std::to_string(r.m_stEvent.year) + "-" +
               std::to_string(r.m_stEvent.month) + "-" + std::to_string(r.m_stEvent.day);
    } else if (unit == &kRepeatUnitTable[kRepeatDaily]) {
        key += "daily";
    } else if (unit == &kRepeatUnitTable[kRepeatWeekly]) {
        // Day 0 was a Thursday, hence + 4. Remainders keep their sign: day -5 gives -1, which
        // becomes 6, Saturday.
        long weekday = (DayNumber(r.m_stEvent.year, r.m_stEvent.month, r.m_stEvent.day) + 4) % 7;
        key += "weekly " + std::to_string(weekday < 0 ? weekday + 7 : weekday);
    } else if (unit == &kRepeatUnitTable[kRepeatMonthlyOnLastDay] ||
               (unit == &kRepeatUnitTable[kRepeatMonthlyOnDay] && r.m_nAnchorDay >= 31)) {
        // Anchor 31 and the last-day unit both follow the month's end, so they share a key.
        key += "monthly last";
    } else if (unit == &kRepeatUnitTable[kRepeatMonthlyOnDay]) {
        key += "monthly " + std::to_string(r.m_nAnchorDay);
    } else {
        key += "yearly " + std::to_string(r.m_stEvent.month) + "-" + std::to_string(YearlyDay(r));
    }
    // Two FNV-1a hashes with different seeds: 128 bits that need no library.
    auto fnv = [&key](uint64_t h) {
        // Read as unsigned, bytes above 127 are not sign-extended into the upper bits, and the
        // product wraps at 64 bits. A change to the key's layout or to this step gives events new
        // UIDs, and other calendars would then take them for new events.
        for (unsigned char c : key) {
            h = (h ^ c) * 1099511628211ull;
        }
        return h;
    };
    char buf[64];
    std::snprintf(buf, sizeof buf, "%016llx%016llx@mornbell",
                  static_cast<unsigned long long>(fnv(14695981039346656037ull)),
                  static_cast<unsigned long long>(fnv(0x9e3779b97f4a7c15ull)));
    return buf;
}

std::string ExportIcs(const std::vector<ListedReminder>& records) {
    icaltimezone* zone = LocalIcalZone();
    icalcomponent* cal = icalcomponent_new(ICAL_VCALENDAR_COMPONENT);
    icalcomponent_add_property(cal, icalproperty_new_version("2.0"));
    icalcomponent_add_property(cal, icalproperty_new_prodid("-//Kestrowan//Mornbell//EN"));
    // The zone goes by its plain name ("Europe/Warsaw"), as other calendars
    // write it, not by libical's own prefixed TZID.
    const std::string tzid = zone != nullptr ? Text(icaltimezone_get_location(zone)) : "";
    // The component inside `zone` stays libical's, so a clone is renamed and handed to the
    // calendar. Without a zone there is no VTIMEZONE and times go out without a TZID.
    if (zone != nullptr) {
        icalcomponent* vtimezone = icalcomponent_new_clone(icaltimezone_get_component(zone));
        if (icalproperty* id = icalcomponent_get_first_property(vtimezone, ICAL_TZID_PROPERTY)) {
            icalproperty_set_tzid(id, tzid.c_str());
        }
        icalcomponent_add_component(cal, vtimezone);
    }
    std::map<std::string, int> uids;
    const struct icaltimetype stamp =
        icaltime_current_time_with_zone(icaltimezone_get_utc_timezone());
    for (const ListedReminder& listed : records) {
        const CReminder& r = listed.record;
        icalcomponent* event = icalcomponent_new(ICAL_VEVENT_COMPONENT);
        std::string uid = EventUid(r);
        // Two events alike in every kept field still get a UID each.
        if (int n = uids[uid]++; n > 0) {
            // The second event with the same UID gets "-2" before the "@", the third "-3", in the
            // order of the list.
            uid.insert(uid.find('@'), "-" + std::to_string(n + 1));
        }
        icalcomponent_add_property(event, icalproperty_new_uid(uid.c_str()));
        icalcomponent_add_property(event, icalproperty_new_dtstamp(stamp));
        icalcomponent_add_property(event, icalproperty_new_summary(r.m_strTitle.c_str()));
        if (!r.m_strDescription.empty()) {
            icalcomponent_add_property(
                event, icalproperty_new_description(LineFeeds(r.m_strDescription).c_str()));
        }
        icalproperty* start = icalproperty_new_dtstart(StartOf(r));
        if (r.m_bAllDay == 0 && zone != nullptr) {
            icalproperty_add_parameter(start, icalparameter_new_tzid(tzid.c_str()));
        }
        icalcomponent_add_property(event, start);
        if (std::string rule = RecurrenceRule(r); !rule.empty()) {
            icalcomponent_add_property(
                event, icalproperty_new_rrule(icalrecurrencetype_from_string(rule.c_str())));
            // A "last day of month" series that starts before the end of its
            // month goes on at the end of the next month, not of this one.
            const int last = DaysInMonth(r.m_stEvent.month, r.m_stEvent.year);
            if (r.m_strRepeatUnit == kRepeatUnitTable[kRepeatMonthlyOnLastDay].stored &&
                r.m_stEvent.day < last) {
                // An EXDATE has to match the occurrence in time as well as date, so it is built
                // from StartOf and takes the same TZID. A series starting on 10 April would
                // otherwise also fall on 30 April; its next date is 31 May.
                struct icaltimetype skipped = StartOf(r);
                skipped.day = last;
                icalproperty* exdate = icalproperty_new_exdate(skipped);
                if (r.m_bAllDay == 0 && zone != nullptr) {
                    icalproperty_add_parameter(exdate, icalparameter_new_tzid(tzid.c_str()));
                }
                icalcomponent_add_property(event, exdate);
            }
        }
        // Keeps an out-of-range type from indexing outside kEventTypeNames.
        const int type = r.m_nType >= 0 && r.m_nType < kEventTypeCount ? r.m_nType : kOtherType;
        icalcomponent_add_property(event, icalproperty_new_categories(kEventTypeNames[type]));
        AddSwitch(event, "X-MORNBELL-NOT-IN-CALENDAR", r.m_bNotInCalendar);
        AddSwitch(event, "X-MORNBELL-FORWARD", r.m_bForward);
        // The done flags are not looked at, so a lead already dealt with still gets its alarm.
        // Equal leads share one alarm, marked 1.
        if (r.m_bRemind != 0) {
            AddAlarm(event, r, r.m_strLead1, 1);
            if (r.m_strLead2 != kNoLeadText && r.m_strLead2 != r.m_strLead1) {
                AddAlarm(event, r, r.m_strLead2, 2);
            }
        }
        icalcomponent_add_component(cal, event);
    }
    char* text = icalcomponent_as_ical_string_r(cal);
    // The _r call hands over a buffer that the caller has to free, so the text is copied first;
    // null gives an empty text.
    std::string out = text != nullptr ? text : "";
    free(text);
    icalcomponent_free(cal);
    return out;
}

IcsExportResult ExportIcsFile(const ReminderFolders& folders, bool archive,
                              const std::string& file) {
    IcsExportResult result;
    std::vector<ListedReminder> records = ListReminders(folders.reminders);
    if (archive) {
        std::vector<ListedReminder> old = ListReminders(folders.archive);
        records.insert(records.end(), old.begin(), old.end());
    }
    // A damaged record's fields are partly made up: it stays out.
    records.erase(std::remove_if(records.begin(), records.end(),
                                 [](const ListedReminder& l) { return l.damaged; }),
                  records.end());
    // ExportIcs numbers equal UIDs in list order, so sorting by path keeps each suffix with the
    // same event from run to run while the files stay the same.
    std::sort(records.begin(), records.end(),
              [](const ListedReminder& a, const ListedReminder& b) { return a.path < b.path; });
    // On failure `ok` stays false and `exported` stays 0.
    if (!WriteFileAtomically(file, ExportIcs(records), &result.error)) {
        return result;
    }
    result.ok = true;
    result.exported = static_cast<int>(records.size());
    return result;
}

} // namespace mornbell::reminders
