/*
 * Checks that reminder records survive the way out to iCalendar text and back, and that foreign
 * calendars are imported, simplified or refused. The first tests stay in memory: form input
 * becomes a record, ExportIcs turns records into text and ParseIcs reads them again. The fixture
 * tests at the end go through real files in a temporary folder and count what is left in the
 * reminder folder. One fixed moment, noon on 10 March 2026, serves as the current time throughout,
 * and the expected next dates are worked out from it.
 */
#include "common/atomic_file.h"
#include "common/path_case.h"
#include "reminders/event_input.h"
#include "reminders/icalendar.h"
#include "reminders/recurrence.h"
#include "reminders/reminder_files.h"
#include "tests/reminders/reminder_test_support.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace mornbell;
using namespace mornbell::reminders;

namespace {

// Moving this moment breaks the table of next dates below: the fortnightly series from 5 January
// is expected on 16 March because its date of 2 March has already passed.
const std::time_t kNow = test::Local(2026, 3, 10, 12);

CReminder Record(const EventInput& in) {
    return BuildEventRecord(in, kNow);
}

// An hour below 0 leaves allDay at its default, which the cases here use as an all-day event, and
// the minute is then ignored. Hour 0 is a real time, midnight, and makes a timed event.
EventInput Input(int y, int mo, int d, int h = -1, int mi = 0) {
    EventInput in;
    in.year = y;
    in.month = mo;
    in.day = d;
    if (h >= 0) {
        in.allDay = false;
        in.hour = h;
        in.minute = mi;
    }
    in.title = "t";
    return in;
}

// The records all get the same path, because the callers compare contents and not names. They
// travel in one calendar, so the round trip also has to keep their order.
ParsedIcs RoundTrip(const std::vector<CReminder>& records) {
    std::vector<ListedReminder> listed;
    for (const CReminder& r : records) {
        listed.push_back({"x.reminder", r, false});
    }
    return ParseIcs(ExportIcs(listed), kNow);
}

// The fields both sides carry; done and forwarded flags are states of this
// program only.
void ExpectSameEvent(const CReminder& a, const CReminder& b, const std::string& what) {
    EXPECT_EQ(a.m_strTitle, b.m_strTitle) << what;
    EXPECT_EQ(a.m_strDescription, b.m_strDescription) << what;
    EXPECT_EQ(a.m_stEvent.year, b.m_stEvent.year) << what;
    EXPECT_EQ(a.m_stEvent.month, b.m_stEvent.month) << what;
    EXPECT_EQ(a.m_stEvent.day, b.m_stEvent.day) << what;
    EXPECT_EQ(a.m_bAllDay, b.m_bAllDay) << what;
    // The time of an all-day event need not survive, so a differing hour or minute is no failure.
    // The repeat and remind blocks below work alike: their details count only while their switch
    // is on.
    if (a.m_bAllDay == 0) {
        EXPECT_EQ(a.m_stEvent.hour, b.m_stEvent.hour) << what;
        EXPECT_EQ(a.m_stEvent.minute, b.m_stEvent.minute) << what;
    }
    EXPECT_EQ(a.m_bRepeat, b.m_bRepeat) << what;
    if (a.m_bRepeat != 0) {
        EXPECT_EQ(a.m_strRepeatUnit, b.m_strRepeatUnit) << what;
        EXPECT_EQ(a.m_nAnchorDay, b.m_nAnchorDay) << what;
        EXPECT_EQ(a.m_bHasEndDate, b.m_bHasEndDate) << what;
        if (a.m_bHasEndDate != 0) {
            EXPECT_EQ(a.m_tEndDate, b.m_tEndDate) << what;
        }
    }
    EXPECT_EQ(a.m_bRemind, b.m_bRemind) << what;
    if (a.m_bRemind != 0) {
        EXPECT_EQ(a.m_strLead1, b.m_strLead1) << what;
        EXPECT_EQ(a.m_strLead2, b.m_strLead2) << what;
    }
    EXPECT_EQ(a.m_nType, b.m_nType) << what;
    EXPECT_EQ(a.m_bNotInCalendar, b.m_bNotInCalendar) << what;
    EXPECT_EQ(a.m_bForward, b.m_bForward) << what;
}

TEST(IcsRoundTrip, KeepsEveryFieldBothSidesHave) {
    struct Case {
        const char* what;
        EventInput in;
    };
    std::vector<Case> cases;
    // The input is taken by value, so the test can go on changing the same variable for the next
    // case without touching the one already stored.
    auto add = [&](const char* what, EventInput in) { cases.push_back({what, std::move(in)}); };
    EventInput in = Input(2026, 5, 4, 9, 30);
    in.title = "<a&b> \"q\" 100% za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87";
    // CRLF, semicolon, comma and backslash have a meaning of their own in iCalendar text, so they
    // need escaping on export and have to come back unchanged.
    in.description = "line one\r\nline two; with, commas\\ and a backslash";
    add("timed, texts", in);
    add("all day", Input(2026, 5, 4));
    // 31 January is the last day of its month and also an anchor that shorter months lack, so one
    // start date suits the monthly units as well as the plain ones.
    for (const RepeatUnit& unit : kRepeatUnitTable) {
        in = Input(2026, 1, 31, 18, 0);
        in.repeat = true;
        in.repeatUnit = unit.stored;
        add(unit.stored, in);
        // The same input goes in again with an end date, so the two cases of a unit differ in
        // nothing else.
        in.hasEndDate = true;
        in.endYear = 2027;
        in.endMonth = 6;
        in.endDay = 30;
        add(unit.stored, in);
    }
    // April has 30 days, so its 30th is also the last day. The series must still come back as
    // "month at selected day" with its anchor, not as "last day of month".
    for (int day : {28, 29, 30}) {
        in = Input(2026, 4, day);
        in.repeat = true;
        in.repeatUnit = "month at selected day";
        add("monthly on an anchor past 28", in);
    }
    in = Input(2024, 2, 29);
    in.repeat = true;
    in.repeatUnit = "year";
    add("29 February", in);
    for (const char* lead : kLeadTexts) {
        in = Input(2026, 6, 1, 14, 45);
        in.lead1 = lead;
        // The two leads differ in each case, so merging them into one alarm would show.
        in.lead2 = std::string(lead) == "1 day" ? "5 minutes" : "1 day";
        add(lead, in);
    }
    in = Input(2026, 6, 1);
    in.lead1 = "3 days";
    in.lead2 = kNoLeadText;
    add("all day, one lead", in);
    // The first lead still reads "3 days" here, but with the reminder off ExpectSameEvent leaves
    // the leads out of the comparison.
    in.remind = false;
    add("no reminder", in);
    for (int type : {0, 3, 17, 18, 27}) {
        in = Input(2026, 6, 2, 8, 0);
        in.type = type;
        add("type", in);
    }
    in = Input(2026, 6, 3, 8, 0);
    in.forward = true;
    in.notInCalendar = true;
    add("switches", in);

    std::vector<CReminder> records;
    for (const Case& c : cases) {
        records.push_back(Record(c.in));
    }
    ParsedIcs back = RoundTrip(records);
    ASSERT_TRUE(back.report.error.empty()) << back.report.error;
    // What the exporter writes has to lie wholly within what the importer can hold, so no event
    // may be refused or simplified.
    EXPECT_TRUE(back.report.refused.empty());
    EXPECT_TRUE(back.report.approximated.empty());
    // The loop below uses one index for both lists, so a lost or extra event must end the test
    // here. The index also goes into the failure text, since labels such as the unit names occur
    // twice.
    ASSERT_EQ(back.records.size(), records.size());
    for (size_t i = 0; i < records.size(); ++i) {
        ExpectSameEvent(records[i], back.records[i],
                        std::string(cases[i].what) + " #" + std::to_string(i));
    }
}

// A roll forward changes the stored date, and for "last day of month" the unit and anchor too, yet
// the series must keep its UID. Here 30 April becomes 31 May with anchor 99, which is exported as
// BYMONTHDAY=-1, the last day counted from the end.
TEST(IcsRoundTrip, RolledLastDaySeriesAndTheUidAcrossARollForward) {
    EventInput in = Input(2026, 4, 30, 7, 0);
    in.repeat = true;
    in.repeatUnit = "last day of month";
    CReminder r = Record(in);
    // Taken before the roll, because RollForward changes the record in place.
    const std::string uid = EventUid(r);
    RollForward(r); // now "month at selected day" with anchor 99
    EXPECT_EQ(EventUid(r), uid);
    EXPECT_EQ(RecurrenceRule(r), "FREQ=MONTHLY;BYMONTHDAY=-1");
    ParsedIcs back = RoundTrip({r});
    ASSERT_EQ(back.records.size(), 1u);
    EXPECT_EQ(back.records[0].m_stEvent.day, 31);
    // The import gives the series its original unit again, not the rolled form, so ExpectSameEvent
    // would not fit this record.
    EXPECT_EQ(back.records[0].m_strRepeatUnit, "last day of month");

    in = Input(2026, 1, 31, 9, 0);
    in.repeat = true;
    in.repeatUnit = "month at selected day";
    r = Record(in);
    RollForward(r);
    EXPECT_EQ(r.m_stEvent.day, 28);
    EXPECT_EQ(EventUid(r), EventUid(Record(in)));
    // BYSETPOS=-1 picks the last of the listed days that the month has: 28 in a common February,
    // 30 in April, 31 in March. A plain BYMONTHDAY=31 would skip the shorter months.
    EXPECT_EQ(RecurrenceRule(r), "FREQ=MONTHLY;BYMONTHDAY=28,29,30,31;BYSETPOS=-1");
    EXPECT_NE(EventUid(Record(Input(2026, 1, 1))), EventUid(Record(Input(2026, 1, 2))));
}

// The header takes three lines, so the first event begins on the fourth. The refusal test relies
// on this count, and the truncation cases rely on the length of the closing line.
std::string Calendar(const std::string& events) {
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:test\r\n" + events + "END:VCALENDAR\r\n";
}

// The events all carry the same UID, so tests with several events also show that the UID alone
// does not make two of them duplicates.
std::string Event(const std::string& body) {
    return "BEGIN:VEVENT\r\nUID:x\r\n" + body + "END:VEVENT\r\n";
}

// A series the record cannot express becomes a single event on its first date after now. Every
// third day from 5 January gives 12 March, 66 days later; the first Monday of March, the 2nd, has
// passed, so that rule gives 6 April. The rows without an RRULE keep their start, 5 January,
// although it lies in the past.
TEST(IcsImport, RulesTheRecordCannotHoldComeInAsTheirNextDate) {
    struct Case {
        const char* rule;
        // Only searched for within the reported reason, so the rest of that text may change
        // freely.
        const char* reason;
        int month;
        int day;
    };
    // 10 March 2026 is "now"; the events start on Monday 5 January 2026.
    const Case cases[] = {
        {"RRULE:FREQ=WEEKLY;INTERVAL=2\r\n", "INTERVAL=2", 3, 16},
        {"RRULE:FREQ=WEEKLY;BYDAY=MO,WE\r\n", "BYDAY with several days", 3, 11},
        {"RRULE:FREQ=WEEKLY\r\nEXDATE;VALUE=DATE:20260316\r\n", "EXDATE", 3, 23},
        {"RRULE:FREQ=MONTHLY;BYDAY=1MO\r\n", "RRULE", 4, 6},
        {"RRULE:FREQ=DAILY;INTERVAL=3\r\n", "INTERVAL=3", 3, 12},
        {"RDATE;VALUE=DATE:20260601\r\n", "RDATE", 1, 5},
        {"RECURRENCE-ID;VALUE=DATE:20260105\r\n", "RECURRENCE-ID", 1, 5},
    };
    for (const Case& c : cases) {
        ParsedIcs p = ParseIcs(
            Calendar(Event("SUMMARY:s\r\nDTSTART;VALUE=DATE:20260105\r\n" + std::string(c.rule))),
            kNow);
        ASSERT_EQ(p.records.size(), 1u) << c.rule;
        // Repeat has to be off: a record that went on repeating with a nearby unit would show
        // dates the calendar does not have.
        EXPECT_EQ(p.records[0].m_bRepeat, 0) << c.rule;
        EXPECT_EQ(p.records[0].m_stEvent.month, c.month) << c.rule;
        EXPECT_EQ(p.records[0].m_stEvent.day, c.day) << c.rule;
        ASSERT_EQ(p.report.approximated.size(), 1u) << c.rule;
        EXPECT_NE(p.report.approximated[0].reason.find(c.reason), std::string::npos)
            << p.report.approximated[0].reason;
    }
}

TEST(IcsImport, CountAlarmsAndCategories) {
    ParsedIcs p = ParseIcs(
        Calendar(
            Event("SUMMARY:count\r\nDTSTART:20260131T100000\r\nRRULE:FREQ=MONTHLY;COUNT=3\r\n"
                  "CATEGORIES:Work,birthday\r\n"
                  "BEGIN:VALARM\r\nACTION:DISPLAY\r\nTRIGGER:-PT20M\r\nEND:VALARM\r\n"
                  "BEGIN:VALARM\r\nACTION:DISPLAY\r\nTRIGGER:-P2D\r\nEND:VALARM\r\n"
                  "BEGIN:VALARM\r\nACTION:DISPLAY\r\nTRIGGER:-P9D\r\nEND:VALARM\r\n") +
            Event("SUMMARY:plain\r\nDTSTART:20260105T080000Z\r\nCATEGORIES:Nothing known\r\n"
                  "BEGIN:VALARM\r\nACTION:DISPLAY\r\nTRIGGER;VALUE=DATE-TIME:20260105T063000Z\r\n"
                  "END:VALARM\r\n")),
        kNow);
    ASSERT_EQ(p.records.size(), 2u);
    const CReminder& c = p.records[0];
    EXPECT_EQ(c.m_strRepeatUnit, "month at selected day");
    EXPECT_EQ(c.m_nAnchorDay, 31);
    // 31 January, 28 February, 31 March.
    EXPECT_EQ(c.m_bHasEndDate, 1);
    // The record stores an end date and no count. COUNT=3 includes the start, so the series ends
    // at the midnight of its third date.
    EXPECT_EQ(c.m_tEndDate, static_cast<uint32_t>(LocalMidnight(2026, 3, 31)));
    EXPECT_EQ(c.m_nType, 3);
    // The two nearest: 20 minutes (reminded 30 minutes before) and two days.
    EXPECT_EQ(c.m_strLead1, "30 minutes");
    // The record has room for two leads, so the nine-day alarm, the farthest of the three, is
    // dropped.
    EXPECT_EQ(c.m_strLead2, "2 days");
    EXPECT_EQ(c.m_bRemind, 1);
    const CReminder& plain = p.records[1];
    // 08:00 UTC is 09:00 in Warsaw in January.
    EXPECT_EQ(plain.m_stEvent.hour, 9);
    EXPECT_EQ(plain.m_nType, kOtherType);
    // The alarm is an absolute time, 06:30 UTC, which is 90 minutes before the start at 08:00 UTC.
    // It becomes the next longer lead, so the reminder comes early rather than late.
    EXPECT_EQ(plain.m_strLead1, "2 hours");
    EXPECT_EQ(plain.m_strLead2, kNoLeadText);
}

TEST(IcsImport, BadEventsAreRefusedWithTheirLine) {
    // One character over the limit, the shortest title that is too long.
    std::string big(kIcsTitleLimit + 1, 'x');
    ParsedIcs p =
        ParseIcs(Calendar(Event("SUMMARY:old\r\nDTSTART;VALUE=DATE:19491231\r\n") +
                          Event("SUMMARY:" + big + "\r\nDTSTART;VALUE=DATE:20260101\r\n") +
                          Event("SUMMARY:no start\r\n") +
                          Event("SUMMARY:late\r\nDTSTART;VALUE=DATE:20910101\r\n") +
                          Event("SUMMARY:good\r\nDTSTART;VALUE=DATE:20260101\r\n")),
                 kNow);
    // The good event comes last, which shows that the parser goes on after each refusal.
    ASSERT_EQ(p.records.size(), 1u);
    EXPECT_EQ(p.records[0].m_strTitle, "good");
    ASSERT_EQ(p.report.refused.size(), 4u);
    EXPECT_EQ(p.report.refused[0].line, 4);
    EXPECT_NE(p.report.refused[0].reason.find("1950"), std::string::npos);
    EXPECT_EQ(p.report.refused[1].line, 9);
    EXPECT_EQ(p.report.refused[2].line, 14);
    EXPECT_NE(p.report.refused[1].reason.find("SUMMARY"), std::string::npos);
    EXPECT_NE(p.report.refused[2].reason.find("DTSTART"), std::string::npos);
}

// Gives each test its own reminder folder with the archive inside it. The calendar file lies
// beside that folder, not in it, so Files() does not count it.
class IcsImportFile : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(root_ / "Reminders/Old_Reminders");
        folders_ = ReminderFolders::Below(root_ / "Reminders/");
    }
    size_t Files() { return ListReminderFiles(folders_.reminders).size(); }
    // Replaces the file of an earlier call. The check is an EXPECT because an ASSERT cannot be
    // used in a function that returns a value.
    std::string Write(const std::string& bytes) {
        std::string path = root_ / "in.ics";
        EXPECT_TRUE(WriteFileAtomically(path, bytes));
        return path;
    }
    test::TempFolder root_;
    ReminderFolders folders_;
};

TEST_F(IcsImportFile, TwiceAddsNothingTheSecondTime) {
    std::string file = Write(Calendar(Event("SUMMARY:a\r\nDTSTART;VALUE=DATE:20260101\r\n") +
                                      Event("SUMMARY:a\r\nDTSTART;VALUE=DATE:20260101\r\n") +
                                      Event("SUMMARY:b\r\nDTSTART:20260101T101500\r\n")));
    IcsImportReport dry = ImportIcsFile(file, folders_, true, kNow);
    // The dry run already leaves out the repeated event within the file, so its list matches that
    // of the real run.
    EXPECT_EQ(dry.imported.size(), 2u);
    EXPECT_EQ(Files(), 0u) << "a dry run writes nothing";
    IcsImportReport first = ImportIcsFile(file, folders_, false, kNow);
    ASSERT_TRUE(first.error.empty()) << first.error;
    EXPECT_EQ(first.imported.size(), 2u);
    EXPECT_EQ(first.duplicates, 1);
    CReminder r;
    ASSERT_TRUE(LoadReminder(first.imported[1].path, r));
    EXPECT_EQ(r.m_strTitle, "b");
    EXPECT_EQ(r.m_stEvent.minute, 15);
    IcsImportReport second = ImportIcsFile(file, folders_, false, kNow);
    EXPECT_TRUE(second.imported.empty());
    // Now all three events are duplicates: the two kinds are found in the folder, while the first
    // run counted just the repetition inside the file.
    EXPECT_EQ(second.duplicates, 3);
    EXPECT_EQ(Files(), 2u);
}

// Damage to the file as a whole sets the error and stops the import, unlike a single bad event,
// which is merely refused. Most cases hold an intact event too, and even that one must not be
// written.
TEST_F(IcsImportFile, BrokenFilesWriteNothing) {
    const std::string good = Calendar(Event("SUMMARY:a\r\nDTSTART;VALUE=DATE:20260101\r\n") +
                                      Event("SUMMARY:b\r\nDTSTART;VALUE=DATE:20260102\r\n"));
    std::string oversized = good;
    // The padding goes in as a property before the closing line, so the calendar keeps its
    // structure and size is what sets it apart.
    oversized.insert(oversized.find("END:VCALENDAR"),
                     "X-PAD:" + std::string(kIcsFileLimit, 'p') + "\r\n");
    std::string badUtf8 = good;
    // The title of the second event gets a lead byte without its continuation byte, after a first
    // event that is in order.
    badUtf8.replace(badUtf8.find("SUMMARY:b") + 8, 1, "\xC3\x28");
    // The last two lines take 15 and 12 bytes. Cutting 30 therefore reaches 3 bytes into the
    // DTSTART line of the second event, while cutting 5 leaves "END:VCALEN". The overlong case
    // spells a slash in two bytes, which UTF-8 forbids.
    const std::pair<const char*, std::string> cases[] = {
        {"truncated", good.substr(0, good.size() - 30)},
        {"cut in the last line", good.substr(0, good.size() - 5)},
        {"oversized", oversized},
        {"invalid UTF-8", badUtf8},
        {"overlong UTF-8", Calendar(Event("SUMMARY:\xC0\xAF\r\nDTSTART;VALUE=DATE:20260101\r\n"))},
        {"empty", ""},
        {"not iCalendar", "hello\r\n"},
        {"NUL",
         Calendar(Event(std::string("SUMMARY:a") + '\0' + "b\r\nDTSTART;VALUE=DATE:20260101\r\n"))},
    };
    for (const auto& [what, bytes] : cases) {
        IcsImportReport report = ImportIcsFile(Write(bytes), folders_, false, kNow);
        EXPECT_FALSE(report.error.empty()) << what;
        EXPECT_TRUE(report.imported.empty()) << what;
        EXPECT_EQ(Files(), 0u) << what;
    }
}

TEST_F(IcsImportFile, AFailedWriteTakesBackTheEventsWrittenBefore) {
    std::string file = Write(Calendar(Event("SUMMARY:a\r\nDTSTART;VALUE=DATE:20260101\r\n") +
                                      Event("SUMMARY:b\r\nDTSTART;VALUE=DATE:20260102\r\n")));
    // Every name of the second event's date is taken, so its write fails
    // after the first event's.
    for (int n = 1; n <= kMaxNamesPerDate; ++n) {
        char name[64];
        std::snprintf(name, sizeof name, "Reminders/2026_01_02_%03d.reminder", n);
        ASSERT_TRUE(WriteFileAtomically(root_ / name, ""));
    }
    IcsImportReport report = ImportIcsFile(file, folders_, false, kNow);
    EXPECT_FALSE(report.error.empty());
    EXPECT_TRUE(report.imported.empty());
    // Exactly the files planted above remain: the rollback removes what this import wrote and
    // leaves the others alone.
    EXPECT_EQ(Files(), static_cast<size_t>(kMaxNamesPerDate));
    EXPECT_FALSE(FileExists(root_ / "Reminders/2026_01_01_001.reminder"));
}

TEST_F(IcsImportFile, ExportWritesTheFoldersAndTheArchiveOnRequest) {
    ASSERT_TRUE(
        SaveReminder(root_ / "Reminders/2026_01_01_001.reminder", Record(Input(2026, 1, 1))));
    ASSERT_TRUE(SaveReminder(root_ / "Reminders/Old_Reminders/2025_01_01_001.reminder",
                             Record(Input(2025, 1, 1))));
    // A single byte is no complete record. The export skips the file and still succeeds, so one
    // damaged reminder does not block the rest.
    ASSERT_TRUE(WriteFileAtomically(root_ / "Reminders/2026_01_02_001.reminder", "\x01"));
    IcsExportResult r = ExportIcsFile(folders_, false, root_ / "out.ics");
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.exported, 1) << "the damaged file stays out";
    r = ExportIcsFile(folders_, true, root_ / "out.ics");
    EXPECT_EQ(r.exported, 2);
    // The target folder does not exist, so the write fails and has to be reported with a text.
    r = ExportIcsFile(folders_, false, root_ / "no/such/out.ics");
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.error.empty());
}

} // namespace
