#include "common/code_page.h"

#include <gtest/gtest.h>

using namespace mornbell;

namespace {

struct Case {
    const char* bytes;
    const char* charset;
    const char* utf8;
};

class ToUtf8Table : public ::testing::TestWithParam<Case> {};

TEST_P(ToUtf8Table, Converts) {
    EXPECT_EQ(ToUtf8(GetParam().bytes, GetParam().charset), GetParam().utf8) << GetParam().charset;
}

INSTANTIATE_TEST_SUITE_P(
    Table, ToUtf8Table,
    ::testing::Values(Case{"plain", "windows-1250", "plain"},
                      Case{"\xB9\xE6", "windows-1250", "ąć"}, Case{"\xB1\xE6", "ISO-8859-2", "ąć"},
                      Case{"\x80", "windows-1252", "€"}, Case{"\x80", "no-such-charset", "€"},
                      Case{"\xC3\xA9", "utf-8", "é"},
                      Case{"a\xFF"
                           "b",
                           "UTF8",
                           "a\xEF\xBF\xBD"
                           "b"},
                      Case{"\xC3", "utf-8", "\xEF\xBF\xBD"}, Case{"\xE9", "\"iso-8859-1\"", "é"}));

TEST(CodePage, UndefinedBytesBecomeReplacementCharacters) {
    // 0x98 is not defined in windows-1250.
    EXPECT_EQ(ToUtf8("a\x98z", "windows-1250"), "a\xEF\xBF\xBDz");
}

TEST(CodePage, FromUtf8ReplacesWhatCannotBeHeld) {
    std::string out;
    ASSERT_TRUE(FromUtf8("ą€", "iso-8859-2", out));
    EXPECT_EQ(out, "\xB1?");
    EXPECT_FALSE(FromUtf8("x", "no-such-charset", out));
}

TEST(CodePage, Utf8Validation) {
    EXPECT_TRUE(IsValidUtf8("żółw"));
    EXPECT_FALSE(IsValidUtf8("\xC0\xAF")) << "overlong";
    EXPECT_FALSE(IsValidUtf8("\xED\xA0\x80")) << "surrogate";
}

} // namespace

// ASCII bytes are not ASCII text in the 7-bit stateful charsets nor in
// UTF-16: they must go through the converter.
TEST(CodePage, SevenBitCharsetsAreConverted) {
    EXPECT_EQ(ToUtf8("\x1B$B$o$+\x1B(B", "iso-2022-jp"), "わか");
    EXPECT_EQ(ToUtf8(std::string("A\0B\0", 4), "utf-16le"), "AB");
    EXPECT_EQ(ToUtf8("+AQU-", "utf-7"), "ą");
}
