#include "common/language_table.h"
#include "common/settings_key.h"
#include "mail/mail_check.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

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
    root.WriteString("_12HOURS_TIME_FORMAT", "1");
    AppendStatus("12-hour line");
    log = MailStatusLog();
    EXPECT_TRUE(std::regex_search(
        log, std::regex(R"(^(1[0-2]|[1-9]):\d\d:\d\d (AM|PM)  12-hour line\r\n)")))
        << log;
    LanguageLine(0, 2, nullptr);
}

} // namespace
