/*
 * Checks the HTML pages of the reminder calendar: year, week, legend and detail pages, along with
 * the small text helpers they are built from. Records go from a scenario folder through
 * BuildCalendarDays into a CalendarPages object, which writes into a temporary folder, and the
 * result is compared byte for byte with stored expected pages. Detail pages take another path,
 * from a link text to a record found in the source folders and then to a page. Clocks are passed
 * in as fixed times, so the output does not depend on the day the tests run.
 */
#include "common/atomic_file.h"
#include "common/language_table.h"
#include "common/path_case.h"
#include "reminders/calendar_days.h"
#include "reminders/calendar_html.h"
#include "tests/reminders/reminder_test_support.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace mornbell;
using namespace mornbell::reminders;

namespace {

class CalendarPagesTest : public ::testing::Test {
protected:
    // Runs once for the suite, and again for the derived DetailLinks suite, which inherits it. The
    // zone has to be set because the tests' local times depend on it, and the language table
    // because the pages hold texts such as "March 4, 2026".
    static void SetUpTestSuite() {
        test::UseWarsawTime();
        ProcessLanguageTable().Load(test::SourceDir() + "/data/English.lan", {});
    }

    static std::string Scenario(const std::string& year) {
        return test::FixtureDir("calendar") + "/" + year;
    }

    // Both reminder paths end in a slash. Without tasks the third path stays empty, which is how
    // the 2009 scenario is built.
    static CalendarSources SourcesOf(const std::string& root, bool tasks) {
        return {root + "/Reminders/", root + "/Reminders/Old_Reminders/",
                tasks ? root + "/tasks/" : std::string()};
    }

    // A failed read is reported here and not only by the later comparison, so two missing files
    // cannot pass as equal pages. EXPECT is used because gtest's ASSERT macros need a function
    // returning void.
    static std::string Read(const std::string& path) {
        std::string bytes;
        EXPECT_TRUE(ReadWholeFile(path, bytes)) << path;
        return bytes;
    }

    // Each named page equals the independent writer's, byte for byte.
    void ExpectPages(const std::string& root, const std::vector<std::string>& names) {
        for (const std::string& name : names) {
            EXPECT_EQ(Read(out_ / name), Read(root + "/expected/" + name)) << name;
        }
    }

    ClockForm form_{false, "AM", "PM"};
    // gtest builds a new fixture for each test, and the checks that a page is absent count on this
    // folder starting empty.
    test::TempFolder out_;
};

TEST_F(CalendarPagesTest, August2026PagesMatchTheIndependentWriter) {
    // 1 August 2026 is a Saturday. With weeks starting on Sunday the first row holds one day, four
    // full rows run to the 29th and the 30th and 31st need a sixth, so week6 exists and week7 must
    // not.
    const std::string root = Scenario("2026");
    CalendarSources sources = SourcesOf(root, true);
    // The builder and the pages get the same noon on 15 August. The expected pages are fixed
    // bytes, while a day number is drawn differently for today and for past days.
    CalendarDays days =
        BuildCalendarDays(sources, 2026, 0, FixedClock(test::Local(2026, 8, 15, 12)));
    CalendarPages pages(out_.Path(), days, FixedClock(test::Local(2026, 8, 15, 12)), form_);
    EXPECT_TRUE(pages.WriteLegend().Ok());
    PageReport year = pages.GenerateYearPage(2026);
    // Any month takes at least four week rows, so one year page and 12 x 4 week pages give a lower
    // bound of 49.
    EXPECT_TRUE(year.Ok());
    // The year page and every week page of its twelve months.
    EXPECT_GE(year.written.size(), 1u + 12 * 4);
    ExpectPages(root, {"index.html", "legenda.html", "week1_8_2026.html", "week2_8_2026.html",
                       "week3_8_2026.html", "week4_8_2026.html", "week5_8_2026.html",
                       "week6_8_2026.html"});
    EXPECT_FALSE(FileExists(out_ / "week7_8_2026.html"));

    // Two dated reminders and a task whose name holds a quote and angle brackets. The name goes in
    // percent-encoded, as it would stand in a link, and comes back decoded as the file name of the
    // page.
    for (const std::string name :
         {"2026_08_15_001.reminder", "2026_08_03_001.reminder", "a\"b<c>.task"}) {
        std::string written;
        std::string error;
        ASSERT_TRUE(GenerateDetailPage(out_.Path(), PercentEncodeName(name), sources, form_,
                                       &written, &error))
            << name << ": " << error;
        EXPECT_EQ(written, name);
    }
    ExpectPages(root, {"2026_08_15_001.reminder", "2026_08_03_001.reminder", "a\"b<c>.task"});
}

// 1 February 2009 is a Sunday and the month has 28 days, so with weeks starting on Sunday it fills
// exactly four rows. A row count that always adds one for a remainder would write an empty fifth
// page.
TEST_F(CalendarPagesTest, February2009HasFourWeekRows) {
    const std::string root = Scenario("2009");
    CalendarDays days =
        BuildCalendarDays(SourcesOf(root, false), 2009, 0, FixedClock(test::Local(2009, 2, 10)));
    CalendarPages pages(out_.Path(), days, FixedClock(test::Local(2009, 2, 10, 8)), form_);
    EXPECT_TRUE(pages.GenerateYearPage(2009).Ok());
    ExpectPages(root, {"index.html", "week1_2_2009.html", "week2_2_2009.html", "week3_2_2009.html",
                       "week4_2_2009.html"});
    EXPECT_FALSE(FileExists(out_ / "week5_2_2009.html"));
    // The index must agree with the files: it links the fourth week and must not link a fifth that
    // was never written.
    std::string index = Read(out_ / "index.html");
    EXPECT_NE(index.find("week4_2_2009.html"), std::string::npos);
    EXPECT_EQ(index.find("week5_2_2009.html"), std::string::npos);
}

// A calendar built for 2026 also covers the year before and the year after. Those two produce
// index0.html and index1.html between them and leave index.html alone, and 2028 lies outside the
// range, so nothing is written.
TEST_F(CalendarPagesTest, YearPagesOfTheThreeYearsOnly) {
    CalendarDays days;
    days.calendarYear = 2026;
    CalendarPages pages(out_.Path(), days, FixedClock(test::Local(2026, 1, 1)), form_);
    EXPECT_TRUE(pages.GenerateYearPage(2025).Ok());
    EXPECT_TRUE(pages.GenerateYearPage(2027).Ok());
    EXPECT_TRUE(FileExists(out_ / "index0.html"));
    EXPECT_TRUE(FileExists(out_ / "index1.html"));
    EXPECT_FALSE(FileExists(out_ / "index.html"));
    EXPECT_TRUE(pages.GenerateYearPage(2028).written.empty());
}

TEST(DayNumberHtml, Forms) {
    struct Case {
        int n;
        bool today;
        bool past;
        size_t events;
        const char* html;
    };
    // Today is drawn larger, in one green without events and a darker one with them. Other days
    // with events are red, or black once past, and two or more events make the number bold.
    // Without events the past flag changes nothing. Single digits get a space in front to line up
    // with two digits: 7 gives " 7 " and 17 gives "17 ".
    const Case cases[] = {
        {5, true, false, 0, " <font color=#00aa00 size=+1>5</font> "},
        {15, true, false, 0, "<font color=#00aa00 size=+1>15</font><font size=1> </font>"},
        {5, true, false, 1, " <font color=#006600 size=+1>5</font> "},
        {15, true, false, 1, "<font color=#006600 size=+1>15</font><font size=1> </font>"},
        {5, true, false, 3, " <font color=#006600 size=+1><b>5</b></font> "},
        {15, true, false, 2, "<font color=#006600 size=+1><b>15</b></font><font size=1> </font>"},
        {9, false, false, 1, " <font color=#ff0000>9</font> "},
        {10, false, false, 1, "<font color=#ff0000>10</font> "},
        {9, false, false, 2, " <font color=#ff0000><b>9</b></font> "},
        {31, false, false, 2, "<font color=#ff0000><b>31</b></font> "},
        {1, false, true, 1, " <font color=#000000>1</font> "},
        {28, false, true, 1, "<font color=#000000>28</font> "},
        {1, false, true, 2, " <font color=#000000><b>1</b></font> "},
        {28, false, true, 5, "<font color=#000000><b>28</b></font> "},
        {7, false, true, 0, " 7 "},
        {7, false, false, 0, " 7 "},
        {17, false, true, 0, "17 "},
        {17, false, false, 0, "17 "},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DayNumberHtml(c.n, c.today, c.past, c.events), c.html)
            << c.n << " today=" << c.today << " past=" << c.past << " events=" << c.events;
    }
}

TEST(RecordTexts, EscapedAndLinkNamesEncoded) {
    // Only the angle brackets and the ampersand are replaced; quotes and percent signs pass
    // through unchanged.
    EXPECT_EQ(EscapeRecordText("<a&b> \"q\" 100%"), "&lt;a&amp;b&gt; \"q\" 100%");
    EXPECT_EQ(PercentEncodeName("a\"b<c>.task"), "a%22b%3Cc%3E.task");
    // Encoding works on bytes, so the two UTF-8 bytes of one letter become two escapes. The
    // percent sign itself becomes %25, or decoding could not tell it from the start of an escape.
    EXPECT_EQ(PercentEncodeName("\xC5\xBC 1%.reminder"), "%C5%BC%201%25.reminder");
    // Hex digits are accepted in either case. An escape that is cut short or has other characters
    // makes the whole decode fail, with no partial text returned.
    EXPECT_EQ(PercentDecode("a%22b%3cc%3E.task"), "a\"b<c>.task");
    EXPECT_EQ(PercentDecode("bad%2"), std::nullopt);
    EXPECT_EQ(PercentDecode("bad%zz"), std::nullopt);
}

class DetailLinks : public CalendarPagesTest {
protected:
    // Lays out one record in the archive, one among the current reminders, an empty file that is
    // no valid record, and a valid record one level above the source folders. A failed ASSERT here
    // keeps the test body from running.
    void SetUp() override {
        for (const char* sub : {"rem", "rem/Old_Reminders", "tasks", "html"}) {
            std::filesystem::create_directories(root_ / sub);
        }
        sources_ = {root_ / "rem/", root_ / "rem/Old_Reminders/", root_ / "tasks/"};
        CReminder r = test::Event(2026, 3, 4, 10, 0);
        r.m_strTitle = "Archived one";
        ASSERT_TRUE(SaveReminder(root_ / "rem/Old_Reminders/2026_03_04_001.reminder", r));
        r.m_strTitle = "Current one";
        ASSERT_TRUE(SaveReminder(root_ / "rem/2026_03_05_001.reminder", r));
        ASSERT_TRUE(WriteFileAtomically(root_ / "rem/broken.reminder", ""));
        ASSERT_TRUE(WriteFileAtomically(root_ / "outside.reminder", EncodeReminder(r)));
    }

    test::TempFolder root_;
    CalendarSources sources_;
};

TEST_F(DetailLinks, HonouredOnlyForRecordsThatExist) {
    // This name exists only in Old_Reminders, so finding it shows that the archive is searched as
    // well.
    auto resolved = ResolveDetailLink("2026_03_04_001.reminder", sources_);
    ASSERT_TRUE(resolved);
    EXPECT_EQ(resolved->source, root_ / "rem/Old_Reminders/2026_03_04_001.reminder");
    // The browser may put its base folder in front; only the name counts.
    resolved = ResolveDetailLink("file:///somewhere/else/2026_03_05_001.reminder", sources_);
    ASSERT_TRUE(resolved);
    EXPECT_EQ(resolved->source, root_ / "rem/2026_03_05_001.reminder");

    // Each link must fail both in the lookup and in the page writer. For instance,
    // ..%2Foutside.reminder decodes to ../outside.reminder, which seen from rem/ names a real
    // record, so a check for existence alone would accept it. A %00 decodes to a zero byte, where
    // C file calls would end the name early.
    for (const char* href :
         {"../outside.reminder", "..%2Foutside.reminder", "%2E%2E%2Foutside.reminder",
          "missing.reminder", "2026_03_05_001.reminder.html", "2026_03_05_001%00.reminder",
          "index.html", "..%2F..%2Fetc%2Fpasswd%00.task", "%zz.reminder"}) {
        EXPECT_FALSE(ResolveDetailLink(href, sources_)) << href;
        std::string error;
        EXPECT_FALSE(GenerateDetailPage(root_ / "html", href, sources_, form_, nullptr, &error))
            << href;
        EXPECT_FALSE(error.empty());
    }
    EXPECT_FALSE(FileExists(root_ / "outside.reminder.html"));
}

TEST_F(DetailLinks, ArchivedPageAndUnreadableRecord) {
    std::string name;
    ASSERT_TRUE(
        GenerateDetailPage(root_ / "html", "2026_03_04_001.reminder", sources_, form_, &name));
    std::string page = Read(root_ / "html/2026_03_04_001.reminder");
    EXPECT_NE(page.find("Archived one"), std::string::npos);
    EXPECT_NE(page.find("March 4, 2026"), std::string::npos);

    std::string error;
    // The empty file is found but does not decode, and the failure must leave no page behind.
    EXPECT_FALSE(
        GenerateDetailPage(root_ / "html", "broken.reminder", sources_, form_, nullptr, &error));
    EXPECT_FALSE(FileExists(root_ / "html/broken.reminder"));
}

TEST_F(DetailLinks, PagesThatCannotBeWrittenAreReported) {
    // A folder where the page should be: the rename over it fails.
    std::filesystem::create_directories(root_ / "html/index.html");
    std::filesystem::create_directories(root_ / "html/2026_03_05_001.reminder");
    CalendarDays days;
    days.calendarYear = 2026;
    CalendarPages pages(root_ / "html", days, FixedClock(test::Local(2026, 3, 1)), form_);
    PageReport report = pages.GenerateYearPage(2026);
    // Only the index is blocked, so the report holds exactly one failure, and its text names the
    // page.
    ASSERT_EQ(report.failures.size(), 1u);
    EXPECT_NE(report.failures[0].find("index.html"), std::string::npos);

    std::string error;
    EXPECT_FALSE(GenerateDetailPage(root_ / "html", "2026_03_05_001.reminder", sources_, form_,
                                    nullptr, &error));
    EXPECT_NE(error.find("2026_03_05_001.reminder"), std::string::npos);

    // The parent folders do not exist, so the legend has nowhere to go and the report must say so.
    CalendarPages nowhere(root_ / "no/such/folder", days, FixedClock(test::Local(2026, 3, 1)),
                          form_);
    EXPECT_FALSE(nowhere.WriteLegend().Ok());
}

} // namespace
