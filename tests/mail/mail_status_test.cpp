/*
 * Checks two texts built for the user: a status log line stamped with the time, and the tray
 * tooltip made from mail totals. Both tests first load the process-wide language table and finish
 * with a call that resets it, so they should not share it with tests running in parallel.
 */
#include "common/language_table.h"
#include "common/settings_key.h"
#include "common/utf8_text.h"
#include "mail/mail_check.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>

using namespace mornbell;
using namespace mornbell::mail;

namespace {

// The status line carries the user's clock form, like every other clock.
TEST(MailStatus, LinesTakeTheClockForm) {
    test::TempSettingsStore store;
    std::string lan = test::SourceDir() + "/data/English.lan";
    LanguageLine(0, 1, lan.c_str());
    AppendStatus("24-hour line");
    std::string log = MailStatusLog();
    EXPECT_TRUE(std::regex_search(log, std::regex(R"(^\d{1,2}:\d\d:\d\d  24-hour line\r\n)")))
        << log;

    CSettingsKey root;
    ASSERT_TRUE(root.OpenOrCreate(Hive::CurrentUser, kSettingsRoot));
    // Nothing is reloaded between this write and the next append, so AppendStatus has to pick up
    // the setting at the time of the call.
    root.WriteString("_12HOURS_TIME_FORMAT", "1");
    AppendStatus("12-hour line");
    log = MailStatusLog();
    EXPECT_TRUE(std::regex_search(
        log, std::regex(R"(^(1[0-2]|[1-9]):\d\d:\d\d (AM|PM)  12-hour line\r\n)")))
        << log;
    LanguageLine(0, 2, nullptr);
}

// A translation whose words push the mail tooltip past the tray's limit:
// the cut keeps whole characters.
TEST(MailIconTooltip, CutsWholeCharacters) {
    auto run = [](int n) {
        std::string word;
        for (int i = 0; i < n; ++i) {
            word += "\xc5\x82"; // two bytes
        }
        return word;
    };
    std::string bytes;
    for (int line = 1; line <= 1420; ++line) {
        char prefix[8];
        std::snprintf(prefix, sizeof prefix, "%04d:", line);
        std::string text;
        if (line == 146 || line == 147 || line == 148) {
            text = run(20);
        } else if (line == 1319) {
            text = "utf-8";
        }
        bytes += prefix + text + "\r\n";
    }
    ProcessLanguageTable().LoadBytes(bytes);
    MailTotals totals;
    totals.total = 12;
    totals.read = 2;
    totals.ignored = 3;
    // The limit counts characters, not bytes. Two lines of 20 letters plus " 12\n" or " 10\n" take
    // 24 each, 48 together, which leaves 15 of the 63 for the third word, so its number is lost.
    std::string tip = MailIconTooltip(totals);
    EXPECT_EQ(Utf8Length(tip), kMailTipLimit);
    EXPECT_EQ(tip, run(20) + " 12\n" + run(20) + " 10\n" + run(15));
    ProcessLanguageTable().Free();
}

} // namespace
