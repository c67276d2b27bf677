#pragma once

#include "reminders/reminder_files.h"

#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace mornbell::reminders {

// What a due rule says about one reminder moment.
struct DueCheck {
    bool due = false;
    bool late = false; // for due moments: LATE rather than CURRENT
    // A one-shot re-check wanted this many seconds from now.
    std::optional<long> recheckSeconds;
};

// Day-sized lead `lead` of an event: due when the days left reach the lead;
// a past event is always due as LATE.
DueCheck DayLeadDue(const CReminder& record, const std::string& lead, std::time_t now);

// Clock-sized lead of an event: due within the lead window before the event
// time (CURRENT) and after it (LATE). A text that is not clock-sized is
// never due by this rule.
DueCheck ClockLeadDue(const CReminder& record, const std::string& lead, std::time_t now);

// One reminder moment the checks found: due, or waiting for a re-check.
struct DueMoment {
    std::string path;
    int kind = 0; // 1 = first lead, 2 = second lead
    bool due = false;
    bool late = false;
    std::optional<long> recheckSeconds;
};

// Both checks over all listed files, in the engine's order: the clock-sized
// leads of files dated today or tomorrow (by their names) first, then the
// day rule for every file.
std::vector<DueMoment> EvaluateDue(const std::vector<ListedReminder>& files, std::time_t now);

} // namespace mornbell::reminders
