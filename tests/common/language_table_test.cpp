/*
 * Checks how CLanguageTable cuts a language file into numbered texts, converts them and answers
 * for numbers it does not hold. LoadFixture covers the format rules with small files, while the
 * open failure tests replace warning, sleeping, messages and ending the process by hooks that
 * count calls, so nothing really waits or exits. LanguageLine works on one table shared by the
 * whole process, so its calls depend on their order. The last test holds the shipped English file
 * to the same format.
 */
#include "common/language_table.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace mornbell;

namespace {

// Being a std::string, it makes EXPECT_EQ compare the text of a returned pointer and not its
// address.
const std::string kError = CLanguageTable::kMissingLineText;

CLanguageTable LoadFixture(const std::string& name) {
    CLanguageTable table;
    LanguageLoadHooks hooks;
    // An ASSERT would not compile here, because it returns without a value. On a failed load the
    // test therefore goes on with the table as it is.
    EXPECT_EQ(table.Load(test::FixtureDir("language") + "/" + name, hooks),
              LanguageLoadResult::Loaded)
        << name;
    return table;
}

TEST(LanguageTable, ExactFileOf1420Lines) {
    CLanguageTable t = LoadFixture("exact_1420.lan");
    EXPECT_EQ(t.Count(), 1420);
    EXPECT_STREQ(t.Line(1), "text 1");
    EXPECT_STREQ(t.Line(1420), "text 1420");
    // Numbers past the end, zero and negative ones give the error text and not a null pointer.
    EXPECT_EQ(t.Line(1421), kError);
    EXPECT_EQ(t.Line(0), kError);
    EXPECT_EQ(t.Line(-3), kError);
}

TEST(LanguageTable, EscapePairs) {
    CLanguageTable t = LoadFixture("escapes.lan");
    EXPECT_STREQ(t.Line(1), "first\r\nsecond");
    EXPECT_STREQ(t.Line(2), "a \tb");
    // "\\n": the first backslash pairs with the second, which is not an
    // escape letter, so the scan moves on and finds "\n".
    EXPECT_STREQ(t.Line(3), "back\\slash \\\r\n");
    // A backslash at the very end has no letter to pair with and stays.
    EXPECT_STREQ(t.Line(4), "end\\");
}

TEST(LanguageTable, PieceOf999BytesCutsLongLines) {
    CLanguageTable t = LoadFixture("long_lines.lan");
    // Prefix 5, text 992 and CR LF 2 make 999 bytes, the longest line that is read in one piece.
    EXPECT_EQ(std::string(t.Line(1)), std::string(992, 'x'));
    // 993 bytes of text: the 999-byte piece ends with the CR, and the cut
    // takes the CR and the last letter; the leftover LF is read as a line of
    // its own, which is empty.
    EXPECT_EQ(std::string(t.Line(2)), std::string(992, 'y'));
    EXPECT_STREQ(t.Line(3), "");
    EXPECT_STREQ(t.Line(4), "after");
}

TEST(LanguageTable, UnterminatedLastLineIsDropped) {
    CLanguageTable t = LoadFixture("no_final_crlf.lan");
    EXPECT_EQ(t.Count(), 1);
    EXPECT_EQ(t.Line(2), kError);
}

TEST(LanguageTable, PrefixIsNeverParsed) {
    CLanguageTable t = LoadFixture("short_prefix.lan");
    // The prefix is dropped by its length, whatever it holds, so a prefix that is too short costs
    // the text its first letters.
    EXPECT_STREQ(t.Line(2), "ord");
}

TEST(LanguageTable, AtMost2000LinesAndNumbersBelow2000) {
    CLanguageTable t = LoadFixture("lines_2500.lan");
    EXPECT_EQ(t.Count(), 2000);
    EXPECT_STREQ(t.Line(1999), "text 1999");
    // The table counts 2000 lines, but the highest number it answers is 1999, so the last line it
    // holds cannot be read.
    EXPECT_EQ(t.Line(2000), kError);
    EXPECT_EQ(t.Line(2400), kError);
}

TEST(LanguageTable, LfOnlyLineEnds) {
    CLanguageTable t = LoadFixture("lf_only.lan");
    EXPECT_STREQ(t.Line(1), "abc");
    EXPECT_STREQ(t.Line(2), "");
    EXPECT_STREQ(t.Line(3), "three");
}

TEST(LanguageTable, TextsAreConvertedFromTheNamedCodePage) {
    // Letters such as "ą", "ś" and "ź" have different bytes in windows-1250 and ISO 8859-2, so
    // reading one file by the other's table would not give this text.
    for (const char* file : {"cp1250.lan", "latin2.lan"}) {
        CLanguageTable t = LoadFixture(file);
        EXPECT_STREQ(t.Line(10), "Zażółć gęślą jaźń") << file;
    }
}

TEST(LanguageTable, EmptyFileHoldsNoLines) {
    CLanguageTable t = LoadFixture("empty.lan");
    EXPECT_EQ(t.Count(), 0);
    EXPECT_EQ(t.Line(1), kError);
}

struct OpenFailureCase {
    std::string path;
    bool helper;
    int expectedWarnings;
    std::string expectedMessage; // empty: no message
};

class LanguageOpenFailure : public ::testing::TestWithParam<OpenFailureCase> {};

// Sleeps come between attempts and not after the last one, so 12 attempts make 11 sleeps. The end
// of the process is a hook here, so Load returns and its result can be checked.
TEST_P(LanguageOpenFailure, TwelveAttemptsThenTheProcessEnds) {
    const OpenFailureCase& c = GetParam();
    int warnings = 0;
    int sleeps = 0;
    int ended = 0;
    std::string message;
    LanguageLoadHooks hooks;
    hooks.helperVariant = c.helper;
    hooks.warn = [&] { ++warnings; };
    hooks.sleep = [&](int ms) {
        EXPECT_EQ(ms, 200);
        ++sleeps;
    };
    hooks.message = [&](const std::string& text, const std::string& caption) {
        EXPECT_EQ(caption, "ERROR");
        message = text;
    };
    hooks.endProcess = [&] { ++ended; };
    CLanguageTable table;
    EXPECT_EQ(table.Load(c.path, hooks), LanguageLoadResult::OpenFailed);
    EXPECT_EQ(sleeps, 11);
    EXPECT_EQ(warnings, c.expectedWarnings);
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(message, c.expectedMessage);
}

// A missing file with a long enough path gives warnings but no message; a path that is too short
// gives the message as well. The helper variant does not warn and leaves out the advice to
// reinstall.
INSTANTIATE_TEST_SUITE_P(
    Table, LanguageOpenFailure,
    ::testing::Values(
        OpenFailureCase{"/nonexistent/English.lan", false, 11, ""},
        OpenFailureCase{"x.l", false, 11,
                        "Language file name is too short !\nPossible error in registry.\n\n"
                        "Consider reinstalling this application!"},
        OpenFailureCase{"x.l", true, 0,
                        "Language file name is too short !\nPossible error in registry."}));

TEST(LanguageTable, FileThatAppearsDuringRetriesIsLoaded) {
    test::TempFolder folder;
    std::string path = folder / "late.lan";
    int sleeps = 0;
    LanguageLoadHooks hooks;
    hooks.sleep = [&](int) {
        if (++sleeps == 5) {
            // The temporary stream closes at the end of this statement, so the file is complete
            // before the next attempt. Created during the fifth sleep, it is found by the sixth
            // attempt.
            std::ofstream(path, std::ios::binary) << "0001:late\r\n";
        }
    };
    hooks.endProcess = [] { FAIL() << "must not end"; };
    CLanguageTable table;
    EXPECT_EQ(table.Load(path, hooks), LanguageLoadResult::Loaded);
    EXPECT_EQ(sleeps, 5);
    EXPECT_STREQ(table.Line(1), "late");
}

TEST(LanguageLine, ProcessWideEntryPoint) {
    std::string path = test::FixtureDir("language") + "/exact_1420.lan";
    // The second argument picks the action: 1 loads the file, 0 reads a line and 2 empties the
    // table. Another value gives a null pointer. The final read shows that the table was emptied,
    // which also leaves nothing behind for later tests.
    EXPECT_EQ(LanguageLine(0, 1, path.c_str()), nullptr);
    EXPECT_STREQ(LanguageLine(27, 0, nullptr), "text 27");
    EXPECT_EQ(LanguageLine(27, 7, nullptr), nullptr);
    EXPECT_EQ(LanguageLine(0, 2, nullptr), nullptr);
    EXPECT_EQ(LanguageLine(27, 0, nullptr), kError);
}

// The shipped English file is the reference for every text.
TEST(ShippedEnglishFile, FormatAndKnownLines) {
    std::string path = test::SourceDir() + "/data/English.lan";
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << path;
    // The extra parentheses keep this from being read as a function declaration.
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t lines = 0;
    for (size_t pos = 0; pos < bytes.size();) {
        size_t lf = bytes.find('\n', pos);
        ASSERT_NE(lf, std::string::npos) << "last line ends in CR LF";
        // Makes sure that the byte before the LF belongs to this line before it is looked at.
        ASSERT_GT(lf, pos);
        ASSERT_EQ(bytes[lf - 1], '\r') << "line " << lines + 1;
        char prefix[6];
        std::snprintf(prefix, sizeof prefix, "%04zu:", lines + 1);
        ASSERT_EQ(bytes.compare(pos, 5, prefix), 0) << "line " << lines + 1;
        ++lines;
        pos = lf + 1;
    }
    // The original 1420 lines, and the blocks added since.
    EXPECT_GE(lines, 1420u);
    CLanguageTable t;
    t.LoadBytes(bytes);
    // Equal counts also show that no line was cut for its length, since a cut adds a line, and
    // that the file stays within the table's 2000 lines.
    EXPECT_EQ(t.Count(), static_cast<int>(lines));
    EXPECT_STREQ(t.Line(1319), "windows-1250");
    EXPECT_STREQ(t.Line(878), "Arial CE");
    EXPECT_STREQ(t.Line(427), "Don't show me this message again.");
    EXPECT_STREQ(t.Line(46), "WARNING!");
    EXPECT_STREQ(t.Line(50), "OK");
    EXPECT_STREQ(t.Line(195), "Yes");
    EXPECT_STREQ(t.Line(196), "No");
    EXPECT_EQ(std::string(t.Line(1)).substr(0, 2), "//");
    EXPECT_EQ(std::string(t.Line(2)).substr(0, 2), "//");
    EXPECT_EQ(std::string(t.Line(5)).substr(0, 2), "//");
    for (int n : {24, 23, 220, 85, 86}) {
        EXPECT_FALSE(std::string(t.Line(n)).empty()) << "tab caption " << n;
    }
}

} // namespace
