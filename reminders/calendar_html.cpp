/*
 * Turns the collected calendar days into linked HTML pages. GenerateYearPage() builds a year out
 * of twelve month blocks, and each block writes its week pages on the way, so these are written
 * before the year page that links to them. Week pages link each record by its bare file name;
 * GenerateDetailPage() takes such a link, finds the record through ResolveDetailLink() and writes
 * its description under that same name. Calendar pages collect write failures in a PageReport,
 * while a detail page hands back its error.
 */
#include "reminders/calendar_html.h"

#include "common/html_escape.h"

#include "common/atomic_file.h"
#include "common/language_table.h"
#include "common/path_case.h"
#include "reminders/recurrence.h"
#include "reminders/reminder_files.h"

#include <algorithm>
#include <strings.h>

namespace mornbell::reminders {
namespace {

constexpr int kMonthNameLine = 249;    // + month 1..12
constexpr int kWeekdayShortLine = 262; // SU .. SA
constexpr int kWeekdayNameLine = 269;  // + weekday, 0 = Sunday
constexpr int kAllDayLine = 667;

std::string N(long v) {
    return std::to_string(v);
}

std::string MonthName(int month) {
    return month >= 1 && month <= 12 ? Lang(kMonthNameLine + month) : std::string();
}

// 0 = Sunday.
int WeekdayOf(int year, int month, int day) {
    // Day number 0 has to be a Thursday, as 1 January 1970 was: 0 + 4 = 4. For earlier days % can
    // be negative: -5 + 4 = -1, which becomes 6, Saturday.
    long w = (DayNumber(year, month, day) + 4) % 7;
    return static_cast<int>(w < 0 ? w + 7 : w);
}

// Changes A to Z only. The other bytes of UTF-8 text pass untouched, so letters outside ASCII keep
// their case.
std::string AsciiLower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

// The text must be longer than the suffix: a bare ".task" has no name in front and does not match.
bool EndsWithNoCase(std::string_view text, std::string_view suffix) {
    return text.size() > suffix.size() && strncasecmp(text.data() + text.size() - suffix.size(),
                                                      suffix.data(), suffix.size()) == 0;
}

// Keys grow with the date, so comparing two of them compares the days: 20240229 comes before
// 20240301.
int DateKey(const CivilDate& d) {
    return DayKey(d.year, d.month, d.day);
}

std::string TableStart() {
    return "<center>\r\n<table border=0 cellspacing=0 cellpadding=0 align=\"CENTER\" "
           "width=100%>\r\n";
}

std::string Heading(const std::string& text) {
    return "<tr bgcolor=9bbad6><td colspan=4><b><font size=+2><center>" + text +
           "\r\n<tr><td>\r\n<tr><td>\r\n";
}

// "Month d, yyyy" of a stored time in local time.
std::string LocalDateText(std::time_t t) {
    CivilDate d = LocalDateOf(t);
    return MonthName(d.month) + " " + N(d.day) + ", " + N(d.year);
}

} // namespace

std::string CalendarPageHead() {
    return "<HTML>\r\n<META http-equiv=\"Content-Type\" content=\"text/html; "
           "charset=utf-8\">\r\n<TITLE>Mornbell generated file</TITLE>\r\n<BODY link=\"#0000ff\" "
           "vlink=\"#0000ff\" BGCOLOR=ffffff>\r\n";
}

std::string EscapeRecordText(std::string_view text) {
    // Quotes stay as typed: the pages only show record texts between tags.
    return EscapeHtml(text, false);
}

// Works on bytes: letters, digits and - . _ ~ stay, and each other byte becomes % with two hex
// digits, so "my task" gives "my%20task". This also covers ?, # and /, which a link would
// otherwise take as the end of the name or as a folder.
std::string PercentEncodeName(std::string_view name) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : name) {
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                     c == '-' || c == '.' || c == '_' || c == '~';
        if (plain) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

// Undoes PercentEncodeName(). A % without two hex digits after it fails the whole text, so a
// caller never gets a half-decoded name; a + stays a plus.
std::optional<std::string> PercentDecode(std::string_view text) {
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') {
            return c - '0';
        }
        if (c >= 'a' && c <= 'f') {
            return c - 'a' + 10;
        }
        if (c >= 'A' && c <= 'F') {
            return c - 'A' + 10;
        }
        return -1;
    };
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // Both digits must lie inside the text: "%4" has size 2, and 0 + 2 >= 2 refuses it.
        if (i + 2 >= text.size()) {
            return std::nullopt;
        }
        int hi = hex(text[i + 1]);
        int lo = hex(text[i + 2]);
        if (hi < 0 || lo < 0) {
            return std::nullopt;
        }
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return out;
}

// Each day fills three columns of the preformatted month, like the blank cells in MonthBlock(): "
// 7 " or "17 ". Today is green and larger; of the other days with events, past ones are black and
// coming ones red. More than one event adds bold.
std::string DayNumberHtml(int n, bool today, bool past, size_t events) {
    const std::string d = N(n);
    const bool small = n < 10;
    if (today) {
        std::string inner;
        if (events == 0) {
            inner = "<font color=#00aa00 size=+1>" + d + "</font>";
        } else if (events == 1) {
            inner = "<font color=#006600 size=+1>" + d + "</font>";
        } else {
            inner = "<font color=#006600 size=+1><b>" + d + "</b></font>";
        }
        return small ? " " + inner + " " : inner + "<font size=1> </font>";
    }
    if (events == 0) {
        return small ? " " + d + " " : d + " ";
    }
    const std::string color = past ? "#000000" : "#ff0000";
    std::string inner = events == 1 ? "<font color=" + color + ">" + d + "</font>"
                                    : "<font color=" + color + "><b>" + d + "</b></font>";
    return small ? " " + inner + " " : inner + " ";
}

// --- the calendar's pages -----------------------------------------------

CalendarPages::CalendarPages(std::string folder, const CalendarDays& days, const Clock& clock,
                             ClockForm clockForm)
    : folder_(std::move(folder)), days_(days), today_(LocalDateOf(clock())),
      clockForm_(std::move(clockForm)) {}

std::string CalendarPages::YearPageName(int calendarYear, int year) {
    if (year == calendarYear) {
        return "index.html";
    }
    if (year == calendarYear - 1) {
        return "index0.html";
    }
    if (year == calendarYear + 1) {
        return "index1.html";
    }
    return {};
}

// A failed write is noted and the run goes on, so one bad file does not stop the other pages. The
// report is the caller's, which lets a single one gather the year page and its week pages.
void CalendarPages::Write(const std::string& name, const std::string& bytes,
                          PageReport& report) const {
    const std::string path = JoinPath(folder_, name);
    std::string error;
    if (WriteFileAtomically(path, bytes, &error)) {
        report.written.push_back(name);
    } else {
        report.failures.push_back(path + ": " + error);
    }
}

std::string LegendPage() {
    return CalendarPageHead() + "<h2>" + Lang(309) + "</h2>\r\n<ul>" + "<li>" + Lang(310) +
           "\r\n<li>" + Lang(311) + "\r\n" + "<li>" + Lang(312) + "\r\n</ul>\r\n</html>";
}

PageReport CalendarPages::WriteLegend() const {
    PageReport report;
    Write("legenda.html", LegendPage(), report);
    return report;
}

PageReport CalendarPages::GenerateYearPage(int year) const {
    PageReport report;
    const std::string name = YearPageName(days_.calendarYear, year);
    if (name.empty()) {
        return report;
    }
    // Building the text also writes the week pages and adds them to report, so they precede the
    // year page in its list.
    std::string page = YearPage(year, report);
    Write(name, page, report);
    return report;
}

std::string CalendarPages::YearPage(int year, PageReport& report) const {
    std::string out = CalendarPageHead();
    out += "<center>\r\n<table border=1 cellspacing=0 cellpadding=0 align=\"CENTER\">\r\n";
    out += "<tr bgcolor=9bbad6><td><center><font size=-1>" + Lang(314) + " " +
           MonthName(today_.month) + " " + N(today_.day) + ", " + N(today_.year) +
           "<td colspan=2><b><font size=+2><center>" + N(year) +
           "<td><font size=-1><center><a href=\"legenda.html\">" + Lang(315) +
           "</a>\r\n<tr><td colspan=4>\r\n<tr><td colspan=4>\r\n";
    // Three bands of four months: first is 1, 5 and 9. Each band is a row of names and then a row
    // of month blocks.
    for (int first = 1; first <= 9; first += 4) {
        out += "<tr>";
        for (int m = first; m < first + 4; ++m) {
            out += "<td BGCOLOR=dcdcdc><center>" + MonthName(m) + ", " + N(year);
        }
        out += "\r\n";
        for (int m = first; m < first + 4; ++m) {
            out += (m == first ? "<tr><TD>" : "<td>") + MonthBlock(year, m, report);
        }
    }
    out += "</table>\r\n</html>\r\n";
    return out;
}

namespace {

struct MonthShape {
    int first; // weekday of the 1st, 1 = Sunday
    int days;
    int weeks;
};

MonthShape ShapeOf(int year, int month) {
    MonthShape s;
    s.first = WeekdayOf(year, month, 1) + 1;
    s.days = DaysInMonth(month, year);
    // Day n stands at position n + first - 1 in rows of seven, so row 5 begins with day 30 - first
    // and row 6 with day 37 - first; a row counts if the month has that day. 31 days from a
    // Saturday (first = 7) give 23 and 30, so six rows; 28 days from a Sunday give 29 and 36, so
    // four.
    s.weeks = 4 + (30 - s.first <= s.days ? 1 : 0) + (37 - s.first <= s.days ? 1 : 0);
    return s;
}

} // namespace

std::string CalendarPages::MonthBlock(int year, int month, PageReport& report) const {
    const MonthShape shape = ShapeOf(year, month);
    std::string out = "\r\n<pre>";
    out += "\r\n\r\n " + Lang(kWeekdayShortLine) + " " + Lang(kWeekdayShortLine + 1) + " ";
    out += Lang(kWeekdayShortLine + 2) + " " + Lang(kWeekdayShortLine + 3) + " ";
    out += Lang(kWeekdayShortLine + 4) + " " + Lang(kWeekdayShortLine + 5) + " ";
    out += Lang(kWeekdayShortLine + 6) + " <br>";
    const int todayKey = DateKey(today_);
    for (int w = 1; w <= shape.weeks; ++w) {
        // The file name here and the link below are built from the same three numbers and have to
        // stay alike.
        Write("week" + N(w) + "_" + N(month) + "_" + N(year) + ".html", WeekPage(year, month, w),
              report);
        out += " <a href=week" + N(w) + "_" + N(month) + "_" + N(year) + ".html>";
        for (int p = 7 * (w - 1) + 1; p <= 7 * w; ++p) {
            // Turns a grid position back into a day: with first = 7, position 7 is day 1 and
            // positions 1 to 6 are blank.
            int n = p - shape.first + 1;
            if (n < 1 || n > shape.days) {
                out += "   ";
                continue;
            }
            const int key = DayKey(year, month, n);
            const CalendarDay* day = days_.Find(year, month, n);
            out += DayNumberHtml(n, key == todayKey, key < todayKey, day ? day->EventCount() : 0);
        }
        out += "</a> \r\n";
    }
    return out;
}

std::string CalendarPages::WeekPage(int year, int month, int week) const {
    const MonthShape shape = ShapeOf(year, month);
    // The same grid as in MonthBlock(), cut to the days of the month: with first = 7 and 31 days,
    // week 1 is day 1 alone, week 2 is 2 to 8 and week 6 is 30 to 31.
    const int from = std::max(1, 7 * (week - 1) + 2 - shape.first);
    const int to = std::min(shape.days, 7 * week + 1 - shape.first);
    std::string out = CalendarPageHead();
    out += "<center>\r\n<table border=0 cellspacing=0 cellpadding=0 align=\"CENTER\" "
           "width=100%>\r\n";
    out += "<tr bgcolor=9bbad6><td colspan=4><b><font size=+2><center>" + MonthName(month) + " " +
           N(from) + " - " + N(to) + ", " + N(year) + "\r\n<tr><td>\r\n<tr><td>\r\n";
    for (int d = from; d <= to; ++d) {
        out += DayBlock(year, month, d);
    }
    return out;
}

// Shows reminders first and then tasks, each in the order of the cell. Titles are escaped and file
// names percent-encoded, since either may hold characters that mean something in HTML or in a
// link.
std::string CalendarPages::DayBlock(int year, int month, int day) const {
    const bool isToday = DayKey(year, month, day) == DateKey(today_);
    std::string out = isToday ? "<tr><td BGCOLOR=ffffcc width=\"100%\" nowrap align=\"left\">"
                              : "<tr><td BGCOLOR=dcdcdc width=\"100%\" nowrap align=\"left\">";
    out += "<b>" + Lang(kWeekdayNameLine + WeekdayOf(year, month, day)) + "</b>&nbsp&nbsp" +
           MonthName(month) + " " + N(day) + ", " + N(year);
    out += "\r\n<tr><TD BGCOLOR=ededed>";
    const CalendarDay* cell = days_.Find(year, month, day);
    if (cell == nullptr || cell->EventCount() == 0) {
        return out + "&nbsp";
    }
    out += "<ul>\r\n";
    for (const auto& entry : cell->reminders) {
        const CalendarReminder& r = *entry;
        out += "<li><a href=\"" + PercentEncodeName(BaseName(r.path)) + "\">" +
               EscapeRecordText(r.title) + "</a> (" +
               (r.allDay ? Lang(kAllDayLine)
                         : FormatTimeOfDay(r.hour, r.minute, 0, false, clockForm_)) +
               ")\r\n";
    }
    for (const CalendarTask& t : cell->tasks) {
        out += "<li><a href=\"" + PercentEncodeName(BaseName(t.path)) + "\">" +
               EscapeRecordText(t.title) + "</a> (" + AsciiLower(Lang(711)) + ", " +
               AsciiLower(Lang(735)) + " " + AsciiLower(Lang(t.done ? 726 : 727)) + ")\r\n";
    }
    return out;
}

// --- description pages ---------------------------------------------------

std::string ReminderDescriptionPage(const CReminder& r, const ClockForm& clockForm) {
    std::string out = CalendarPageHead() + TableStart() + Heading(EscapeRecordText(r.m_strTitle));
    out += "<table border=0 cellspacing=4 cellpadding=4><tr><td BGCOLOR=dcdcdc>";
    out += Lang(62) + " <td BGCOLOR=ededed> " + MonthName(r.m_stEvent.month) + " " +
           N(r.m_stEvent.day) + ", " + N(r.m_stEvent.year) + "<br>\r\n";
    out += "<tr><td BGCOLOR=dcdcdc>";
    out += Lang(246) + " <td BGCOLOR=ededed> " +
           (r.m_bAllDay != 0
                ? Lang(kAllDayLine)
                : FormatTimeOfDay(r.m_stEvent.hour, r.m_stEvent.minute, 0, false, clockForm));
    if (r.m_bRepeat != 0 && r.m_bHasEndDate != 0) {
        out += "\r\n<tr><td BGCOLOR=dcdcdc>" + Lang(665) + " <td BGCOLOR=ededed> " +
               LocalDateText(static_cast<std::time_t>(r.m_tEndDate)) + "<br>\r\n";
    } else {
        out += "\r\n<tr><td BGCOLOR=dcdcdc>" + Lang(665) + " <td BGCOLOR=ededed> " + Lang(666) +
               "\r\n";
    }
    // A type outside the known range is shown as kOtherType, so that 1000 + type stays within the
    // lines of the type names.
    const int type = r.m_nType >= 0 && r.m_nType < kEventTypeCount ? r.m_nType : kOtherType;
    // The line ends in its own colon in most languages; a second one is
    // added only where it does not.
    std::string typeLabel = Lang(1043);
    if (typeLabel.empty() || typeLabel.back() != ':') {
        typeLabel += ":";
    }
    out += "\r\n<tr><td BGCOLOR=dcdcdc>" + typeLabel + " <td BGCOLOR=ededed> " + Lang(1000 + type) +
           " \r\n";
    out += "</table>\r\n";
    if (!r.m_strDescription.empty()) {
        // Escaped text in a preformatted block keeps the line breaks of the description.
        out += "\r\n<hr><pre>" + EscapeRecordText(r.m_strDescription) + "</pre><hr>";
    }
    return out;
}

std::string TaskDescriptionPage(const CTask& t) {
    std::string out =
        CalendarPageHead() + TableStart() + Heading(EscapeRecordText(t.m_strTaskTitle));
    out += "<table border=0 cellspacing=4 cellpadding=4><tr><td BGCOLOR=dcdcdc>";
    out += Lang(734) + " <td BGCOLOR=ededed> " + LocalDateText(static_cast<std::time_t>(t.m_tDue)) +
           "<br>\r\n";
    out += "<tr><td BGCOLOR=dcdcdc>";
    out += Lang(735) + " <td BGCOLOR=ededed> " + Lang(t.m_bTaskDone != 0 ? 726 : 727);
    out += "\r\n<tr><td BGCOLOR=dcdcdc>" + Lang(736) + " <td BGCOLOR=ededed> " +
           N(t.m_nTaskPriority) + "\r\n";
    out += "</table>\r\n";
    if (!t.m_strTaskMemo.empty()) {
        out += "\r\n<hr><pre>" + EscapeRecordText(t.m_strTaskMemo) + "</pre><hr>";
    }
    return out;
}

LinkKind KindOfLink(std::string_view href) {
    // A query or fragment is no part of a record's name.
    href = href.substr(0, href.find_first_of("?#"));
    if (EndsWithNoCase(href, ".reminder")) {
        return LinkKind::Reminder;
    }
    if (EndsWithNoCase(href, ".task")) {
        return LinkKind::Task;
    }
    return LinkKind::Other;
}

std::optional<DetailLink> ResolveDetailLink(std::string_view href, const CalendarSources& sources) {
    const LinkKind kind = KindOfLink(href);
    if (kind == LinkKind::Other) {
        return std::nullopt;
    }
    href = href.substr(0, href.find_first_of("?#"));
    // The pages link names only; whatever folder the browser put in front
    // of one is not the record's.
    size_t slash = href.find_last_of('/');
    // The cut at the last slash comes before decoding, so a %2F in the name turns into a slash
    // that the test below refuses.
    std::optional<std::string> name =
        PercentDecode(slash == std::string_view::npos ? href : href.substr(slash + 1));
    // Leaves one plain file name. The length 2 keeps the NUL in the search set, as the literal
    // alone would end at it. The kind is asked again because "x/.reminder" passes as a whole, but
    // its name ".reminder" does not.
    if (!name || name->empty() || *name == "." || *name == ".." ||
        name->find_first_of(std::string_view("/\0", 2)) != std::string::npos ||
        KindOfLink(*name) != kind) {
        return std::nullopt;
    }
    std::vector<std::string> folders;
    if (kind == LinkKind::Reminder) {
        // The order matters: a record found in both folders is taken from the reminders folder.
        folders = {sources.remindersFolder, sources.archiveFolder};
    } else {
        folders = {sources.taskFolder};
    }
    for (const std::string& folder : folders) {
        if (folder.empty()) {
            continue;
        }
        std::string path = JoinPath(folder, *name);
        if (FileExists(path)) {
            return DetailLink{*name, path, kind == LinkKind::Task};
        }
    }
    return std::nullopt;
}

// Writes the description page for one link. Both pointers may be null; pageName is set only on
// success and error only on failure. The page gets the record's file name, so the relative link in
// a week page leads to it when both lie in the same folder.
bool GenerateDetailPage(const std::string& folder, std::string_view href,
                        const CalendarSources& sources, const ClockForm& clockForm,
                        std::string* pageName, std::string* error) {
    auto fail = [error](const std::string& why) {
        if (error != nullptr) {
            *error = why;
        }
        return false;
    };
    std::optional<DetailLink> link = ResolveDetailLink(href, sources);
    if (!link) {
        return fail("no record of that name: " + std::string(href));
    }
    std::string page;
    if (link->task) {
        CTask t;
        if (!LoadTask(link->source, t)) {
            return fail("cannot read " + link->source);
        }
        page = TaskDescriptionPage(t);
    } else {
        // A damaged record would show made-up fields as the event's.
        auto load = [](const std::string& path, CReminder& r) {
            ReminderRead how = ReminderRead::Complete;
            // Both tests are needed: LoadReminder() can return true and still report a record that
            // is not complete.
            return LoadReminder(path, r, SystemClock(), &how) && how == ReminderRead::Complete;
        };
        CReminder r;
        if (!load(link->source, r)) {
            // The reminders folder's copy may be gone to the archive since
            // the page was written.
            std::string archived = JoinPath(sources.archiveFolder, link->name);
            if (sources.archiveFolder.empty() || !load(archived, r)) {
                return fail("cannot read " + link->source);
            }
        }
        page = ReminderDescriptionPage(r, clockForm);
    }
    std::string why;
    if (!WriteFileAtomically(JoinPath(folder, link->name), page, &why)) {
        return fail(JoinPath(folder, link->name) + ": " + why);
    }
    if (pageName != nullptr) {
        *pageName = link->name;
    }
    return true;
}

} // namespace mornbell::reminders
