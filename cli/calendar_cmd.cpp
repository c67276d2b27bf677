/*
 * Writes the reminder calendar as HTML pages, lists its days, or writes a single detail page.
 * RunCalendarCommand picks the handler and fills a Setting with the folders to read; export and
 * days then add the day, year and view from their options. Both build the same kind of
 * CalendarDays, which export turns into a legend and three year pages and days prints as JSON or
 * text. The page command goes straight from a name to its file. Export and page stop before
 * writing anything if no language file can be read, while days needs none.
 */
#include "cli/cli_context.h"
#include "common/app_state.h"
#include "common/json_writer.h"
#include "common/language_table.h"
#include "common/path_case.h"
#include "common/settings_key.h"
#include "common/time_of_day.h"
#include "reminders/calendar_days.h"
#include "reminders/calendar_html.h"
#include "reminders/event_input.h"
#include "reminders/recurrence.h"
#include "reminders/reminder_files.h"
#include "reminders/reminder_settings.h"
#include "reminders/task.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>

namespace mornbell::cli {

using namespace mornbell::reminders;

namespace {

const char* const kCalendarUsage =
    "usage: calendar [--folder DIR] export [--year Y] [--today YYYY-MM-DD] [--view N] DIR | "
    "days --year Y [--today YYYY-MM-DD] [--view N] | page NAME [DIR]";

// What every calendar command works on.
struct Setting {
    CalendarSources sources;
    std::string htmlFolder; // the program's HTML_files
    // Noon of the given day with --today, otherwise the present time. The page command leaves
    // this, the year and the view at 0.
    std::time_t today = 0;
    int year = 0;
    int view = 0;
};

// Accepts exactly ten characters with dashes in the fifth and eighth places, years 1950 to 2090
// and real dates only: "2030-02-30" has the right form but is refused. `t` is left alone when one
// of these checks fails.
bool ParseDay(const std::string& s, std::time_t& t) {
    int y = 0;
    int m = 0;
    int d = 0;
    if (s.size() != 10 || s[4] != '-' || s[7] != '-' || !ParseInt(s.substr(0, 4), y) ||
        !ParseInt(s.substr(5, 2), m) || !ParseInt(s.substr(8, 2), d) || y < 1950 || y > 2090 ||
        !IsValidDate(y, m, d)) {
        return false;
    }
    // Noon, so that no daylight-saving change moves it to another date.
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = m - 1;
    tm.tm_mday = d;
    tm.tm_hour = 12;
    // Lets mktime find out whether daylight-saving time applies on that day.
    tm.tm_isdst = -1;
    t = std::mktime(&tm);
    return t != static_cast<std::time_t>(-1);
}

// Takes the date packed as one number: 20300305 gives 2030, then 203003 % 100 = 3, then 5, printed
// as "2030-03-05".
std::string DateText(int key) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", key / 10000, key / 100 % 100, key % 100);
    return buf;
}

// The pages are written in the words of the configured language file.
bool LoadLanguage(std::string& why) {
    CSettingsKey root;
    std::string file;
    // Unopened settings, an absent value and an empty value all count as no language file.
    if (!root.Open(Hive::CurrentUser, kSettingsRoot) ||
        !root.ReadString(kLanguagePathValue, file, kValueCapacity) || file.empty()) {
        why = std::string("no language file is configured (") + kLanguagePathValue + ")";
        return false;
    }
    // Tried here first so that an unreadable file gets its own message.
    if (!std::ifstream(file, std::ios::binary)) {
        why = "cannot read language file " + file;
        return false;
    }
    // Called for its effect on the language table; the line it returns is not used.
    LanguageLine(0, 1, file.c_str());
    return true;
}

// Takes --year, --today and --view; false after printing the error.
bool TakeCalendarOptions(CliContext& ctx, Setting& s, bool needYear, int& rc) {
    std::string text;
    bool missing = false;
    // The default, which --today replaces.
    s.today = std::time(nullptr);
    if (ctx.TakeOption("--today", text, missing) && !ParseDay(text, s.today)) {
        rc = ctx.Usage("--today needs a date YYYY-MM-DD (1950-2090): " + text);
        return false;
    }
    bool hasYear = ctx.TakeOption("--year", text, missing);
    if (hasYear && (!ParseInt(text, s.year) || s.year < 1950 || s.year > 2090)) {
        rc = ctx.Usage("--year needs a year 1950-2090: " + text);
        return false;
    }
    if (!hasYear) {
        if (needYear) {
            rc = ctx.Usage("calendar days needs --year Y");
            return false;
        }
        // The year follows --today: with 2031-06-01 and no --year, 2031 is exported.
        s.year = LocalDateOf(s.today).year;
    }
    // The valid views are 0 to 1 + kEventTypeCount, which is also the range the message names.
    if (ctx.TakeOption("--view", text, missing) &&
        (!ParseInt(text, s.view) || s.view < 0 || s.view >= 2 + kEventTypeCount)) {
        rc = ctx.Usage("--view needs 0 to " + std::to_string(1 + kEventTypeCount) + ": " + text);
        return false;
    }
    if (missing) {
        rc = ctx.Usage("an option of calendar is missing its value");
        return false;
    }
    return true;
}

// Writes the legend and the pages of the year before, the year itself and the year after. A file
// that fails does not stop the rest, but the command then ends with kExitFailed.
int Export(CliContext& ctx, Setting& s) {
    int rc = kExitOk;
    if (!TakeCalendarOptions(ctx, s, false, rc)) {
        return rc;
    }
    if (ctx.args.size() != 2) {
        return ctx.Usage(kCalendarUsage);
    }
    std::string why;
    if (!LoadLanguage(why)) {
        return ctx.Fail(why);
    }
    const std::string dir = ctx.args[1];
    if (!EnsureFolder(dir)) {
        return ctx.Fail("cannot create folder " + dir);
    }
    // The days and the pages get the same fixed clock, so both work with the same today.
    CalendarDays days = BuildCalendarDays(s.sources, s.year, s.view, FixedClock(s.today));
    CalendarPages pages(dir, days, FixedClock(s.today), ReadClockForm());
    // The legend's report is the base to which each year's written files and failures are added.
    PageReport all = pages.WriteLegend();
    for (int year : {s.year - 1, s.year, s.year + 1}) {
        PageReport one = pages.GenerateYearPage(year);
        all.written.insert(all.written.end(), one.written.begin(), one.written.end());
        all.failures.insert(all.failures.end(), one.failures.begin(), one.failures.end());
    }
    for (const std::string& f : all.failures) {
        // Failures go to standard error, so JSON on standard output stays readable by a program.
        std::fprintf(stderr, "mornbellctl: cannot write %s\n", f.c_str());
    }
    if (ctx.json) {
        JsonWriter json;
        json.BeginObject().Field("year", s.year).Key("files").BeginArray();
        for (const std::string& name : all.written) {
            json.String(name);
        }
        json.EndArray().EndObject();
        ctx.Print(json.Text());
    } else {
        ctx.Print("wrote " + std::to_string(all.written.size()) + " pages of " +
                  std::to_string(s.year) + " into " + dir);
    }
    return all.Ok() ? kExitOk : kExitFailed;
}

// Prints the days that have events, one line each in text form. The year is required here, unlike
// for export.
int Days(CliContext& ctx, Setting& s) {
    int rc = kExitOk;
    if (!TakeCalendarOptions(ctx, s, true, rc)) {
        return rc;
    }
    if (ctx.args.size() != 1) {
        return ctx.Usage(kCalendarUsage);
    }
    CalendarDays days = BuildCalendarDays(s.sources, s.year, s.view, FixedClock(s.today));
    JsonWriter json;
    json.BeginObject().Key("days").BeginArray();
    std::string text;
    for (const auto& [key, day] : days.days) {
        // Days without events appear in neither form.
        if (day.EventCount() == 0) {
            continue;
        }
        json.BeginObject().Field("date", DateText(key)).Key("reminders").BeginArray();
        text += DateText(key);
        for (const auto& r : day.reminders) {
            // JSON carries the full path and the text only the file name, as in "2030-03-05
            // a.reminder  task b".
            json.String(r->path);
            text += "  " + BaseName(r->path);
        }
        json.EndArray().Key("tasks").BeginArray();
        for (const CalendarTask& t : day.tasks) {
            json.String(t.path);
            text += "  task " + BaseName(t.path);
        }
        json.EndArray().EndObject();
        text += "\n";
    }
    json.EndArray().EndObject();
    if (ctx.json) {
        ctx.Print(json.Text());
    } else if (!text.empty()) {
        std::fputs(text.c_str(), stdout);
    }
    return kExitOk;
}

// Writes into DIR if given, otherwise into the program's HTML folder. That folder is unknown
// without a configured install folder, so DIR is then required.
int Page(CliContext& ctx, Setting& s) {
    if (ctx.args.size() < 2 || ctx.args.size() > 3) {
        return ctx.Usage(kCalendarUsage);
    }
    std::string why;
    if (!LoadLanguage(why)) {
        return ctx.Fail(why);
    }
    const std::string dir = ctx.args.size() == 3 ? ctx.args[2] : s.htmlFolder;
    if (dir.empty() || !EnsureFolder(dir)) {
        return ctx.Fail("cannot create folder " + dir);
    }
    // The name as the pages link it, so that a name with any characters in
    // it is found the same way a followed link is.
    std::string name;
    // `name` receives the name of the written file, which is joined to the folder for the output;
    // `why` receives the reason for a failure.
    if (!GenerateDetailPage(dir, PercentEncodeName(ctx.args[1]), s.sources, ReadClockForm(), &name,
                            &why)) {
        return ctx.Fail(why);
    }
    std::string path = JoinPath(dir, name);
    if (ctx.json) {
        JsonWriter json;
        json.BeginObject().Field("path", path).EndObject();
        ctx.Print(json.Text());
    } else {
        ctx.Print(path);
    }
    return kExitOk;
}

} // namespace

int RunCalendarCommand(CliContext& ctx) {
    std::string folder;
    bool missing = false;
    // Taken before args[0] is looked at, so --folder may stand before or after the command's name.
    bool hasFolder = ctx.TakeOption("--folder", folder, missing);
    if (missing) {
        return ctx.Usage("--folder needs a folder");
    }
    if (ctx.args.empty()) {
        return ctx.Usage(kCalendarUsage);
    }
    // The handlers share one signature, so a new command needs only a function and an entry here.
    static const std::pair<const char*, int (*)(CliContext&, Setting&)> kCommands[] = {
        {"export", Export}, {"days", Days}, {"page", Page}};
    int (*run)(CliContext&, Setting&) = nullptr;
    for (const auto& [name, fn] : kCommands) {
        if (ctx.args[0] == name) {
            run = fn;
        }
    }
    // An unknown command is refused before any settings are read.
    if (run == nullptr) {
        return ctx.Usage("unknown calendar command '" + ctx.args[0] + "'");
    }
    CSettingsKey root;
    std::string install;
    bool opened = root.Open(Hive::CurrentUser, kSettingsRoot);
    if (opened) {
        // Read even with --folder, because the HTML and task folders still come from the install
        // folder. It stays empty if the settings cannot be opened.
        root.ReadString(kInstallFolderValue, install, kValueCapacity);
    }
    if (!hasFolder) {
        if (install.empty()) {
            return ctx.Fail(std::string("no install folder is configured (") + kInstallFolderValue +
                            "); use --folder DIR");
        }
        folder = RemindersFolderFor(install);
    }
    Setting s;
    ReminderFolders folders = ReminderFolders::Below(folder);
    s.sources.remindersFolder = folders.reminders;
    s.sources.archiveFolder = folders.archive;
    if (!install.empty()) {
        s.htmlFolder = ResolveName(install, "HTML_files");
        // The task folder is set only when this setting is on; otherwise it stays empty.
        if (opened && root.Number(kShowTasksInCalendarValue) != 0) {
            s.sources.taskFolder = TaskFolderFor(install);
        }
    }
    return run(ctx, s);
}

} // namespace mornbell::cli
