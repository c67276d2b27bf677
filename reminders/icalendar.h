#pragma once

#include "reminders/reminder.h"
#include "reminders/reminder_files.h"

#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace mornbell::reminders {

// iCalendar (RFC 5545) files of the events, for moving them between this
// program and other calendars.

// The RRULE that gives exactly the later dates ExpandOccurrences gives (the
// end date as UNTIL); empty for an event that does not repeat.
std::string RecurrenceRule(const CReminder& record);
// Taken from the fields a roll forward keeps, so that the next export of a
// repeating event updates the same event in the other calendar.
std::string EventUid(const CReminder& record);

// One VCALENDAR with a VEVENT per record, in the local zone.
std::string ExportIcs(const std::vector<ListedReminder>& records);

struct IcsExportResult {
    bool ok = false;
    int exported = 0;
    std::string error;
};
// The reminders folder (and the archive on request) into `file`, written
// whole or not at all.
IcsExportResult ExportIcsFile(const ReminderFolders& folders, bool archive,
                              const std::string& file);

// Files and texts beyond these are refused.
inline constexpr size_t kIcsFileLimit = 16u << 20;
inline constexpr size_t kIcsTitleLimit = 1024;
inline constexpr size_t kIcsDescriptionLimit = 64u << 10;

struct IcsImportReport {
    struct Imported {
        std::string path; // empty in a dry run
        std::string title;
    };
    struct Approximated {
        std::string title;
        std::string reason;
    };
    struct Refused {
        int line = 0; // of the event's BEGIN:VEVENT
        std::string reason;
    };
    std::vector<Imported> imported;
    int duplicates = 0;
    std::vector<Approximated> approximated;
    std::vector<Refused> refused;
    // Set when the file as a whole was refused or could not be written;
    // nothing was written then.
    std::string error;
};

struct ParsedIcs {
    std::vector<CReminder> records; // in file order, duplicates of each other left in
    IcsImportReport report;         // approximated and refused filled in
};

// Reads the events of a file's bytes as the editor would store them;
// `now` is the moment an unsupported rule's next occurrence is taken from.
ParsedIcs ParseIcs(std::string_view bytes, std::time_t now);

// Imports `file` into the reminders folder. Events already present in either
// folder (same date, time, title and description) are skipped. Either every
// new event is written or none.
IcsImportReport ImportIcsFile(const std::string& file, const ReminderFolders& folders, bool dryRun,
                              std::time_t now);

} // namespace mornbell::reminders
