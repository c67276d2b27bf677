#include "common/atomic_file.h"
#include "common/own_lines.h"
#include "reminders/event_input.h"
#include "reminders/icalendar.h"
#include "reminders/icalendar_zone.h"
#include "reminders/recurrence.h"
#include "reminders/repeat_unit.h"

#include <libical/ical.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <strings.h>
#include <tuple>

namespace mornbell::reminders {
namespace {

constexpr int kFirstYear = 1950;
constexpr int kLastYear = 2090;
// Steps taken to find the next occurrence of a rule the record cannot hold.
constexpr int kMaxRuleSteps = 100000;

bool IsUtf8(std::string_view s) {
    static const uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    size_t i = 0;
    while (i < s.size()) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t extra = 0;
        uint32_t cp = 0;
        if ((c & 0xE0) == 0xC0) {
            extra = 1;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (s.size() - i <= extra) {
            return false;
        }
        for (size_t k = 1; k <= extra; ++k) {
            const unsigned char cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) {
                return false;
            }
            cp = (cp << 6) | (cc & 0x3F);
        }
        if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            return false;
        }
        i += 1 + extra;
    }
    return true;
}

// The unfolded lines with the physical line each starts on.
struct Lines {
    std::vector<std::pair<std::string, int>> lines;
};

Lines Unfold(std::string_view text) {
    Lines out;
    int physical = 0;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        std::string_view line =
            text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
        pos = end == std::string_view::npos ? text.size() : end + 1;
        ++physical;
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (!line.empty() && (line[0] == ' ' || line[0] == '\t') && !out.lines.empty()) {
            out.lines.back().first.append(line.substr(1));
        } else {
            out.lines.emplace_back(std::string(line), physical);
        }
    }
    return out;
}

bool LineIs(const std::string& line, const char* what) {
    return strcasecmp(line.c_str(), what) == 0;
}

std::string CrLf(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) {
            out += '\r';
        }
        out += text[i];
    }
    return out;
}

std::string Text(const char* s) {
    return s != nullptr ? s : "";
}

// A local wall-clock time of an iCalendar time.
struct Wall {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    bool allDay = false;
};

Wall ToLocal(struct icaltimetype t) {
    Wall w;
    if (t.is_date) {
        w = {t.year, t.month, t.day, 0, 0, 0, true};
        return w;
    }
    const icaltimezone* zone = icaltime_is_utc(t) ? icaltimezone_get_utc_timezone() : t.zone;
    if (zone == nullptr) {
        // Floating: the same wall-clock time wherever it is read.
        return {t.year, t.month, t.day, t.hour, t.minute, t.second, false};
    }
    std::time_t when = icaltime_as_timet_with_zone(t, zone);
    std::tm tm{};
    localtime_r(&when, &tm);
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, false};
}

bool InRange(int year) {
    return year >= kFirstYear && year <= kLastYear;
}

bool Empty(const short* array) {
    return array[0] == ICAL_RECURRENCE_ARRAY_MAX;
}

int Count(const short* array, int size) {
    int n = 0;
    while (n < size && array[n] != ICAL_RECURRENCE_ARRAY_MAX) {
        ++n;
    }
    return n;
}

// What a rule means for a record: a unit and an anchor day, or why it
// cannot be held.
struct Mapped {
    std::string unit;
    int anchor = 0;
    std::string unsupported;
};

Mapped MapRule(const struct icalrecurrencetype& rule, const Wall& start) {
    Mapped m;
    if (rule.interval > 1) {
        m.unsupported = "INTERVAL=" + std::to_string(rule.interval);
        return m;
    }
    if (!Empty(rule.by_second) || !Empty(rule.by_minute) || !Empty(rule.by_hour) ||
        !Empty(rule.by_year_day) || !Empty(rule.by_week_no)) {
        m.unsupported = "BYSECOND, BYMINUTE, BYHOUR, BYYEARDAY or BYWEEKNO";
        return m;
    }
    const int days = Count(rule.by_day, ICAL_BY_DAY_SIZE);
    const int monthDays = Count(rule.by_month_day, ICAL_BY_MONTHDAY_SIZE);
    const int months = Count(rule.by_month, ICAL_BY_MONTH_SIZE);
    const int setPos = Count(rule.by_set_pos, ICAL_BY_SETPOS_SIZE);
    const long weekday = ((DayNumber(start.year, start.month, start.day) + 4) % 7 + 7) % 7;
    // 28,29[,30[,31]] with BYSETPOS=-1: the anchor day cut to the month.
    auto lastOf = [&]() -> int {
        if (setPos != 1 || rule.by_set_pos[0] != -1 || monthDays < 2) {
            return 0;
        }
        for (int i = 0; i < monthDays; ++i) {
            if (rule.by_month_day[i] != 28 + i) {
                return 0;
            }
        }
        return 27 + monthDays;
    };
    if (days > 1) {
        m.unsupported = OwnText(kLineIcsSeveralDays);
        return m;
    }
    switch (rule.freq) {
    case ICAL_DAILY_RECURRENCE:
        if (days == 0 && monthDays == 0 && months == 0 && setPos == 0) {
            m.unit = kRepeatUnitTable[kRepeatDaily].stored;
            return m;
        }
        break;
    case ICAL_WEEKLY_RECURRENCE:
        if (monthDays == 0 && months == 0 && setPos == 0 &&
            (days == 0 || (icalrecurrencetype_day_position(rule.by_day[0]) == 0 &&
                           icalrecurrencetype_day_day_of_week(rule.by_day[0]) - 1 == weekday))) {
            m.unit = kRepeatUnitTable[kRepeatWeekly].stored;
            return m;
        }
        break;
    case ICAL_MONTHLY_RECURRENCE:
        if (days != 0 || months != 0) {
            break;
        }
        if (monthDays == 0 && setPos == 0) {
            m.unit = kRepeatUnitTable[kRepeatMonthlyOnDay].stored;
            m.anchor = start.day;
            return m;
        }
        if (monthDays == 1 && setPos == 0 && rule.by_month_day[0] == -1) {
            m.unit = kRepeatUnitTable[kRepeatMonthlyOnLastDay].stored;
            m.anchor = start.day;
            return m;
        }
        if (monthDays == 1 && setPos == 0 && rule.by_month_day[0] == start.day) {
            m.unit = kRepeatUnitTable[kRepeatMonthlyOnDay].stored;
            m.anchor = start.day;
            return m;
        }
        if (int last = lastOf();
            last > 0 && start.day == std::min(last, DaysInMonth(start.month, start.year))) {
            m.unit = kRepeatUnitTable[kRepeatMonthlyOnDay].stored;
            m.anchor = last;
            return m;
        }
        break;
    case ICAL_YEARLY_RECURRENCE:
        if (days != 0 || (months > 1) || (months == 1 && rule.by_month[0] != start.month)) {
            break;
        }
        if (monthDays == 0 && setPos == 0) {
            m.unit = kRepeatUnitTable[kRepeatYearly].stored;
            m.anchor = start.day;
            return m;
        }
        if (monthDays == 1 && setPos == 0 && rule.by_month_day[0] == start.day) {
            m.unit = kRepeatUnitTable[kRepeatYearly].stored;
            m.anchor = start.day;
            return m;
        }
        if (lastOf() == 29 && start.month == 2 && start.day >= 28) {
            m.unit = kRepeatUnitTable[kRepeatYearly].stored;
            m.anchor = 29;
            return m;
        }
        break;
    default:
        m.unsupported = std::string("FREQ=") + icalrecur_freq_to_string(rule.freq);
        return m;
    }
    m.unsupported = OwnText(
        kLineIcsRuleNotKept,
        {Text(icalrecurrencetype_as_string(const_cast<struct icalrecurrencetype*>(&rule)))});
    return m;
}

// How long before the event's moment the lead reminds, by the due rules.
long LeadOffset(const std::string& lead, const Wall& w) {
    const long timeOfDay = w.allDay ? 0 : w.hour * 3600L + w.minute * 60L + w.second;
    if (int days = ParseLeadDays(lead); days > 0) {
        return days * 86400L + timeOfDay;
    }
    long s = LeadClockSeconds(lead);
    return s > 0 ? s : -1;
}

// The lead that reminds no later than `offset` seconds before the event and
// closest to it.
std::string ClosestLead(long offset, const Wall& w) {
    std::string best;
    long bestOffset = -1;
    std::string largest;
    long largestOffset = -1;
    for (const char* lead : kLeadTexts) {
        long o = LeadOffset(lead, w);
        if (o >= std::max(offset, 0L) && (bestOffset < 0 || o < bestOffset)) {
            best = lead;
            bestOffset = o;
        }
        if (o > largestOffset) {
            largest = lead;
            largestOffset = o;
        }
    }
    return best.empty() ? largest : best;
}

bool XSwitch(icalcomponent* event, const char* name) {
    for (icalproperty* p = icalcomponent_get_first_property(event, ICAL_X_PROPERTY); p != nullptr;
         p = icalcomponent_get_next_property(event, ICAL_X_PROPERTY)) {
        if (strcasecmp(Text(icalproperty_get_x_name(p)).c_str(), name) == 0) {
            return Text(icalproperty_get_x(p)) == "1";
        }
    }
    return false;
}

int TypeOf(icalcomponent* event) {
    for (icalproperty* p = icalcomponent_get_first_property(event, ICAL_CATEGORIES_PROPERTY);
         p != nullptr; p = icalcomponent_get_next_property(event, ICAL_CATEGORIES_PROPERTY)) {
        std::string list = Text(icalproperty_get_categories(p));
        size_t from = 0;
        while (from <= list.size()) {
            size_t comma = list.find(',', from);
            std::string name =
                list.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
            name.erase(0, name.find_first_not_of(' '));
            name.erase(name.find_last_not_of(' ') + 1);
            for (int i = 0; i < kEventTypeCount; ++i) {
                if (strcasecmp(name.c_str(), kEventTypeNames[i]) == 0) {
                    return i;
                }
            }
            if (comma == std::string::npos) {
                break;
            }
            from = comma + 1;
        }
    }
    return kOtherType;
}

struct Alarm {
    long offset = 0; // seconds before the event
    int slot = 0;    // X-MORNBELL-LEAD, 0 when absent
};

std::vector<Alarm> AlarmsOf(icalcomponent* event, std::time_t eventMoment) {
    std::vector<Alarm> alarms;
    for (icalcomponent* a = icalcomponent_get_first_component(event, ICAL_VALARM_COMPONENT);
         a != nullptr; a = icalcomponent_get_next_component(event, ICAL_VALARM_COMPONENT)) {
        icalproperty* p = icalcomponent_get_first_property(a, ICAL_TRIGGER_PROPERTY);
        if (p == nullptr) {
            continue;
        }
        struct icaltriggertype t = icalproperty_get_trigger(p);
        Alarm alarm;
        if (!icaltime_is_null_time(t.time)) {
            const icaltimezone* zone = icaltime_is_utc(t.time) || t.time.zone == nullptr
                                           ? icaltimezone_get_utc_timezone()
                                           : t.time.zone;
            alarm.offset =
                static_cast<long>(eventMoment - icaltime_as_timet_with_zone(t.time, zone));
        } else {
            alarm.offset = -static_cast<long>(icaldurationtype_as_int(t.duration));
        }
        for (icalproperty* x = icalcomponent_get_first_property(a, ICAL_X_PROPERTY); x != nullptr;
             x = icalcomponent_get_next_property(a, ICAL_X_PROPERTY)) {
            if (strcasecmp(Text(icalproperty_get_x_name(x)).c_str(), "X-MORNBELL-LEAD") == 0) {
                alarm.slot = std::atoi(Text(icalproperty_get_x(x)).c_str());
            }
        }
        alarms.push_back(alarm);
    }
    // The two nearest the event; in their own order when they name it.
    std::stable_sort(alarms.begin(), alarms.end(), [](const Alarm& a, const Alarm& b) {
        return std::labs(a.offset) < std::labs(b.offset);
    });
    if (alarms.size() > 2) {
        alarms.resize(2);
    }
    if (alarms.size() == 2 && alarms[0].slot != 0 && alarms[1].slot != 0 &&
        alarms[0].slot > alarms[1].slot) {
        std::swap(alarms[0], alarms[1]);
    }
    return alarms;
}

// The date the record keeps for a rule it cannot hold: the rule's next
// occurrence from today on (the start when there is none).
Wall NextOccurrence(icalcomponent* event, struct icaltimetype start, const Wall& fallback,
                    std::time_t now) {
    icalproperty* p = icalcomponent_get_first_property(event, ICAL_RRULE_PROPERTY);
    if (p == nullptr) {
        return fallback;
    }
    CivilDate today = LocalDateOf(now);
    const long todayNumber = DayNumber(today.year, today.month, today.day);
    std::set<std::tuple<int, int, int>> excluded;
    for (icalproperty* x = icalcomponent_get_first_property(event, ICAL_EXDATE_PROPERTY);
         x != nullptr; x = icalcomponent_get_next_property(event, ICAL_EXDATE_PROPERTY)) {
        Wall w = ToLocal(icalproperty_get_exdate(x));
        excluded.insert({w.year, w.month, w.day});
    }
    struct icalrecurrencetype rule = icalproperty_get_rrule(p);
    icalrecur_iterator* it = icalrecur_iterator_new(rule, start);
    if (it == nullptr) {
        return fallback;
    }
    Wall found = fallback;
    for (int i = 0; i < kMaxRuleSteps; ++i) {
        struct icaltimetype next = icalrecur_iterator_next(it);
        if (icaltime_is_null_time(next)) {
            break;
        }
        next.zone = start.zone;
        Wall w = ToLocal(next);
        if (w.year > kLastYear) {
            break;
        }
        if (DayNumber(w.year, w.month, w.day) >= todayNumber &&
            !excluded.count({w.year, w.month, w.day})) {
            found = w;
            break;
        }
    }
    icalrecur_iterator_free(it);
    return found;
}

struct Parsed {
    bool ok = false;
    CReminder record;
    std::string approximated; // why the rule was not kept
    std::string refused;
};

Parsed ReadEvent(icalcomponent* event, std::time_t now) {
    Parsed out;
    EventInput in;
    in.title = Text(icalcomponent_get_summary(event));
    in.description = CrLf(Text(icalcomponent_get_description(event)));
    if (in.title.size() > kIcsTitleLimit) {
        out.refused = OwnText(kLineIcsTitleTooLong, {std::to_string(kIcsTitleLimit)});
        return out;
    }
    if (in.description.size() > kIcsDescriptionLimit) {
        out.refused = OwnText(kLineIcsDescriptionTooLong, {std::to_string(kIcsDescriptionLimit)});
        return out;
    }
    if (in.title.empty()) {
        in.title = kNoTitleText;
    }
    icalproperty* dtstart = icalcomponent_get_first_property(event, ICAL_DTSTART_PROPERTY);
    struct icaltimetype start = icalcomponent_get_dtstart(event);
    if (dtstart == nullptr || icaltime_is_null_time(start) || !icaltime_is_valid_time(start)) {
        out.refused = OwnText(kLineIcsNoStart);
        return out;
    }
    std::vector<std::string> notes;
    if (!start.is_date && !icaltime_is_utc(start) && start.zone == nullptr) {
        if (icalparameter* tzid = icalproperty_get_first_parameter(dtstart, ICAL_TZID_PARAMETER)) {
            notes.push_back(OwnText(kLineIcsUnknownZone, {Text(icalparameter_get_tzid(tzid))}));
        }
    }
    if (!InRange(start.year)) {
        out.refused =
            OwnText(kLineIcsDateOutside, {std::to_string(kFirstYear), std::to_string(kLastYear)});
        return out;
    }
    Wall w = ToLocal(start);
    if (!InRange(w.year) || !IsValidDate(w.year, w.month, w.day)) {
        out.refused =
            OwnText(kLineIcsDateOutside, {std::to_string(kFirstYear), std::to_string(kLastYear)});
        return out;
    }

    Mapped mapped;
    const int rules = icalcomponent_count_properties(event, ICAL_RRULE_PROPERTY);
    if (rules > 1) {
        mapped.unsupported = OwnText(kLineIcsSeveralRules);
    } else if (rules == 1) {
        struct icalrecurrencetype rule =
            icalproperty_get_rrule(icalcomponent_get_first_property(event, ICAL_RRULE_PROPERTY));
        if (rule.freq == ICAL_NO_RECURRENCE) {
            mapped.unsupported = OwnText(kLineIcsUnreadableRule);
        } else {
            mapped = MapRule(rule, w);
            if (mapped.unsupported.empty()) {
                in.repeat = true;
                in.repeatUnit = mapped.unit;
                if (rule.count > 0) {
                    const RepeatUnit* unit = FindRepeatUnit(mapped.unit);
                    RepeatDate d{w.year, w.month, w.day, mapped.anchor};
                    for (int i = 1; i < rule.count && d.year <= kLastYear; ++i) {
                        unit->step(d);
                    }
                    in.hasEndDate = true;
                    if (d.year > kLastYear) {
                        d = {kLastYear, 12, 31, 0};
                    }
                    in.endYear = d.year;
                    in.endMonth = d.month;
                    in.endDay = d.day;
                } else if (!icaltime_is_null_time(rule.until)) {
                    struct icaltimetype until = rule.until;
                    if (!until.is_date && !icaltime_is_utc(until)) {
                        until.zone = start.zone;
                    }
                    Wall u = ToLocal(until);
                    if (!InRange(u.year)) {
                        u = {kLastYear, 12, 31, 0, 0, 0, true};
                    }
                    in.hasEndDate = true;
                    in.endYear = u.year;
                    in.endMonth = u.month;
                    in.endDay = u.day;
                }
            }
        }
    }
    // The one EXDATE this program writes itself: the end of the first month
    // of a "last day of month" series that starts before it.
    bool ownExdate = false;
    if (mapped.unsupported.empty() &&
        mapped.unit == kRepeatUnitTable[kRepeatMonthlyOnLastDay].stored &&
        icalcomponent_count_properties(event, ICAL_EXDATE_PROPERTY) == 1) {
        icalproperty* x = icalcomponent_get_first_property(event, ICAL_EXDATE_PROPERTY);
        struct icaltimetype skipped = icalproperty_get_exdate(x);
        if (!skipped.is_date && !icaltime_is_utc(skipped) && skipped.zone == nullptr) {
            skipped.zone = start.zone;
        }
        Wall e = ToLocal(skipped);
        const int last = DaysInMonth(w.month, w.year);
        ownExdate = e.year == w.year && e.month == w.month && e.day == last && w.day < last;
    }
    for (auto [kind, name] :
         {std::pair{ICAL_EXDATE_PROPERTY, "EXDATE"}, std::pair{ICAL_RDATE_PROPERTY, "RDATE"},
          std::pair{ICAL_RECURRENCEID_PROPERTY, "RECURRENCE-ID"}}) {
        if (icalcomponent_get_first_property(event, kind) != nullptr &&
            !(ownExdate && kind == ICAL_EXDATE_PROPERTY)) {
            mapped.unsupported += (mapped.unsupported.empty() ? "" : ", ") + std::string(name);
        }
    }
    if (!mapped.unsupported.empty()) {
        in.repeat = false;
        in.hasEndDate = false;
        in.repeatUnit = kRepeatUnitTable[kRepeatYearly].stored;
        Wall next = NextOccurrence(event, start, w, now);
        w.year = next.year;
        w.month = next.month;
        w.day = next.day;
        notes.insert(notes.begin(), mapped.unsupported);
    }
    in.year = w.year;
    in.month = w.month;
    in.day = w.day;
    in.allDay = w.allDay;
    in.hour = w.hour;
    in.minute = w.minute;
    in.second = w.second;
    in.type = TypeOf(event);
    in.notInCalendar = XSwitch(event, "X-MORNBELL-NOT-IN-CALENDAR");

    std::time_t moment = w.allDay ? LocalMidnight(w.year, w.month, w.day) : [&] {
        std::tm tm{};
        tm.tm_year = w.year - 1900;
        tm.tm_mon = w.month - 1;
        tm.tm_mday = w.day;
        tm.tm_hour = w.hour;
        tm.tm_min = w.minute;
        tm.tm_sec = w.second;
        tm.tm_isdst = -1;
        return std::mktime(&tm);
    }();
    std::vector<Alarm> alarms = AlarmsOf(event, moment);
    in.remind = !alarms.empty();
    if (in.remind) {
        in.lead1 = ClosestLead(alarms[0].offset, w);
        in.lead2 = alarms.size() > 1 ? ClosestLead(alarms[1].offset, w) : kNoLeadText;
        if (in.lead2 == in.lead1) {
            in.lead2 = kNoLeadText;
        }
    }
    in.forward = in.remind && XSwitch(event, "X-MORNBELL-FORWARD");
    out.record = BuildEventRecord(in, now);
    if (in.repeat && mapped.anchor > 0) {
        out.record.m_nAnchorDay = mapped.anchor;
    }
    for (const std::string& n : notes) {
        out.approximated += (out.approximated.empty() ? "" : "; ") + n;
    }
    out.ok = true;
    return out;
}

using Key = std::tuple<int, int, int, int, int, int, int, std::string, std::string>;

Key KeyOf(const CReminder& r) {
    const bool allDay = r.m_bAllDay != 0;
    return {r.m_stEvent.year,
            r.m_stEvent.month,
            r.m_stEvent.day,
            allDay ? 1 : 0,
            allDay ? 0 : r.m_stEvent.hour,
            allDay ? 0 : r.m_stEvent.minute,
            allDay ? 0 : r.m_stEvent.second,
            r.m_strTitle,
            r.m_strDescription};
}

} // namespace

ParsedIcs ParseIcs(std::string_view bytes, std::time_t now) {
    LocalIcalZone();
    ParsedIcs out;
    IcsImportReport& report = out.report;
    if (bytes.size() > kIcsFileLimit) {
        report.error = OwnText(kLineIcsTooLarge, {std::to_string(kIcsFileLimit >> 20)});
        return out;
    }
    if (!IsUtf8(bytes)) {
        report.error = OwnText(kLineIcsNotUtf8);
        return out;
    }
    if (bytes.find('\0') != std::string_view::npos) {
        report.error = OwnText(kLineIcsNulByte);
        return out;
    }
    Lines lines = Unfold(bytes);
    while (!lines.lines.empty() && lines.lines.back().first.empty()) {
        lines.lines.pop_back();
    }
    if (lines.lines.empty() || !LineIs(lines.lines.front().first, "BEGIN:VCALENDAR")) {
        report.error = OwnText(kLineIcsNoBegin);
        return out;
    }
    if (!LineIs(lines.lines.back().first, "END:VCALENDAR")) {
        report.error = OwnText(kLineIcsCutShort);
        return out;
    }
    std::vector<int> eventLines;
    int depth = 0;
    for (const auto& [line, number] : lines.lines) {
        if (strncasecmp(line.c_str(), "BEGIN:", 6) == 0) {
            ++depth;
            if (LineIs(line, "BEGIN:VEVENT") && depth == 2) {
                eventLines.push_back(number);
            }
        } else if (strncasecmp(line.c_str(), "END:", 4) == 0) {
            --depth;
        }
    }
    if (depth != 0) {
        report.error = OwnText(kLineIcsUnpaired);
        return out;
    }
    std::string text(bytes);
    std::unique_ptr<icalcomponent, void (*)(icalcomponent*)> root(
        icalparser_parse_string(text.c_str()), icalcomponent_free);
    if (!root) {
        report.error = OwnText(kLineIcsNotCalendar);
        return out;
    }
    icalcomponent* cal = root.get();
    if (icalcomponent_isa(cal) != ICAL_VCALENDAR_COMPONENT) {
        cal = icalcomponent_get_first_component(root.get(), ICAL_VCALENDAR_COMPONENT);
    }
    if (cal == nullptr) {
        report.error = OwnText(kLineIcsNotCalendar);
        return out;
    }
    size_t index = 0;
    for (icalcomponent* ev = icalcomponent_get_first_component(cal, ICAL_VEVENT_COMPONENT);
         ev != nullptr;
         ev = icalcomponent_get_next_component(cal, ICAL_VEVENT_COMPONENT), ++index) {
        const int line = index < eventLines.size() ? eventLines[index] : 0;
        Parsed p = ReadEvent(ev, now);
        if (!p.ok) {
            report.refused.push_back({line, p.refused});
            continue;
        }
        if (!p.approximated.empty()) {
            report.approximated.push_back({p.record.m_strTitle, p.approximated});
        }
        out.records.push_back(std::move(p.record));
    }
    return out;
}

IcsImportReport ImportIcsFile(const std::string& file, const ReminderFolders& folders, bool dryRun,
                              std::time_t now) {
    IcsImportReport report;
    std::string bytes;
    if (!ReadWholeFile(file, bytes, kIcsFileLimit + 1)) {
        report.error = OwnText(kLineIcsCannotRead, {file, std::to_string(kIcsFileLimit >> 20)});
        return report;
    }
    ParsedIcs parsed = ParseIcs(bytes, now);
    report = std::move(parsed.report);
    if (!report.error.empty()) {
        return report;
    }
    std::set<Key> present;
    for (const std::string& folder : {folders.reminders, folders.archive}) {
        for (const ListedReminder& l : ListReminders(folder, FixedClock(now))) {
            present.insert(KeyOf(l.record));
        }
    }
    std::vector<const CReminder*> fresh;
    for (const CReminder& r : parsed.records) {
        if (!present.insert(KeyOf(r)).second) {
            ++report.duplicates;
            continue;
        }
        fresh.push_back(&r);
    }
    if (dryRun) {
        for (const CReminder* r : fresh) {
            report.imported.push_back({"", r->m_strTitle});
        }
        return report;
    }
    std::vector<std::string> written;
    for (const CReminder* r : fresh) {
        std::optional<std::string> path = MakeReminderFileName(
            folders.reminders, r->m_stEvent.year, r->m_stEvent.month, r->m_stEvent.day);
        std::string why = OwnText(kLineIcsNamesTaken);
        bool exists = false;
        if (!path || !WriteNewFileAtomically(*path, EncodeReminder(*r), &exists, &why)) {
            // All or nothing: the events written so far go again.
            for (const std::string& w : written) {
                std::remove(w.c_str());
            }
            report.imported.clear();
            report.error = path ? OwnText(kLineIcsEventNotWrittenTo, {r->m_strTitle, *path, why})
                                : OwnText(kLineIcsEventNotWritten, {r->m_strTitle, why});
            return report;
        }
        written.push_back(*path);
        report.imported.push_back({*path, r->m_strTitle});
    }
    return report;
}

} // namespace mornbell::reminders
