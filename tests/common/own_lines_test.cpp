#include "common/language_table.h"
#include "common/own_lines.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>

using namespace mornbell;

namespace {

// The shipped English file and the table agree on every own line.
TEST(OwnLines, EnglishFileHoldsEveryTextOfTheTable) {
    std::ifstream in(test::SourceDir() + "/data/English.lan", std::ios::binary);
    ASSERT_TRUE(in);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    CLanguageTable english;
    english.LoadBytes(bytes);
    int previous = 0;
    for (const OwnLineText& t : OwnLineTable()) {
        EXPECT_GT(t.line, previous) << "table in line order, each line once";
        previous = t.line;
        EXPECT_STREQ(english.Line(t.line), t.english) << t.line;
    }
    EXPECT_EQ(english.Count(), OwnLineTable().back().line);
}

TEST(OwnLines, TextOfTheFileOrTheEnglishText) {
    EXPECT_EQ(OwnText(kLineNetRefused), "The connection was refused.");
    std::string path = test::FixtureDir("language") + "/exact_1420.lan";
    LanguageLine(0, 1, path.c_str());
    // The file holds 1418 but ends before the later lines.
    EXPECT_EQ(OwnText(kLineSecurity), "text 1418");
    EXPECT_EQ(OwnText(kLineNetRefused), "The connection was refused.");
    EXPECT_EQ(OwnText(1999), CLanguageTable::kMissingLineText);
    LanguageLine(0, 2, nullptr);
}

// A translation that leaves an own line empty shows the English text; a
// line it fills is shown as it is.
TEST(OwnLines, EmptyLineOfTheFileShowsTheEnglishText) {
    std::string bytes;
    for (int n = 1; n <= kLineTrayShuttingDown; ++n) {
        char prefix[8];
        std::snprintf(prefix, sizeof prefix, "%04d:", n);
        std::string text = n == kLineTrayLoading ? "" : "text " + std::to_string(n);
        bytes += prefix + text + "\r\n";
    }
    ProcessLanguageTable().LoadBytes(bytes);
    EXPECT_EQ(OwnText(kLineTrayLoading), "Loading...");
    EXPECT_EQ(OwnText(kLineTrayShuttingDown), "text 1674");
    EXPECT_EQ(OwnText(kLineNoTrayNotice), "text 1672");
    LanguageLine(0, 2, nullptr);
}

TEST(OwnLines, FillsPlaceholdersInOrder) {
    EXPECT_EQ(OwnText(kLineSmtpNoAnswerWithin, {"30", "EHLO"}),
              "The server did not answer within 30 seconds (waiting for the reply to EHLO).");
    // A value that holds a placeholder is not filled again.
    EXPECT_EQ(OwnText(kLineSmtpNoStartTls, {"%s.example"}),
              "The server %s.example does not offer STARTTLS; the message was not sent.");
    // Too few values leave the rest of the pattern as it is.
    EXPECT_EQ(OwnText(kLineSmtpNoAnswerWithin, {"9"}),
              "The server did not answer within 9 seconds (waiting for the reply to %s).");
}

} // namespace
