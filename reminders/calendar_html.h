#pragma once

#include "common/time_of_day.h"
#include "reminders/calendar_days.h"
#include "reminders/clock.h"
#include "reminders/recurrence.h"
#include "reminders/reminder.h"
#include "reminders/task.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mornbell::reminders {

// Every page starts with this; it declares UTF-8, the encoding of the texts.
std::string CalendarPageHead();

// Record texts in pages: '&', '<' and '>' as character references.
std::string EscapeRecordText(std::string_view text);

// A file name as one href component: every byte but letters, digits and
// "-._~" as %XX.
std::string PercentEncodeName(std::string_view name);
// nullopt for a broken %XX.
std::optional<std::string> PercentDecode(std::string_view text);

// The number of day n of a month block. `past` and `today` exclude each
// other; `events` counts the reminders and tasks of the day.
std::string DayNumberHtml(int n, bool today, bool past, size_t events);

// Pages that could not be written: one "path: reason" each.
struct PageReport {
    std::vector<std::string> failures;
    std::vector<std::string> written; // file names inside the folder
    bool Ok() const { return failures.empty(); }
};

// Writes the calendar's pages into one folder. Each file is written whole
// through a temporary file, so a failure never leaves an earlier run's page
// standing as if it were new: it is reported.
class CalendarPages {
public:
    CalendarPages(std::string folder, const CalendarDays& days, const Clock& clock,
                  ClockForm clockForm);

    PageReport WriteLegend() const;
    // The year page of calendar year - 1, the calendar year or + 1 and the
    // week pages of its months; other years write nothing.
    PageReport GenerateYearPage(int year) const;

    // "index0.html", "index.html", "index1.html"; empty for other years.
    static std::string YearPageName(int calendarYear, int year);

    std::string YearPage(int year, PageReport& report) const;
    std::string WeekPage(int year, int month, int week) const;

private:
    std::string MonthBlock(int year, int month, PageReport& report) const;
    std::string DayBlock(int year, int month, int day) const;
    void Write(const std::string& name, const std::string& bytes, PageReport& report) const;

    std::string folder_;
    const CalendarDays& days_;
    CivilDate today_;
    ClockForm clockForm_;
};

std::string LegendPage();
std::string ReminderDescriptionPage(const CReminder& record, const ClockForm& clockForm);
std::string TaskDescriptionPage(const CTask& task);

// A followed link to a record's description page.
struct DetailLink {
    std::string name;   // the record's file name, the page's name too
    std::string source; // the record file
    bool task = false;
};

enum class LinkKind { Other, Reminder, Task };
// What a link in the pages points to, by its name ("*.reminder", "*.task").
LinkKind KindOfLink(std::string_view href);

// A link honoured only for a name that exists as a file directly in the
// reminders folder, then the archive (reminders) or the task folder (tasks);
// nullopt for anything else, a name with a folder in it included.
std::optional<DetailLink> ResolveDetailLink(std::string_view href, const CalendarSources& sources);

// Writes the description page of a followed link into `folder` under the
// record's name. False, with `error`, when the link names no record, the
// record cannot be read or the page cannot be written.
bool GenerateDetailPage(const std::string& folder, std::string_view href,
                        const CalendarSources& sources, const ClockForm& clockForm,
                        std::string* pageName = nullptr, std::string* error = nullptr);

} // namespace mornbell::reminders
