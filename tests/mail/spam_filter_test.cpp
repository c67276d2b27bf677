/*
 * Exercises mail filters from their bytes on disk to the hits they give on a message. Stored
 * fixtures are loaded, compared field by field and written back, filters are judged against local
 * times of day, and records are matched both with filters built in memory and with the same ones
 * saved by AddFilter and reread by LoadFilters. Tests that turn wall-clock times into time_t share
 * a fixture that puts the process in one time zone and restores the old one afterwards. Tests that
 * write filters do so in a temporary folder.
 */
#include "mail/spam_filter.h"
#include "tests/support/fifo_guard.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

using namespace mornbell;
using namespace mornbell::mail;

namespace {

// Falls back to the current directory when the variable is unset, so the fixtures are then looked
// for in ./fixtures/filters/. The trailing slash matters because callers append the bare file
// name.
std::string FixtureFolder() {
    const char* bin = std::getenv("MORNBELL_BINARY_DIR");
    return std::string(bin ? bin : ".") + "/fixtures/filters/";
}

// Fixes the zone because mktime and the C library's local-time conversions read TZ from the
// process environment. The expected values below would otherwise depend on the machine running the
// tests.
class Warsaw : public ::testing::Test {
protected:
    void SetUp() override {
        const char* old = std::getenv("TZ");
        saved_ = old ? old : "";
        // An empty TZ and an unset one are different settings, and saved_ is "" for both, so this
        // flag tells TearDown which of them to restore.
        had_ = old != nullptr;
        setenv("TZ", "Europe/Warsaw", 1);
        // Makes the C library take up the new TZ value at once; TearDown needs the same call after
        // it puts the old value back.
        tzset();
    }
    void TearDown() override {
        if (had_) {
            setenv("TZ", saved_.c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }
    // Converts a Warsaw wall-clock time to time_t, taking the full year and a month from 1 to 12.
    static std::time_t Local(int y, int mo, int d, int h, int mi, int s = 0) {
        std::tm t{};
        t.tm_year = y - 1900;
        t.tm_mon = mo - 1;
        t.tm_mday = d;
        t.tm_hour = h;
        t.tm_min = mi;
        t.tm_sec = s;
        // A negative value lets mktime work out whether summer time applies. Local(2024, 1, 10,
        // 23, 0) is 22:00 UTC, one hour behind, while Local(2024, 3, 31, 8, 0) is 06:00 UTC, two
        // hours behind.
        t.tm_isdst = -1;
        return std::mktime(&t);
    }
    std::string saved_;
    bool had_ = false;
};

// Each row lists what a fixture of that version must yield, including the values expected for
// settings that differ between versions. From 10 to 14 the limit goes from 5 to 7, the characters
// before from 100 to 11, and the last two rows clear allHours and then allDays as well.
TEST_F(Warsaw, FilesOfEveryVersionRead) {
    struct Case {
        const char* file;
        int tenths;
        int limit;
        int before;
        bool allHours;
        bool allDays;
        const char* reply;
    } cases[] = {
        {"Filter_010.dat", 10, 5, 100, true, true, ""},
        {"Filter_011.dat", 11, 7, 100, true, true, ""},
        {"Filter_012.dat", 12, 7, 11, true, true, ""},
        {"Filter_013.dat", 13, 7, 11, false, true, "reply text"},
        {"Filter_014.dat", 14, 7, 11, false, false, "reply text"},
    };
    for (const Case& c : cases) {
        CSpamFilter f;
        ASSERT_TRUE(LoadFilter(FixtureFolder() + c.file, f)) << c.file;
        EXPECT_EQ(f.VersionTenths(), c.tenths) << c.file;
        EXPECT_EQ(f.m_strText, "Viagra");
        EXPECT_EQ(f.m_nAction, kFilterDelete);
        EXPECT_EQ(f.m_nMessageLimit, c.limit) << c.file;
        EXPECT_EQ(f.m_nCharsBefore, c.before) << c.file;
        EXPECT_EQ(f.m_bAllHours, c.allHours) << c.file;
        EXPECT_EQ(f.m_bAllDays, c.allDays) << c.file;
        EXPECT_EQ(f.m_strReplyText, c.reply) << c.file;
    }
    CSpamFilter old;
    ASSERT_TRUE(LoadFilter(FixtureFolder() + "Filter_010.dat", old));
    // The version 10 fixture must give a quiet time of 23:00 to 08:00 dated 1 January 2000. These
    // are absolute times, so the comparison holds only under the fixture's zone.
    EXPECT_EQ(old.m_tQuietFrom, Local(2000, 1, 1, 23, 0));
    EXPECT_EQ(old.m_tQuietUntil, Local(2000, 1, 1, 8, 0));
    CSpamFilter cut;
    EXPECT_FALSE(LoadFilter(FixtureFolder() + "Filter_099.dat", cut));
    // Our own writer round-trips every version.
    for (const Case& c : cases) {
        CSpamFilter f;
        ASSERT_TRUE(LoadFilter(FixtureFolder() + c.file, f));
        CSpamFilter again;
        ASSERT_TRUE(again.Deserialize(f.Serialize()));
        // Comparing the two serialised forms covers whatever Serialize writes, including fields
        // that the checks above don't name.
        EXPECT_EQ(again.Serialize(), f.Serialize());
    }
}

// The stored times carry a date, but only their local time of day may count. A winter window is
// therefore tried on both days when the clocks change, where a fixed offset from UTC would move
// its edges by an hour.
TEST_F(Warsaw, QuietWindowUsesTimesOfDayAcrossDaylightSaving) {
    CSpamFilter f;
    f.m_strText = "x";
    f.m_bAllHours = false;
    // Written in winter: 23:00 to 08:00 local.
    f.m_tQuietFrom = static_cast<int32_t>(Local(2024, 1, 10, 23, 0));
    f.m_tQuietUntil = static_cast<int32_t>(Local(2024, 1, 10, 8, 0));
    // The window starts later in the day than it ends, so it runs over midnight: 23:30 and 07:59
    // are quiet. Both edges count as active, which is why 08:00 and 23:00 expect true.
    struct Case {
        std::time_t now;
        bool active;
    } cases[] = {
        {Local(2024, 3, 31, 7, 59), false}, // the morning clocks went forward
        {Local(2024, 3, 31, 8, 0), true},
        {Local(2024, 3, 31, 12, 0), true},
        {Local(2024, 3, 31, 23, 30), false},
        {Local(2024, 10, 27, 7, 59), false}, // the morning clocks went back
        {Local(2024, 10, 27, 8, 0), true},
        {Local(2024, 10, 27, 23, 0), true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FilterActiveAt(f, c.now), c.active) << std::ctime(&c.now);
    }
    // A window within one day.
    f.m_tQuietFrom = static_cast<int32_t>(Local(2024, 7, 1, 9, 0));
    // Here the start comes before the end, so the quiet part is the stretch between them: 12:00 is
    // quiet and 18:00 is not.
    f.m_tQuietUntil = static_cast<int32_t>(Local(2024, 7, 1, 17, 0));
    EXPECT_FALSE(FilterActiveAt(f, Local(2024, 12, 2, 12, 0)));
    EXPECT_TRUE(FilterActiveAt(f, Local(2024, 12, 2, 18, 0)));
    // Weekdays: Sunday excluded.
    f.m_bAllHours = true;
    f.m_bAllDays = false;
    // The value 1 excludes Sunday: 31 March 2024 was a Sunday and 1 April a Monday. The 09:00 to
    // 17:00 window is still set, yet Monday noon must be active, so m_bAllHours has to override
    // the stored times.
    f.m_nExcludedDays = 1;
    EXPECT_FALSE(FilterActiveAt(f, Local(2024, 3, 31, 12, 0)));
    EXPECT_TRUE(FilterActiveAt(f, Local(2024, 4, 1, 12, 0)));
}

TEST(Filters, MatchingAndHitResolution) {
    MessageRecord r;
    r.m_strSubject = "Cheap PiLLs here";
    r.m_strSender = "x@y";
    r.m_strHeaders = "Content-Type: text/plain\r\nContent-Transfer-Encoding: base64\r\n";
    r.m_strBody = "aGMgyK3fh8GfhuT9PXzwgjX=\r\n"; // "hello secret word"
    // Uses the search text as the path too, since these filters never come from a file.
    auto make = [](const char* text, int field, int action, bool cs) {
        LoadedFilter f;
        f.filter.m_strText = text;
        f.filter.m_nField = field;
        f.filter.m_nAction = action;
        f.filter.m_bCaseSensitive = cs;
        f.path = text;
        return f;
    };
    // The rows fix the rules for combining hits. A delete hit stands alone, even when an ignore or
    // forward filter before it also matched, while forward and reply hits pile up in filter order.
    // The body is searched after base64 decoding, so "secret" is found and the raw "aGVsbG8" is
    // not. An empty search text matches nothing.
    struct Case {
        std::vector<LoadedFilter> filters;
        std::vector<int> actions;
    } cases[] = {
        {{make("pills", kFieldSubject, kFilterIgnore, false)}, {kFilterIgnore}},
        {{make("pills", kFieldSubject, kFilterIgnore, true)}, {}},
        {{make("secret", kFieldBody, kFilterIgnore, false)}, {kFilterIgnore}},
        {{make("aGVsbG8", kFieldBody, kFilterIgnore, false)}, {}},
        {{make("pills", kFieldSubject, kFilterIgnore, false),
          make("x@y", kFieldSender, kFilterDelete, false)},
         {kFilterDelete}},
        {{make("pills", kFieldSubject, kFilterForward, false),
          make("cheap", kFieldSubject, kFilterForward, false),
          make("x@", kFieldSubjectOrSender, kFilterReply, false)},
         {kFilterForward, kFilterForward, kFilterReply}},
        {{make("pills", kFieldSubject, kFilterForward, false),
          make("x@y", kFieldSender, kFilterDelete, false)},
         {kFilterDelete}},
        {{make("", kFieldSubject, kFilterDelete, false)}, {}},
    };
    for (const Case& c : cases) {
        std::vector<FilterHit> hits;
        // The current time will do here because the filters keep their default hours and days, and
        // the expected hits need those to be active at any moment.
        MatchFilters(r, c.filters, std::time(nullptr), hits);
        std::vector<int> actions;
        for (const FilterHit& h : hits) {
            actions.push_back(h.action);
        }
        EXPECT_EQ(actions, c.actions) << c.filters.front().filter.m_strText;
    }
}

// Filters read from disk (prepared once) give the same hits and options as
// the same filters built by hand, and as each filter judged on its own.
TEST_F(Warsaw, PreparedFiltersMatchAsEachFilterAlone) {
    test::TempFolder folder;
    std::string data = folder.Path() + "/";
    // Each limit is different, so a limit seen in a hit or a record shows which filter it came
    // from. "PiLLs" and "Pills" differ in one letter's case to test exact matching, and "cheap" is
    // in the subject but must be silenced by its quiet window.
    struct Spec {
        const char* text;
        int field;
        int action;
        bool caseSensitive;
        bool quietNow; // a quiet window around noon
        int limit;
    } specs[] = {
        {"PILLS", kFieldSubject, kFilterForward, false, false, 1},
        {"PiLLs", kFieldSubject, kFilterForward, true, false, 2},
        {"Pills", kFieldSubject, kFilterForward, true, false, 3},
        {"SECRET", kFieldBody, kFilterReply, false, false, 4},
        {"X-MAILER: BULK", kFieldHeaders, kFilterForward, false, false, 5},
        {"X-Mailer: bulk", kFieldHeaders, kFilterForward, true, false, 6},
        {"@EXAMPLE", kFieldSubjectOrSender, kFilterReply, false, false, 7},
        {"cheap", kFieldSubject, kFilterForward, false, true, 8},
        {"nowhere", kFieldSender, kFilterForward, false, false, 9},
    };
    const std::time_t noon = Local(2024, 12, 2, 12, 0);
    std::vector<LoadedFilter> byHand;
    for (const Spec& s : specs) {
        LoadedFilter f;
        f.filter.m_strText = s.text;
        f.filter.m_nField = s.field;
        f.filter.m_nAction = s.action;
        f.filter.m_bCaseSensitive = s.caseSensitive;
        f.filter.m_nMessageLimit = s.limit;
        f.filter.m_strReplyText = std::string("reply ") + s.text;
        if (s.quietNow) {
            f.filter.m_bAllHours = false;
            // Dated in summer but judged on a December noon. As a fixed instant, 13:00 summer time
            // is 11:00 UTC, or 12:00 in winter, which would put noon on the window's edge; as a
            // time of day, noon lies well inside.
            f.filter.m_tQuietFrom = static_cast<int32_t>(Local(2024, 7, 1, 11, 0));
            f.filter.m_tQuietUntil = static_cast<int32_t>(Local(2024, 7, 1, 13, 0));
        }
        // The returned path is kept because run() prints it, so the hits agree only if LoadFilters
        // reports the same paths in the same order.
        f.path = AddFilter(data, f.filter);
        ASSERT_FALSE(f.path.empty());
        byHand.push_back(f);
    }
    std::vector<LoadedFilter> loaded = LoadFilters(data);
    ASSERT_EQ(loaded.size(), byHand.size());

    MessageRecord r;
    r.m_strSubject = "Cheap PiLLs here";
    r.m_strSender = "Someone <a@Example.org>";
    r.m_strHeaders = "X-Mailer: Bulk\r\nContent-Type: text/plain\r\n"
                     "Content-Transfer-Encoding: base64\r\n";
    r.m_strBody = "aGTcxF2oY4MvilQ9VTzocqR=\r\n"; // "hello Secret word"
    // No filter has the limit 77, so a record still showing it would mean that no filter's options
    // had been applied.
    r.m_options.m_nMessageLimit = 77;

    // Flattens each hit to one line of path, action, limit, reply text and subject, so that whole
    // runs can be compared as vectors. The record is passed by reference because the tests below
    // look at the options MatchFilters leaves in it.
    auto run = [&](const std::vector<LoadedFilter>& filters, MessageRecord& rec) {
        std::vector<FilterHit> hits;
        MatchFilters(rec, filters, noon, hits);
        std::vector<std::string> out;
        for (const FilterHit& h : hits) {
            out.push_back(h.filterPath + " " + std::to_string(h.action) + " " +
                          std::to_string(h.record.m_options.m_nMessageLimit) + " " +
                          h.record.m_options.m_strReplyText + " " + h.record.m_strSubject);
        }
        return out;
    };
    // Each run gets its own copy, since matching changes the record's options and a second run
    // would start from the first one's leftovers.
    MessageRecord a = r;
    MessageRecord b = r;
    std::vector<std::string> fromDisk = run(loaded, a);
    EXPECT_EQ(fromDisk, run(byHand, b));
    // Each filter alone, in order: the hits of all are the hits of each.
    std::vector<std::string> alone;
    for (const LoadedFilter& f : byHand) {
        MessageRecord c = r;
        for (const std::string& h : run({f}, c)) {
            alone.push_back(h);
        }
        // Holds for filters without a hit as well: the quiet "cheap" must leave 8 and the
        // unmatched "nowhere" 9.
        EXPECT_EQ(c.m_options.m_nMessageLimit, f.filter.m_nMessageLimit);
    }
    EXPECT_EQ(fromDisk, alone);
    ASSERT_EQ(fromDisk.size(), 5u); // PILLS, PiLLs, SECRET, X-MAILER: BULK, @EXAMPLE
    EXPECT_NE(fromDisk[0].find(" 3 1 reply PILLS Cheap"), std::string::npos) << fromDisk[0];
    // The record keeps the options of the last filter examined.
    EXPECT_EQ(a.m_options.m_nMessageLimit, 9);
    EXPECT_EQ(a.m_options.m_strReplyText, "reply nowhere");
    EXPECT_EQ(b.m_options.m_nMessageLimit, 9);
}

// Saving a second filter has to take the next number, and rereading the first path afterwards
// shows that its contents were left alone.
TEST(Filters, AddNeverReplacesAndSaveIsWhole) {
    test::TempFolder folder;
    std::string data = folder.Path() + "/";
    CSpamFilter f;
    f.m_strText = "one";
    std::string first = AddFilter(data, f);
    ASSERT_FALSE(first.empty());
    EXPECT_NE(first.find("Filter_001.dat"), std::string::npos);
    f.m_strText = "two";
    EXPECT_NE(AddFilter(data, f).find("Filter_002.dat"), std::string::npos);
    CSpamFilter back;
    ASSERT_TRUE(LoadFilter(first, back));
    EXPECT_EQ(back.m_strText, "one");
    EXPECT_EQ(LoadFilters(data).size(), 2u);
}

// Opening a FIFO for reading normally blocks until a writer appears, so one with a filter's name
// could hang the loading of the whole folder.
TEST(Filters, AFifoAmongTheFiltersIsSkippedWithoutWaitingAndKeepsItsName) {
    test::TempFolder folder;
    std::string data = folder.Path() + "/";
    CSpamFilter f;
    f.m_strText = "one";
    ASSERT_FALSE(AddFilter(data, f).empty());
    const std::string fifo = FiltersFolder(data) + "Filter_002.dat";
    ASSERT_TRUE(test::MakeFifo(fifo));
    std::vector<LoadedFilter> loaded;
    EXPECT_TRUE(test::ReturnsWithoutWaitingOn(fifo, [&] { loaded = LoadFilters(data); }));
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0].filter.m_strText, "one");
    // The FIFO is not loaded but still occupies number 002, so the new filter must go to 003.
    EXPECT_NE(AddFilter(data, f).find("Filter_003.dat"), std::string::npos);
}

} // namespace
