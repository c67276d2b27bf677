/*
 * Decides which reminder moments are due at a given time and which need another look later.
 * EvaluateDue passes over the list twice, first with the clock rule and then with the day rule,
 * and AddIfWanted keeps what is due or waits for a re-check. The done flags are read here but not
 * set, so a moment is reported again until its flag is set elsewhere.
 */
#include "reminders/due_rules.h"

#include "reminders/recurrence.h"

namespace mornbell::reminders {
namespace {

bool DatedTodayOrTomorrow(const std::string& path, std::time_t now) {
    int y, m, d;
    if (!FileNameDate(path, y, m, d)) {
        return false;
    }
    CivilDate today = LocalDateOf(now);
    // Going through the day number carries 31 December over to 1 January. Tomorrow counts because
    // a clock-sized lead can begin before midnight: an event at 00:30 with an hour's lead is due
    // from 23:30.
    CivilDate tomorrow = DateOfDayNumber(DayNumber(today.year, today.month, today.day) + 1);
    CivilDate named{y, m, d};
    return named == today || named == tomorrow;
}

void AddIfWanted(std::vector<DueMoment>& out, const std::string& path, int kind,
                 const DueCheck& check) {
    if (check.due || check.recheckSeconds) {
        out.push_back({path, kind, check.due, check.late, check.recheckSeconds});
    }
}

} // namespace

DueCheck DayLeadDue(const CReminder& record, const std::string& leadText, std::time_t now) {
    long days = DaysLeft(record.m_stEvent, now);
    long lead = ParseLeadDays(leadText);
    if (days < 0) {
        // Forces a past event below its lead, so it comes out late whatever the lead text says.
        days = -99;
        lead = 0;
    }
    DueCheck check;
    if (days == lead) {
        check.due = true;
    } else if (days < lead) {
        check.due = true;
        check.late = true;
    }
    return check;
}

DueCheck ClockLeadDue(const CReminder& record, const std::string& leadText, std::time_t now) {
    DueCheck check;
    if (!IsClockSizedLead(leadText)) {
        return check;
    }
    long lead = LeadClockSeconds(leadText);
    long diff = static_cast<long>(EventMoment(record) - now);
    if (diff < 0) {
        check.due = true;
        check.late = true;
    } else if (diff <= lead) {
        check.due = true;
        check.recheckSeconds = diff + 1;
    } else {
        // Lands just inside the window: with a lead of 900 s and 1000 s to go, the re-check comes
        // after 101 s, when 899 s remain.
        check.recheckSeconds = diff - lead + 1;
    }
    return check;
}

std::vector<DueMoment> EvaluateDue(const std::vector<ListedReminder>& files, std::time_t now) {
    std::vector<DueMoment> out;
    for (const ListedReminder& f : files) {
        const CReminder& r = f.record;
        if (r.m_bRemind == 0 || !DatedTodayOrTomorrow(f.path, now)) {
            continue;
        }
        if (r.m_bLead1Done == 0 && IsClockSizedLead(r.m_strLead1)) {
            AddIfWanted(out, f.path, 1, ClockLeadDue(r, r.m_strLead1, now));
        }
        if (r.m_bLead2Done == 0 && IsClockSizedLead(r.m_strLead2)) {
            AddIfWanted(out, f.path, 2, ClockLeadDue(r, r.m_strLead2, now));
        }
    }
    for (const ListedReminder& f : files) {
        const CReminder& r = f.record;
        if (r.m_bRemind == 0) {
            continue;
        }
        if (r.m_bLead1Done == 0) {
            AddIfWanted(out, f.path, 1, DayLeadDue(r, r.m_strLead1, now));
        }
        // Equal lead texts would report the same day twice, so kind 1 stands for both, even once
        // it is done.
        if (r.m_bLead2Done == 0 && r.m_strLead2 != r.m_strLead1) {
            AddIfWanted(out, f.path, 2, DayLeadDue(r, r.m_strLead2, now));
        }
    }
    return out;
}

} // namespace mornbell::reminders
