/*
 * Works on reminder files from the command line: it lists, shows, adds and dismisses them,
 * evaluates and sweeps due ones, and exchanges events with iCalendar files. RunRemindersCommand
 * settles the folder, from --folder or the install folder in the settings, finds the handler in a
 * table and passes it the folders. A handler takes its options, counts the arguments that are
 * left, works through the reminder functions and prints JSON or text. After an event is added,
 * dismissed or imported, a running copy is asked to read the files again.
 */
#include "cli/cli_context.h"
#include "common/app_state.h"
#include "common/json_writer.h"
#include "common/path_case.h"
#include "common/settings_key.h"
#include "platform/single_instance.h"
#include "reminders/due_rules.h"
#include "reminders/event_input.h"
#include "reminders/icalendar.h"
#include "reminders/recurrence.h"
#include "reminders/reminder_actions.h"
#include "reminders/reminder_files.h"
#include "reminders/reminder_settings.h"
#include "reminders/sweep.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <strings.h>
#include <tuple>

namespace mornbell::cli {

using namespace mornbell::reminders;

namespace {

const char* const kRemindersUsage =
    "usage: reminders [--folder DIR] list | show FILE | due [--now \"YYYY-MM-DD HH:MM\"] | "
    "sweep [--now ...] | add --date YYYY-MM-DD [--time HH:MM[:SS] | --all-day] [--title T] "
    "[--description D] [--type N|NAME] [--repeat UNIT] [--end-date YYYY-MM-DD] [--lead1 L] "
    "[--lead2 L] [--no-remind] [--forward] [--not-in-calendar] | dismiss FILE 1|2 | "
    "export-ics FILE [--archive] | import-ics FILE [--dry-run]";

// Reads exactly count decimal digits starting at from, without sign or blanks. False means that
// the text is too short or holds another character, and value is then not to be used. With
// "2024-05-17", Digits(s, 5, 2, m) gives 5. The callers ask for four digits at most, so value
// cannot overflow.
bool Digits(const std::string& s, size_t from, size_t count, int& value) {
    if (from + count > s.size()) {
        return false;
    }
    value = 0;
    for (size_t i = from; i < from + count; ++i) {
        if (s[i] < '0' || s[i] > '9') {
            return false;
        }
        value = value * 10 + (s[i] - '0');
    }
    return true;
}

// YYYY-MM-DD of a date that exists, in the years a record's end-date time
// can hold.
bool ParseDate(const std::string& s, int& y, int& m, int& d) {
    // The length is tested first, which keeps the fixed positions within the text, and IsValidDate
    // last, as it needs all three numbers. So 2023-2-9 fails on its length, while 2023-02-29 fits
    // the pattern and is left to IsValidDate to refuse.
    return s.size() == 10 && s[4] == '-' && s[7] == '-' && Digits(s, 0, 4, y) &&
           Digits(s, 5, 2, m) && Digits(s, 8, 2, d) && y >= 1970 && y <= 2099 &&
           IsValidDate(y, m, d);
}

// Accepts HH:MM or HH:MM:SS with two digits in each part: 09:05 gives 9, 5 and 0 seconds, while
// 9:05 fails on its length.
bool ParseTime(const std::string& s, int& h, int& mi, int& sec) {
    sec = 0;
    bool shape = (s.size() == 5 || (s.size() == 8 && s[5] == ':' && Digits(s, 6, 2, sec))) &&
                 s[2] == ':' && Digits(s, 0, 2, h) && Digits(s, 3, 2, mi);
    // shape has to come first: when it is false, h and mi may not have been written, and the
    // ranges are then not looked at.
    return shape && h <= 23 && mi <= 59 && sec <= 59;
}

// "YYYY-MM-DD HH:MM" in local time.
bool ParseNow(const std::string& s, std::time_t& now) {
    int y, m, d, h, mi, sec;
    // Ten characters of date, one blank and five of time make 16, so seconds cannot be given here
    // although ParseTime would take them. The size test also keeps substr(11) within the text.
    if (s.size() != 16 || s[10] != ' ' || !ParseDate(s.substr(0, 10), y, m, d) ||
        !ParseTime(s.substr(11), h, mi, sec)) {
        return false;
    }
    std::tm tm{};
    // tm counts years from 1900 and months from 0, so 2024-05 becomes 124 and 4.
    tm.tm_year = y - 1900;
    tm.tm_mon = m - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    // With -1 mktime works out from the time zone rules whether summer time is in force at that
    // moment.
    tm.tm_isdst = -1;
    now = std::mktime(&tm);
    // mktime answers -1 for a time that it cannot represent.
    return now != static_cast<std::time_t>(-1);
}

// The shortest decimal that reads back as the same single-precision number.
double ShortestFloat(float f) {
    char buf[32];
    // Nine significant digits are enough for a finite single-precision number to read back the
    // same, so the loop finds a match by then. 1.1f matches at six digits already and comes out as
    // 1.1, not as 1.10000002384.
    for (int digits = 6; digits <= 9; ++digits) {
        std::snprintf(buf, sizeof buf, "%.*g", digits, static_cast<double>(f));
        if (std::strtof(buf, nullptr) == f) {
            break;
        }
    }
    return std::strtod(buf, nullptr);
}

// A damaged record also says so ("damaged": true) after its fields.
void WriteRecord(JsonWriter& json, const std::string& path, const CReminder& r,
                 bool damaged = false) {
    const SystemTime& t = r.m_stEvent;
    // The keys are literal texts, so renaming a member of CReminder does not change the JSON;
    // changing a key here does.
    json.BeginObject()
        .Field("path", path)
        .Key("m_fVersion")
        .Double(ShortestFloat(r.m_fVersion))
        .Field("m_strDescription", r.m_strDescription)
        .Key("m_stEvent")
        .BeginObject()
        .Field("year", t.year)
        .Field("month", t.month)
        .Field("dayOfWeek", t.dayOfWeek)
        .Field("day", t.day)
        .Field("hour", t.hour)
        .Field("minute", t.minute)
        .Field("second", t.second)
        .Field("millisecond", t.millisecond)
        .EndObject()
        .Field("m_nAnchorDay", r.m_nAnchorDay)
        .Field("m_bRepeat", r.m_bRepeat)
        .Field("m_strEvery", r.m_strEvery)
        .Field("m_strRepeatUnit", r.m_strRepeatUnit)
        .Field("m_bRemind", r.m_bRemind)
        .Field("m_strLead1", r.m_strLead1)
        .Field("m_strLead2", r.m_strLead2)
        .Field("m_bLead1Done", r.m_bLead1Done)
        .Field("m_bLead2Done", r.m_bLead2Done)
        .Field("m_strTitle", r.m_strTitle)
        .Field("m_bAllDay", r.m_bAllDay)
        .Field("m_bNotInCalendar", r.m_bNotInCalendar)
        .Field("m_bForward", r.m_bForward)
        .Field("m_bLead1Forwarded", r.m_bLead1Forwarded)
        .Field("m_bLead2Forwarded", r.m_bLead2Forwarded)
        .Field("m_tEndDate", static_cast<long long>(r.m_tEndDate))
        .Field("m_bHasEndDate", r.m_bHasEndDate)
        .Field("m_nType", r.m_nType);
    // Written just for a damaged record, so a reader has to take a missing key as false.
    if (damaged) {
        json.Key("damaged").Bool(true);
    }
    json.EndObject();
}

std::string DateText(const CReminder& r) {
    char buf[48];
    const SystemTime& t = r.m_stEvent;
    // The time fields of an all-day event are left out of the text, as ListedEarlier leaves them
    // out of the order.
    if (r.m_bAllDay != 0) {
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d all-day", t.year, t.month, t.day);
    } else {
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d", t.year, t.month, t.day, t.hour,
                      t.minute);
    }
    return buf;
}

std::string RepeatText(const CReminder& r) {
    // The unit counts just when the repeat flag is set; a unit stored without the flag is not
    // shown.
    return r.m_bRepeat != 0 ? "every " + r.m_strRepeatUnit : "once";
}

std::string LeadsText(const CReminder& r) {
    // Without the reminder flag the stored lead texts are ignored. Otherwise the first lead is
    // shown, and the second is added unless it holds kNoLeadText.
    if (r.m_bRemind == 0) {
        return "no reminder";
    }
    return r.m_strLead2 == kNoLeadText ? r.m_strLead1 : r.m_strLead1 + ", " + r.m_strLead2;
}

// Earlier events first; an all-day event at the start of its day; events of
// the same moment in the order of their file names.
bool ListedEarlier(const ListedReminder& a, const ListedReminder& b) {
    // false sorts before true, so !allDay puts an all-day event ahead of one at 00:00 on the same
    // day. Its stored hour, minute and second are replaced by 0, which makes all all-day events of
    // one date equal.
    auto key = [](const ListedReminder& f) {
        const SystemTime& t = f.record.m_stEvent;
        const bool allDay = f.record.m_bAllDay != 0;
        return std::make_tuple(t.year, t.month, t.day, !allDay, allDay ? 0 : t.hour,
                               allDay ? 0 : t.minute, allDay ? 0 : t.second);
    };
    const auto ka = key(a);
    const auto kb = key(b);
    // File names decide between equal keys. An event compared with itself gives false, as
    // std::sort requires of its comparison.
    return ka != kb ? ka < kb : BaseName(a.path) < BaseName(b.path);
}

int List(CliContext& ctx, const ReminderFolders& folders) {
    if (ctx.args.size() != 1) {
        return ctx.Usage("reminders list takes no arguments");
    }
    std::vector<ListedReminder> files = ListReminders(folders.reminders);
    // Sorted before the two outputs part, so JSON and text give the same order.
    std::sort(files.begin(), files.end(), ListedEarlier);
    if (ctx.json) {
        JsonWriter json;
        json.BeginArray();
        for (const ListedReminder& f : files) {
            WriteRecord(json, f.path, f.record, f.damaged);
        }
        json.EndArray();
        ctx.Print(json.Text());
        return kExitOk;
    }
    std::string out;
    for (const ListedReminder& f : files) {
        if (f.damaged) {
            // What reading made of the rest would only mislead.
            out += BaseName(f.path) + "  damaged record, kept as it is\n";
            continue;
        }
        out += BaseName(f.path) + "  " + DateText(f.record) + "  " + f.record.m_strTitle + "  " +
               RepeatText(f.record) + "  " + LeadsText(f.record) + "\n";
    }
    // Written by length, so a null byte inside a title would not cut the list short.
    std::fwrite(out.data(), 1, out.size(), stdout);
    return kExitOk;
}

int Show(CliContext& ctx, const ReminderFolders& folders) {
    if (ctx.args.size() != 2) {
        return ctx.Usage("usage: reminders show FILE");
    }
    std::string path = ctx.args[1];
    // A name without a slash is looked up in the reminders folder; with one it is used as a path,
    // so ./a.reminder means a file in the current folder.
    if (path.find('/') == std::string::npos) {
        path = ResolveName(folders.reminders, path);
    }
    CReminder r;
    // Tells a complete read from a repaired one. A repaired record still loads and is shown with a
    // note, whereas Dismiss refuses it.
    ReminderRead how = ReminderRead::Complete;
    if (!LoadReminder(path, r, SystemClock(), &how)) {
        return ctx.Fail("cannot read " + path);
    }
    if (ctx.json) {
        JsonWriter json;
        WriteRecord(json, path, r, how == ReminderRead::Repaired);
        ctx.Print(json.Text());
        return kExitOk;
    }
    const SystemTime& t = r.m_stEvent;
    char event[96];
    std::snprintf(event, sizeof event, "%04d-%02d-%02d %02d:%02d:%02d.%03d (day of week %d)",
                  t.year, t.month, t.day, t.hour, t.minute, t.second, t.millisecond, t.dayOfWeek);
    char version[32];
    // ShortestFloat has already settled the digits, nine at most, so %.9g prints them without a
    // tail: 1.1f shows as 1.1.
    std::snprintf(version, sizeof version, "%.9g", ShortestFloat(r.m_fVersion));
    std::string out = "path: " + path + "\n";
    if (how == ReminderRead::Repaired) {
        out += "note: the record is damaged; the fields after the damage have their defaults\n";
    }
    // The calls below follow the order of the keys in WriteRecord; a new member needs a line here
    // and a key there.
    auto line = [&out](const char* name, const std::string& value) {
        out += std::string(name) + ": " + value + "\n";
    };
    line("m_fVersion", version);
    line("m_strDescription", r.m_strDescription);
    line("m_stEvent", event);
    line("m_nAnchorDay", std::to_string(r.m_nAnchorDay));
    line("m_bRepeat", std::to_string(r.m_bRepeat));
    line("m_strEvery", r.m_strEvery);
    line("m_strRepeatUnit", r.m_strRepeatUnit);
    line("m_bRemind", std::to_string(r.m_bRemind));
    line("m_strLead1", r.m_strLead1);
    line("m_strLead2", r.m_strLead2);
    line("m_bLead1Done", std::to_string(r.m_bLead1Done));
    line("m_bLead2Done", std::to_string(r.m_bLead2Done));
    line("m_strTitle", r.m_strTitle);
    line("m_bAllDay", std::to_string(r.m_bAllDay));
    line("m_bNotInCalendar", std::to_string(r.m_bNotInCalendar));
    line("m_bForward", std::to_string(r.m_bForward));
    line("m_bLead1Forwarded", std::to_string(r.m_bLead1Forwarded));
    line("m_bLead2Forwarded", std::to_string(r.m_bLead2Forwarded));
    line("m_tEndDate", std::to_string(r.m_tEndDate));
    line("m_bHasEndDate", std::to_string(r.m_bHasEndDate));
    line("m_nType", std::to_string(r.m_nType));
    std::fwrite(out.data(), 1, out.size(), stdout);
    return kExitOk;
}

// A running copy reads the files again at once instead of at its next
// re-check; without one there is nobody to tell.
void TellRunningCopy() {
    std::string error;
    // The result and the error text are ignored: the files are already written, so a request that
    // reaches nobody does not make the command fail.
    platform::SendRefreshRequest(error);
}

// Takes --now; false (after printing the error) when it does not parse.
bool TakeNow(CliContext& ctx, std::time_t& now, int& rc) {
    std::string text;
    bool missing = false;
    // Set first, so the current time holds when --now is not given.
    now = std::time(nullptr);
    if (ctx.TakeOption("--now", text, missing) && !ParseNow(text, now)) {
        rc = ctx.Usage("--now needs a local time \"YYYY-MM-DD HH:MM\": " + text);
        return false;
    }
    // --now without a value makes TakeOption answer false, which skips the test above, so that
    // case is caught here.
    if (missing) {
        rc = ctx.Usage("--now needs a local time \"YYYY-MM-DD HH:MM\"");
        return false;
    }
    return true;
}

int Due(CliContext& ctx, const ReminderFolders& folders) {
    std::time_t now;
    // Both variables start without a value. TakeNow sets now at its start and sets rc before it
    // answers false, the one case in which rc is read.
    int rc;
    if (!TakeNow(ctx, now, rc)) {
        return rc;
    }
    if (ctx.args.size() != 1) {
        return ctx.Usage("usage: reminders due [--now \"YYYY-MM-DD HH:MM\"]");
    }
    // The same now goes into reading the records and into evaluating them, so with --now both work
    // from one moment and not from the running clock.
    std::vector<DueMoment> moments =
        EvaluateDue(ListReminders(folders.reminders, FixedClock(now)), now);
    if (ctx.json) {
        JsonWriter json;
        json.BeginArray();
        for (const DueMoment& m : moments) {
            json.BeginObject().Field("path", m.path).Field("kind", m.kind).Key("late");
            // A moment that is not due yet but wants a re-check has no kind of lateness.
            m.due ? json.Bool(m.late) : json.Null();
            // Written as null when no re-check is wanted, so the key is present for each moment.
            json.Key("recheckSeconds");
            m.recheckSeconds ? json.Number(*m.recheckSeconds) : json.Null();
            json.EndObject();
        }
        json.EndArray();
        ctx.Print(json.Text());
        return kExitOk;
    }
    std::string out;
    for (const DueMoment& m : moments) {
        out += m.path + "  kind " + std::to_string(m.kind) + "  " +
               (m.due ? (m.late ? "LATE" : "CURRENT") : "not due");
        if (m.recheckSeconds) {
            out += "  recheck in " + std::to_string(*m.recheckSeconds) + " s";
        }
        out += "\n";
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    return kExitOk;
}

// Both outputs of Sweep print these words. The return after the switch gives an empty word for a
// value outside the listed kinds.
const char* KindName(SweepEvent::Kind kind) {
    switch (kind) {
    case SweepEvent::Kind::Archived:
        return "archived";
    case SweepEvent::Kind::Rolled:
        return "rolled";
    case SweepEvent::Kind::DeleteFailed:
        return "delete-failed";
    case SweepEvent::Kind::CopyFailed:
        return "copy-failed";
    case SweepEvent::Kind::WriteFailed:
        return "write-failed";
    case SweepEvent::Kind::NoFreeName:
        return "no-free-name";
    case SweepEvent::Kind::Restored:
        return "restored";
    case SweepEvent::Kind::Damaged:
        return "damaged";
    }
    return "";
}

int Sweep(CliContext& ctx, const ReminderFolders& folders) {
    std::time_t now;
    int rc;
    if (!TakeNow(ctx, now, rc)) {
        return rc;
    }
    if (ctx.args.size() != 1) {
        return ctx.Usage("usage: reminders sweep [--now \"YYYY-MM-DD HH:MM\"]");
    }
    std::vector<SweepEvent> events;
    SweepHooks hooks;
    // A fixed clock makes the restoring and all the sweeps judge by one moment. --now does not
    // make this a trial run: the files are changed all the same.
    hooks.clock = FixedClock(now);
    // Captures events by reference, so the vector has to outlive the calls below. They append in
    // the order of their work, so reports from restoring come before those from the sweeps.
    hooks.report = [&events](const SweepEvent& e) { events.push_back(e); };
    // As the reminder page starts: leftovers of killed writers go, archived
    // future events come back, then sweeps until nothing changes.
    RemoveLeftoverTemporaryFiles(folders);
    RestoreFromArchive(folders, hooks);
    SweepState state;
    int sweeps = SweepUntilStable(folders, state, hooks);
    bool failed = false;
    for (const SweepEvent& e : events) {
        // These four kinds make the command fail. A damaged record is listed but does not, and
        // archived, rolled and restored are work that succeeded.
        failed = failed || e.kind == SweepEvent::Kind::DeleteFailed ||
                 e.kind == SweepEvent::Kind::CopyFailed ||
                 e.kind == SweepEvent::Kind::WriteFailed || e.kind == SweepEvent::Kind::NoFreeName;
    }
    if (ctx.json) {
        JsonWriter json;
        json.BeginObject().Field("sweeps", sweeps).Key("events").BeginArray();
        for (const SweepEvent& e : events) {
            json.BeginObject().Field("kind", KindName(e.kind)).Field("from", e.from);
            if (!e.to.empty()) {
                json.Field("to", e.to);
            }
            json.EndObject();
        }
        json.EndArray().EndObject();
        ctx.Print(json.Text());
    } else {
        std::string out;
        for (const SweepEvent& e : events) {
            out += std::string(KindName(e.kind)) + "  " + e.from;
            if (!e.to.empty()) {
                out += " -> " + e.to;
            }
            out += "\n";
        }
        std::fwrite(out.data(), 1, out.size(), stdout);
    }
    if (failed) {
        // Goes to stderr, so the list or the JSON on stdout stays free of it. The list is handed
        // out first because the message refers to it.
        std::fprintf(stderr, "mornbellctl: some files could not be moved; see the list\n");
        return kExitFailed;
    }
    return kExitOk;
}

int Add(CliContext& ctx, const ReminderFolders& folders) {
    EventInput in;
    bool missing = false;
    // Passes the shared missing flag along, so one test after all the options catches whichever of
    // them lacks its value.
    auto option = [&](const char* name, std::string& out) {
        return ctx.TakeOption(name, out, missing);
    };
    std::string date, time, type, unit, endDate;
    bool hasDate = option("--date", date);
    bool hasTime = option("--time", time);
    bool hasType = option("--type", type);
    bool hasUnit = option("--repeat", unit);
    bool hasEnd = option("--end-date", endDate);
    option("--title", in.title);
    option("--description", in.description);
    option("--lead1", in.lead1);
    option("--lead2", in.lead2);
    bool allDay = ctx.TakeFlag("--all-day");
    // Reminders are on unless --no-remind is given; the check on --forward further down depends on
    // this.
    in.remind = !ctx.TakeFlag("--no-remind");
    in.forward = ctx.TakeFlag("--forward");
    in.notInCalendar = ctx.TakeFlag("--not-in-calendar");
    if (missing) {
        return ctx.Usage("an option of reminders add is missing its value");
    }
    // RunRemindersCommand found the command in ctx.args[0], so the size is at least 1 here, and
    // ctx.args[1] exists whenever the test is true.
    if (ctx.args.size() != 1) {
        return ctx.Usage("unexpected argument to reminders add: " + ctx.args[1]);
    }
    if (!hasDate) {
        return ctx.Usage("reminders add needs --date YYYY-MM-DD");
    }
    if (!ParseDate(date, in.year, in.month, in.day)) {
        return ctx.Usage("not a date (YYYY-MM-DD, 1970-2099): " + date);
    }
    if (hasTime && allDay) {
        return ctx.Usage("--time and --all-day exclude each other");
    }
    if (hasTime) {
        // The one place that writes in.allDay. Without --time the default of EventInput stands,
        // and --all-day itself is used just to rule out --time.
        in.allDay = false;
        if (!ParseTime(time, in.hour, in.minute, in.second)) {
            return ctx.Usage("not a time (HH:MM or HH:MM:SS): " + time);
        }
    }
    if (hasType) {
        in.type = EventTypeIndex(type);
        // A negative index means that the text is no known type.
        if (in.type < 0) {
            return ctx.Usage("unknown event type: " + type);
        }
    }
    if (hasUnit) {
        if (!IsRepeatUnit(unit)) {
            return ctx.Usage("unknown repetition unit: " + unit);
        }
        in.repeat = true;
        in.repeatUnit = unit;
    }
    if (hasEnd) {
        // in.repeat is set by the step above, so the unit has to be handled before the end date.
        if (!in.repeat) {
            return ctx.Usage("--end-date needs --repeat");
        }
        if (!ParseDate(endDate, in.endYear, in.endMonth, in.endDay)) {
            return ctx.Usage("not a date (YYYY-MM-DD, 1970-2099): " + endDate);
        }
        in.hasEndDate = true;
    }
    // Both leads are tested even when their options are not given, so the defaults in EventInput
    // have to pass these tests too.
    if (!IsFirstLead(in.lead1)) {
        return ctx.Usage("unknown first lead: " + in.lead1);
    }
    if (!IsSecondLead(in.lead2)) {
        return ctx.Usage("unknown second lead: " + in.lead2);
    }
    if (in.forward && !in.remind) {
        return ctx.Usage("--forward needs reminders (drop --no-remind)");
    }
    // A missing folder is an error and is not created, so a mistyped --folder does not become a
    // new place for events.
    if (!FolderExists(folders.reminders)) {
        return ctx.Fail("no reminders folder " + folders.reminders);
    }
    // File names are made from the date of the event. An empty result means that none is free for
    // that date, and nothing is written then.
    std::optional<std::string> path =
        MakeReminderFileName(folders.reminders, in.year, in.month, in.day);
    if (!path) {
        return ctx.Fail("all 999 file names of " + date + " are taken; no event was added");
    }
    std::string error;
    if (!SaveReminder(*path, BuildEventRecord(in, std::time(nullptr)), &error)) {
        return ctx.Fail(error);
    }
    // Comes after the save, or the running copy could read the folder before the new file is
    // there.
    TellRunningCopy();
    if (ctx.json) {
        JsonWriter json;
        json.BeginObject().Field("path", *path).EndObject();
        ctx.Print(json.Text());
    } else {
        ctx.Print(*path);
    }
    return kExitOk;
}

// What the page's dismiss does: the done flag of one moment, then one sweep.
int Dismiss(CliContext& ctx, const ReminderFolders& folders) {
    // The size is tested first, so ctx.args[2] is read just when it exists. Once this has passed,
    // the text is 1 or 2 and the choice of kind below needs no third case.
    if (ctx.args.size() != 3 || (ctx.args[2] != "1" && ctx.args[2] != "2")) {
        return ctx.Usage("usage: reminders dismiss FILE 1|2");
    }
    std::string path = ctx.args[1];
    if (path.find('/') == std::string::npos) {
        path = ResolveName(folders.reminders, path);
    }
    int kind = ctx.args[2] == "1" ? 1 : 2;
    // Only a whole reminder record is rewritten: any other file would come
    // back as a repaired record and lose its own bytes.
    CReminder r;
    ReminderRead how = ReminderRead::Complete;
    std::string name = BaseName(path);
    // The suffix has nine characters and is compared without regard to case. A longer name is
    // demanded, so a.REMINDER passes while a file called just .reminder does not.
    bool suffix = name.size() > 9 && strcasecmp(name.c_str() + name.size() - 9, ".reminder") == 0;
    // The suffix is tested first, so another kind of file is not even read; how is looked at after
    // a successful load.
    if (!suffix || !LoadReminder(path, r, SystemClock(), &how) || how != ReminderRead::Complete) {
        return ctx.Fail("not a readable reminder file: " + path);
    }
    std::string error;
    if (!DismissReminder(path, kind, &error)) {
        return ctx.Fail("cannot write " + path + (error.empty() ? "" : ": " + error));
    }
    // The hooks keep their defaults, so no report is gathered here: what the sweep moves is not
    // printed and does not change the exit code.
    SweepHooks hooks;
    SweepState state;
    SweepReminders(folders, state, hooks);
    TellRunningCopy();
    if (ctx.json) {
        JsonWriter json;
        json.BeginObject().Field("path", path).Field("kind", kind).EndObject();
        ctx.Print(json.Text());
    } else {
        ctx.Print("dismissed " + path + " " + std::to_string(kind));
    }
    return kExitOk;
}

int ExportIcs(CliContext& ctx, const ReminderFolders& folders) {
    // Taken out first, so that export-ics and FILE are the two arguments left. FILE is passed on
    // as given, without the lookup in the reminders folder that show and dismiss make.
    bool archive = ctx.TakeFlag("--archive");
    if (ctx.args.size() != 2) {
        return ctx.Usage("reminders export-ics FILE [--archive]");
    }
    IcsExportResult result = ExportIcsFile(folders, archive, ctx.args[1]);
    if (!result.ok) {
        return ctx.Fail("cannot write " + ctx.args[1] + ": " + result.error);
    }
    if (ctx.json) {
        JsonWriter json;
        json.BeginObject().Field("exported", result.exported).EndObject();
        ctx.Print(json.Text());
    } else {
        ctx.Print("exported " + std::to_string(result.exported) + " events to " + ctx.args[1]);
    }
    return kExitOk;
}

int ImportIcs(CliContext& ctx, const ReminderFolders& folders) {
    bool dryRun = ctx.TakeFlag("--dry-run");
    if (ctx.args.size() != 2) {
        return ctx.Usage("reminders import-ics FILE [--dry-run]");
    }
    if (!FolderExists(folders.reminders)) {
        return ctx.Fail("no reminders folder " + folders.reminders);
    }
    // A dry run takes the same path through the import and fills the same report, so both outputs
    // below serve the two cases.
    IcsImportReport report = ImportIcsFile(ctx.args[1], folders, dryRun, std::time(nullptr));
    if (!report.error.empty()) {
        return ctx.Fail(ctx.args[1] + ": " + report.error);
    }
    // After a dry run, or when nothing was imported, there is no new file for a running copy to
    // read.
    if (!dryRun && !report.imported.empty()) {
        TellRunningCopy();
    }
    if (ctx.json) {
        JsonWriter json;
        json.BeginObject().Key("imported").BeginArray();
        for (const auto& i : report.imported) {
            json.BeginObject().Field("path", i.path).Field("title", i.title).EndObject();
        }
        json.EndArray().Field("duplicates", report.duplicates).Key("approximated").BeginArray();
        for (const auto& a : report.approximated) {
            json.BeginObject().Field("title", a.title).Field("reason", a.reason).EndObject();
        }
        json.EndArray().Key("refused").BeginArray();
        for (const auto& r : report.refused) {
            json.BeginObject().Field("line", r.line).Field("reason", r.reason).EndObject();
        }
        json.EndArray().EndObject();
        ctx.Print(json.Text());
        return kExitOk;
    }
    std::string text;
    for (const auto& i : report.imported) {
        // The path may be empty and is then left out together with the two blanks after it.
        text += (dryRun ? "would import " : "imported ") + (i.path.empty() ? "" : i.path + "  ") +
                i.title + "\n";
    }
    for (const auto& a : report.approximated) {
        text += "next date only: " + a.title + " (" + a.reason + ")\n";
    }
    for (const auto& r : report.refused) {
        text += "refused: line " + std::to_string(r.line) + ": " + r.reason + "\n";
    }
    // Duplicates are counted and not listed, and the line is printed for a count of 0 too.
    text += std::to_string(report.duplicates) + " already present\n";
    std::fputs(text.c_str(), stdout);
    return kExitOk;
}

} // namespace

int RunRemindersCommand(CliContext& ctx) {
    std::string folder;
    bool missing = false;
    // Taken before ctx.args[0] is read, since the option may stand ahead of the command, as in
    // reminders --folder D list.
    bool hasFolder = ctx.TakeOption("--folder", folder, missing);
    if (missing) {
        return ctx.Usage("--folder needs a folder");
    }
    if (ctx.args.empty()) {
        return ctx.Usage(kRemindersUsage);
    }
    // Refers to an element of ctx.args, so it is not to be read once a handler has started taking
    // options out of that vector.
    const std::string& command = ctx.args[0];
    // The handlers share one signature, so a new command needs just a function and an entry here,
    // besides its words in the usage texts.
    static const std::pair<const char*, int (*)(CliContext&, const ReminderFolders&)> kCommands[] =
        {{"list", List},
         {"show", Show},
         {"due", Due},
         {"sweep", Sweep},
         {"add", Add},
         {"dismiss", Dismiss},
         {"export-ics", ExportIcs},
         {"import-ics", ImportIcs}};
    int (*run)(CliContext&, const ReminderFolders&) = nullptr;
    // The loop runs on after a match; the names differ from each other, so one entry at most
    // applies.
    for (const auto& [name, fn] : kCommands) {
        if (command == name) {
            run = fn;
        }
    }
    // Tested before the settings are read, so a mistyped command is reported as such even when no
    // install folder is configured.
    if (run == nullptr) {
        return ctx.Usage("unknown reminders command '" + command + "'");
    }
    if (!hasFolder) {
        // The folder the program uses: below the install folder it stored.
        CSettingsKey root;
        std::string install;
        if (!root.Open(Hive::CurrentUser, kSettingsRoot) ||
            !root.ReadString(kInstallFolderValue, install, kValueCapacity) || install.empty()) {
            return ctx.Fail(std::string("no install folder is configured (") + kInstallFolderValue +
                            "); use --folder DIR");
        }
        // The install folder has to be turned into the reminders folder first, whereas a folder
        // given with --folder is used as it stands.
        folder = RemindersFolderFor(install);
    }
    return run(ctx, ReminderFolders::Below(folder));
}

bool ParseLocalMinute(const std::string& text, std::time_t& now) {
    // ParseNow is local to this file; this passes its fixed form, such as "2024-05-17 09:05", on
    // to code outside it.
    return ParseNow(text, now);
}

} // namespace mornbell::cli
