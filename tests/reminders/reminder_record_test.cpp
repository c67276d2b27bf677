/*
 * Checks how reminder records are decoded, repaired, encoded, named, listed and archived, and how
 * stored texts, editor input and task records are turned into their results. The record tests load
 * fixture files and compare them with Sample(), one event with all its fields filled, or with
 * SampleAsVersion(), which puts back the defaults for fields that an older version lacks. Fixtures
 * are loaded under a fixed clock because the load time becomes the end date of older records.
 * Tests that create files work in a TempFolder of their own, while the display test loads the
 * process-wide language table and has to free it again.
 */
#include "common/atomic_file.h"
#include "common/language_table.h"
#include "reminders/display_text.h"
#include "reminders/event_input.h"
#include "reminders/reminder.h"
#include "reminders/reminder_files.h"
#include "reminders/task.h"
#include "tests/reminders/reminder_test_support.h"
#include "tests/support/fifo_guard.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

using namespace mornbell;
using namespace mornbell::reminders;

namespace {

constexpr std::time_t kLoadTime = 1234567890;

std::string Fixture(const std::string& name) {
    return test::FixtureDir("reminders") + "/" + name;
}

// Uses EXPECT rather than ASSERT because a gtest ASSERT cannot return from a function that has a
// result. After a failed load the test therefore goes on with whatever r holds.
CReminder LoadFixture(const std::string& name, ReminderRead* how = nullptr) {
    CReminder r;
    EXPECT_TRUE(LoadReminder(Fixture(name), r, FixedClock(kLoadTime), how)) << name;
    return r;
}

// The sample event of the generator, as the current version stores it.
CReminder Sample() {
    CReminder r;
    r.m_strDescription = "Meeting notes\r\nline two \xC4\x85";
    // The words are year, month, weekday, day, hour, minute, second, millisecond. The 0 is Sunday,
    // so this is Sunday 5 January 2003, 10:30:15.
    r.m_stEvent = {2003, 1, 0, 5, 10, 30, 15, 0};
    r.m_nAnchorDay = 5;
    r.m_bRepeat = 1;
    r.m_strEvery = "Every";
    r.m_strRepeatUnit = "week";
    r.m_bRemind = 1;
    r.m_strLead1 = "1 day";
    r.m_strLead2 = "2 hours";
    r.m_bLead1Done = 0;
    r.m_bLead2Done = 1;
    r.m_strTitle = "Dentist";
    r.m_bAllDay = 0;
    r.m_bNotInCalendar = 1;
    r.m_bForward = 1;
    r.m_bLead1Forwarded = 1;
    r.m_bLead2Forwarded = 0;
    r.m_tEndDate = 1070000000;
    r.m_bHasEndDate = 1;
    r.m_nType = 3;
    return r;
}

// What a file of each version holds: newer fields take their defaults.
CReminder SampleAsVersion(int tenth) {
    CReminder r = Sample();
    // Indexed by tenth, which must be 0 to 6. Float literals are listed instead of computing 1 +
    // tenth / 10, so the version compares exactly equal to the one read from the file.
    r.m_fVersion = std::vector<float>{1.0f, 1.1f, 1.2f, 1.3f, 1.4f, 1.5f, 1.6f}[tenth];
    // The conditions add up: each version lacks the fields of all later ones. With tenth = 3 the
    // title, all-day and calendar values stay as in Sample(), while the forward flags, end date
    // and type fall back to defaults.
    if (tenth < 1) {
        r.m_strTitle = "NO TITLE";
    }
    if (tenth < 2) {
        r.m_bAllDay = 0;
    }
    if (tenth < 3) {
        r.m_bNotInCalendar = 0;
    }
    if (tenth < 4) {
        r.m_bForward = r.m_bLead1Forwarded = r.m_bLead2Forwarded = 0;
    }
    if (tenth < 5) {
        // A record without an end date takes the time of loading, which is why LoadFixture passes
        // the same constant as its clock.
        r.m_tEndDate = kLoadTime;
        r.m_bHasEndDate = 0;
    }
    if (tenth < 6) {
        r.m_nType = 18;
    }
    return r;
}

TEST(ReminderRecord, EveryVersionReadsItsFieldsAndDefaultsTheRest) {
    for (int tenth = 0; tenth <= 6; ++tenth) {
        std::string name = "v1_" + std::to_string(tenth) + ".reminder";
        ReminderRead how;
        CReminder r = LoadFixture(name, &how);
        EXPECT_EQ(how, ReminderRead::Complete) << name;
        EXPECT_EQ(r, SampleAsVersion(tenth)) << name;
    }
    // Just below 1.1f is still a 1.0 record.
    CReminder below = LoadFixture("v_below_1_1.reminder");
    // The title arrives with 1.1 and the type with 1.6, so both defaults show that the reader
    // stopped at the 1.0 fields.
    EXPECT_EQ(below.m_strTitle, "NO TITLE");
    EXPECT_EQ(below.m_nType, 18);
}

TEST(ReminderRecord, WritesTheSameBytesAsTheIndependentEncoder) {
    std::string expected;
    ASSERT_TRUE(ReadWholeFile(Fixture("v1_6.reminder"), expected));
    EXPECT_EQ(EncodeReminder(Sample()), expected);
    // Each text takes one length byte plus its own bytes: 1 + 26 for the description, then 6, 5,
    // 6, 8 and 8 for "Every", "week", "1 day", "2 hours" and "Dentist". With the 72 bytes outside
    // the texts that makes 132.
    EXPECT_EQ(EncodeReminder(Sample()).size(), 72u + 1 + 26 + 6 + 5 + 6 + 8 + 8);
    // An old record is written with every field, so it says 1.6.
    CReminder old = LoadFixture("v1_0.reminder");
    CReminder back;
    // The time passed here is 0, but old already got kLoadTime as its end date when it was loaded.
    // The final comparison thus also shows that the stored end date wins over the passed time.
    ASSERT_EQ(DecodeReminder(EncodeReminder(old), back, 0), ReminderRead::Complete);
    EXPECT_EQ(back.m_fVersion, 1.6f);
    // The version is the one field that may differ after the round trip, so it is levelled before
    // the whole records are compared.
    old.m_fVersion = 1.6f;
    EXPECT_EQ(back, old);
}

TEST(ReminderRecord, TextLengthsAroundThePrefixBoundaries) {
    struct Case {
        const char* name;
        size_t titleLength;
        size_t descriptionLength;
    } cases[] = {{"title_254.reminder", 254, 0},
                 {"title_255.reminder", 255, 0},
                 {"desc_fffd.reminder", 0, 0xFFFD},
                 {"desc_fffe.reminder", 0, 0xFFFE}};
    for (const Case& c : cases) {
        ReminderRead how;
        CReminder r = LoadFixture(c.name, &how);
        EXPECT_EQ(how, ReminderRead::Complete) << c.name;
        CReminder expected = Sample();
        // A title length of 0 marks a case that varies the description instead; the other text
        // keeps its Sample() value.
        if (c.titleLength != 0) {
            expected.m_strTitle = std::string(c.titleLength, 'T');
        } else {
            expected.m_strDescription = std::string(c.descriptionLength, 'd');
        }
        EXPECT_EQ(r, expected) << c.name;
        std::string bytes;
        ASSERT_TRUE(ReadWholeFile(Fixture(c.name), bytes));
        // The same fixture is checked in both directions, so a reader and a writer that share a
        // wrong idea of the length prefix cannot pass by agreeing with each other.
        EXPECT_EQ(EncodeReminder(expected), bytes) << c.name;
    }
}

TEST(ReminderRecord, DateTimeIsForcedIntoRangeOnlyWhenReadingStops) {
    CReminder whole = LoadFixture("wild_date_complete.reminder");
    // Month 14, day 40 and hour 25 come back untouched, because this file could be read to its
    // end.
    EXPECT_EQ(whole.m_stEvent, (SystemTime{1800, 14, 9, 40, 25, 61, 61, 1001}));

    ReminderRead how;
    CReminder cut = LoadFixture("cut_in_title.reminder", &how);
    EXPECT_EQ(how, ReminderRead::Repaired);
    // After a cut, the year, month, weekday, day and hour are expected at 2090, 12, 7, 31 and 23,
    // and the smaller units at 0.
    EXPECT_EQ(cut.m_stEvent, (SystemTime{2090, 12, 7, 31, 23, 0, 0, 0}));
    // Read before the cut: kept; after it: what the record held before.
    EXPECT_EQ(cut.m_strLead2, "2 hours");
    EXPECT_EQ(cut.m_bLead2Done, 1);
    // The cut falls inside the title, and no partial title may be stored: the field keeps its
    // value from before the load.
    EXPECT_EQ(cut.m_strTitle, CReminder().m_strTitle);
    EXPECT_EQ(cut.m_nType, CReminder().m_nType);
}

TEST(ReminderRecord, DamagedFilesKeepEarlierFieldsAndThePreviousValues) {
    struct Case {
        const char* name;
        std::string description; // read before the damage
        std::string unit;        // read before the damage, or the previous value
        std::string lead1;
    } cases[] = {
        {"cut_in_date.reminder", "Meeting notes\r\nline two \xC4\x85", "previous", "previous"},
        {"long_lead_length.reminder", "Meeting notes\r\nline two \xC4\x85", "week", "previous"},
        {"huge_length.reminder", "Meeting notes\r\nline two \xC4\x85", "week", "previous"},
        {"fffe_prefix.reminder", "Meeting notes\r\nline two \xC4\x85", "week", "1 day"},
        {"empty.reminder", "previous", "previous", "previous"},
    };
    for (const Case& c : cases) {
        CReminder r;
        // The marker text makes untouched fields recognisable. The cases also fix the reading
        // order: description, date-time, repeat unit, first lead, and the title after all of
        // these.
        r.m_strDescription = "previous";
        r.m_strRepeatUnit = "previous";
        r.m_strLead1 = "previous";
        r.m_strTitle = "previous";
        // A date that is already in range, so that when the file supplies no date at all, as with
        // empty.reminder, the repair has nothing to change.
        r.m_stEvent = {2020, 6, 1, 15, 8, 0, 0, 0};
        ReminderRead how;
        // A damaged file still counts as loaded. The damage is reported through how alone, so a
        // caller that ignores it cannot tell a repaired record from a complete one.
        ASSERT_TRUE(LoadReminder(Fixture(c.name), r, FixedClock(kLoadTime), &how)) << c.name;
        EXPECT_EQ(how, ReminderRead::Repaired) << c.name;
        EXPECT_EQ(r.m_strDescription, c.description) << c.name;
        EXPECT_EQ(r.m_strRepeatUnit, c.unit) << c.name;
        EXPECT_EQ(r.m_strLead1, c.lead1) << c.name;
        EXPECT_EQ(r.m_strTitle, "previous") << c.name;
        EXPECT_GE(r.m_stEvent.year, 1950) << c.name;
        EXPECT_LE(r.m_stEvent.year, 2090) << c.name;
    }
    // Three words were read from the cut date-time; the rest stay.
    CReminder r;
    r.m_stEvent = {2020, 6, 1, 15, 8, 0, 0, 0};
    LoadReminder(Fixture("cut_in_date.reminder"), r, FixedClock(kLoadTime));
    // Year, month and weekday came from the file and were forced to 2090, 12 and 7; day 15 and
    // hour 8 are those set above.
    EXPECT_EQ(r.m_stEvent, (SystemTime{2090, 12, 7, 15, 8, 0, 0, 0}));
}

TEST(ReminderRecord, UnreadableFileLeavesTheRecordAlone) {
    CReminder r = Sample();
    EXPECT_FALSE(LoadReminder("/nonexistent/x.reminder", r));
    EXPECT_EQ(r, Sample());
}

TEST(ReminderRecord, AFifoIsRefusedWithoutWaiting) {
    test::TempFolder folder;
    const std::string fifo = folder / "2003_01_05_001.reminder";
    ASSERT_TRUE(test::MakeFifo(fifo));
    CReminder r = Sample();
    // Starts as true so that the later check for false also proves that the call ran and returned.
    bool loaded = true;
    // Opening a FIFO for reading normally blocks until a writer appears, so a plain open in the
    // loader would hang here.
    EXPECT_TRUE(test::ReturnsWithoutWaitingOn(fifo, [&] { loaded = LoadReminder(fifo, r); }));
    EXPECT_FALSE(loaded);
    EXPECT_EQ(r, Sample());
    // The FIFO has a valid reminder name, so it is its file type that keeps it out of the listing.
    EXPECT_TRUE(ListReminderFiles(folder.Path()).empty());
}

TEST(ReminderRecord, SaveReplacesWholeFileAndLeavesNoTemporary) {
    test::TempFolder folder;
    std::string path = folder / "2003_01_05_001.reminder";
    CReminder big = Sample();
    // The first save is much longer than the second. Overwriting in place without truncating would
    // leave old bytes behind, which the size check below would show.
    big.m_strDescription = std::string(5000, 'x');
    ASSERT_TRUE(SaveReminder(path, big));
    ASSERT_TRUE(SaveReminder(path, Sample()));
    CReminder back;
    ASSERT_TRUE(LoadReminder(path, back));
    EXPECT_EQ(back, Sample());
    EXPECT_EQ(std::filesystem::file_size(path), EncodeReminder(Sample()).size());
    // A default-made directory_iterator is the end marker, so this counts the entries: just the
    // reminder, with no temporary file beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()), {}), 1);
    // A folder that does not exist: nothing written, failure returned.
    EXPECT_FALSE(SaveReminder(folder / "missing/x.reminder", Sample()));
}

TEST(ReminderFiles, NamesTakeTheLowestFreeNumber) {
    test::TempFolder folder;
    auto touch = [&](const std::string& name) { std::ofstream(folder / name) << "x"; };
    EXPECT_EQ(MakeReminderFileName(folder.Path(), 2003, 1, 5), folder / "2003_01_05_001.reminder");
    // A trailing slash on the folder must not be doubled in the result.
    EXPECT_EQ(MakeReminderFileName(folder.Path() + "/", 2003, 12, 25),
              folder / "2003_12_25_001.reminder");
    touch("2003_01_05_002.reminder");
    // With only 002 taken the answer is 001, so gaps are filled rather than counting on from the
    // highest number.
    EXPECT_EQ(MakeReminderFileName(folder.Path(), 2003, 1, 5), folder / "2003_01_05_001.reminder");
    touch("2003_01_05_001.reminder");
    EXPECT_EQ(MakeReminderFileName(folder.Path(), 2003, 1, 5), folder / "2003_01_05_003.reminder");
    for (int n = 3; n <= 99; ++n) {
        char name[40];
        std::snprintf(name, sizeof name, "2003_01_05_%03d.reminder", n);
        touch(name);
    }
    // Numbers 1 to 99 are now taken, and the next name uses all three digits without padding.
    EXPECT_EQ(MakeReminderFileName(folder.Path(), 2003, 1, 5), folder / "2003_01_05_100.reminder");
}

TEST(ReminderFiles, AllNamesOfADateTakenIsAFailureNotAnOverwrite) {
    test::TempFolder folder;
    for (int n = 1; n <= 999; ++n) {
        char name[40];
        std::snprintf(name, sizeof name, "2003_01_05_%03d.reminder", n);
        std::ofstream(folder / name) << "x";
    }
    EXPECT_FALSE(MakeReminderFileName(folder.Path(), 2003, 1, 5).has_value());
    // Numbers are counted per date, so a full 5 January does not block 6 January.
    EXPECT_TRUE(MakeReminderFileName(folder.Path(), 2003, 1, 6).has_value());
}

TEST(ReminderFiles, ListingTakesOnlyReminderFilesOfTheFolderItself) {
    test::TempFolder folder;
    std::filesystem::create_directory(folder / "Old_Reminders");
    // A folder whose name ends like a reminder file, which the listing has to leave out.
    std::filesystem::create_directory(folder / "dir.reminder");
    SaveReminder(folder / "2003_01_05_001.reminder", Sample());
    // The extension matches in any case, and the listed name keeps its spelling on disk.
    SaveReminder(folder / "2003_01_06_001.REMINDER", Sample());
    SaveReminder(folder / "Old_Reminders/2002_01_05_001.reminder", Sample());
    std::ofstream(folder / "notes.txt") << "x";
    std::ofstream(folder / "2003_01_07_001.reminder.bak") << "x";
    std::ofstream(folder / "unreadable.reminder") << "";
    std::filesystem::permissions(folder / "unreadable.reminder", std::filesystem::perms::none);
    // A set, because the test makes no demand on the order of the listing.
    std::set<std::string> names;
    for (const std::string& p : ListReminderFiles(folder.Path())) {
        names.insert(BaseName(p));
    }
    EXPECT_EQ(names, (std::set<std::string>{"2003_01_05_001.reminder", "2003_01_06_001.REMINDER",
                                            "unreadable.reminder"}));
    // Unreadable files are left out of the loaded listing (root reads them).
    size_t loaded = ListReminders(folder.Path()).size();
    // The unreadable file is also empty, and an empty file loads as a repaired record, so root
    // gets 3 records and other users 2.
    EXPECT_TRUE(loaded == 2 || (geteuid() == 0 && loaded == 3));
}

TEST(ReminderFiles, ArchivingCopiesThenRemoves) {
    test::TempFolder folder;
    ReminderFolders f{folder.Path() + "/", folder.Path() + "/Old_Reminders/"};
    std::filesystem::create_directory(folder / "Old_Reminders");
    std::string path = folder / "2003_01_05_001.reminder";
    SaveReminder(path, Sample());
    // An older file of the same name is already in the archive; it must be replaced and not block
    // the archiving.
    std::ofstream(folder / "Old_Reminders/2003_01_05_001.reminder") << "older";
    ArchiveOutcome out = ArchiveReminderFile(f, path);
    EXPECT_TRUE(out.copied);
    EXPECT_TRUE(out.removed);
    EXPECT_FALSE(std::filesystem::exists(path));
    CReminder back;
    ASSERT_TRUE(LoadReminder(folder / "Old_Reminders/2003_01_05_001.reminder", back));
    EXPECT_EQ(back, Sample());
    // Without an archive folder the copy fails and the source stays.
    ReminderFolders broken{f.reminders, folder / "missing/"};
    SaveReminder(path, Sample());
    // The source may be removed only once the copy has succeeded, otherwise a failed copy would
    // lose the reminder.
    EXPECT_FALSE(ArchiveReminderFile(broken, path).copied);
    EXPECT_TRUE(std::filesystem::exists(path));
}

TEST(ReminderFiles, ArchiveFolderIsFoundWhateverItsCase) {
    test::TempFolder folder;
    std::filesystem::create_directory(folder / "old_reminders");
    // The result carries the spelling found on disk and ends in a slash, so that a file name can
    // be appended directly.
    EXPECT_EQ(ReminderFolders::Below(folder.Path()).archive, folder / "old_reminders/");
}

TEST(ReminderFiles, FileNameDate) {
    int y = 0, m = 0, d = 0;
    EXPECT_TRUE(FileNameDate("/x/2003_12_25_001.reminder", y, m, d));
    // Packs the three parts into one number: 2003 * 10000 + 12 * 100 + 25 = 20031225.
    EXPECT_EQ(y * 10000 + m * 100 + d, 20031225);
    EXPECT_FALSE(FileNameDate("/x/notes.reminder", y, m, d));
    EXPECT_FALSE(FileNameDate("2003_1", y, m, d));
}

TEST(DisplayText, CanonicalTextsBecomeLanguageWords) {
    // Must come before the first DisplayRecordText call, since the expected words are those of the
    // English table.
    ProcessLanguageTable().Load(test::SourceDir() + "/data/English.lan", {});
    struct Case {
        const char* stored;
        const char* shown;
    } cases[] = {{"Every", "Every"},
                 {"day", "Day"},
                 {"month at selected day", "Month (on the same date)"},
                 {"last day of month", "Month (on the last day of the month)"},
                 {"year", "Year"},
                 {"-----", "-----"},
                 {"1 day", "1 day"},
                 {"7 days", "7 days"},
                 {"10 days", "10 days"},
                 {"1 hour", "1 hour"},
                 {"12 hours", "12 hours"},
                 {"3 hours", "3 hours"},
                 {"5 minutes", "5 minutes"},
                 {"30 minutes", "30 minutes"},
                 {"fortnight", ""},
                 {"", ""},
                 {"Day", ""}};
    for (const Case& c : cases) {
        // Unknown texts give an empty string, and matching is case-sensitive: "day" is shown as
        // "Day", but a stored "Day" is not recognised.
        EXPECT_EQ(DisplayRecordText(c.stored), c.shown) << c.stored;
    }
    // The number is kept from the stored text and the unit is looked up in the table, which the
    // English cases alone would not prove.
    EXPECT_EQ(DisplayRecordText("12 hours"), "12 " + Lang(471));
    EXPECT_EQ(DisplayRecordText("1 day"), "1 " + Lang(72));
    // The file name is put in, never read as a format.
    EXPECT_EQ(DamagedReminderText("/x/%d.reminder")
                  .rfind("The reminder file /x/%d.reminder is "
                         "damaged (cut short",
                         0),
              0u);
    // The checks above are all EXPECT, so this line is reached even when one fails and the shared
    // table is not left loaded.
    ProcessLanguageTable().Free();
}

TEST(EventInput, NewEventWithDefaultsIsStoredAsTheEditorStoresIt) {
    EventInput in;
    in.year = 2024;
    in.month = 3;
    in.day = 31;
    CReminder r = BuildEventRecord(in, 1700000000);
    EXPECT_EQ(r.m_bRepeat, 0);
    // The repeat unit is filled in even though the event does not repeat.
    EXPECT_EQ(r.m_strRepeatUnit, "year");
    EXPECT_EQ(r.m_bRemind, 1);
    EXPECT_EQ(r.m_strLead1, "1 day");
    EXPECT_EQ(r.m_strLead2, "5 days");
    EXPECT_EQ(r.m_bLead1Done, 0);
    EXPECT_EQ(r.m_bLead2Done, 0);
    EXPECT_EQ(r.m_bAllDay, 1);
    EXPECT_EQ(r.m_nType, 18);
    EXPECT_EQ(r.m_nAnchorDay, 31);
    EXPECT_EQ(r.m_stEvent, (SystemTime{2024, 3, 0, 31, 0, 0, 0, 0})); // a Sunday
    // With no end date entered, the record takes the time passed to BuildEventRecord.
    EXPECT_EQ(r.m_tEndDate, 1700000000u);
    in.lead2 = "-----";
    in.allDay = false;
    in.hour = 9;
    in.minute = 45;
    // "-----" stands for no second lead, so that lead is stored as already done and has nothing
    // left to announce.
    EXPECT_EQ(BuildEventRecord(in, 0).m_bLead2Done, 1);
    EXPECT_EQ(BuildEventRecord(in, 0).m_stEvent.hour, 9);
}

TEST(Task, ReadsTheChoresRecord) {
    CTask t;
    ASSERT_TRUE(LoadTask(Fixture("sample.task"), t));
    EXPECT_EQ(t, (CTask{7, 0, 1, 2, "memo text", "Pay rent", 1100000000}));
    // Unlike a damaged reminder, a cut task is not repaired: loading it fails.
    EXPECT_FALSE(LoadTask(Fixture("cut.task"), t));
}

} // namespace
