/*
 * Checks how a time of day becomes text. FormatClock is handed the clock form and both day-half
 * words, so its test is a plain table. FormatTimeOfDay takes the form from a stored setting and
 * the words from the language table, so its test first sets up a temporary settings store and
 * loads a language file.
 */
#include "common/language_table.h"
#include "common/settings_key.h"
#include "common/time_of_day.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

using namespace mornbell;

namespace {

struct ClockCase {
    int hour, minute, second;
    bool withSeconds, twelve;
    const char* expected;
};

TEST(FormatClock, BothClockForms) {
    // In the twelve-hour form hours 0 and 12 both show as 12, told apart by am and pm, and 13
    // becomes 1. Minutes and seconds keep two digits; the hour gets no leading zero.
    const ClockCase cases[] = {
        {9, 5, 0, false, false, "9:05"},        {0, 0, 0, false, false, "0:00"},
        {23, 59, 59, true, false, "23:59:59"},  {13, 7, 3, true, false, "13:07:03"},
        {10, 10, 10, true, false, "10:10:10"},  {12, 5, 0, false, false, "12:05"},
        {0, 0, 0, false, true, "12:00 am"},     {0, 30, 0, false, true, "12:30 am"},
        {0, 59, 59, true, true, "12:59:59 am"}, {1, 0, 0, false, true, "1:00 am"},
        {11, 59, 0, false, true, "11:59 am"},   {12, 0, 0, false, true, "12:00 pm"},
        {12, 5, 0, false, true, "12:05 pm"},    {12, 59, 0, false, true, "12:59 pm"},
        {13, 7, 0, false, true, "1:07 pm"},     {23, 45, 9, true, true, "11:45:09 pm"},
    };
    for (const ClockCase& c : cases) {
        EXPECT_EQ(FormatClock(c.hour, c.minute, c.second, c.withSeconds, c.twelve, "am", "pm"),
                  c.expected)
            << c.hour << ":" << c.minute;
    }
}

TEST(FormatTimeOfDay, ReadsTheClockFormAndTheLanguageWords) {
    test::TempSettingsStore store;
    std::string lan = test::SourceDir() + "/data/English.lan";
    LanguageLine(0, 1, lan.c_str());
    // With no clock form stored yet, the 24-hour form is the default.
    EXPECT_EQ(FormatTimeOfDay(13, 7, 0, false, false), "13:07");
    CSettingsKey root;
    ASSERT_TRUE(root.OpenOrCreate(Hive::CurrentUser, kSettingsRoot));
    root.WriteString("_12HOURS_TIME_FORMAT", "1");
    EXPECT_EQ(FormatTimeOfDay(13, 7, 0, false, false), "1:07 PM");
    EXPECT_EQ(FormatTimeOfDay(12, 0, 5, false, true), "12:00:05 PM");
    LanguageLine(0, 2, nullptr);
}

} // namespace
