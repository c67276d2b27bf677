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

// One converter for many texts gives what ToUtf8 gives each of them: every
// byte of the language files' code pages, undefined ones, an unknown name,
// UTF-8 and a multi-byte charset (no table there).
TEST(CodePage, ConverterForManyTextsAgreesWithToUtf8) {
    std::string every;
    for (int b = 1; b < 256; ++b) {
        every += static_cast<char>(b);
    }
    for (const char* charset : {"windows-1250", "windows-1252", "WINDOWS-1255", "iso-8859-2",
                                "no-such-charset", "utf-8", "shift_jis"}) {
        Utf8Converter converter(charset);
        for (std::string text : {every, std::string("plain"), std::string("\x81\x8D\xFF"),
                                 std::string("\x83\x65\x83\x4C"), std::string()}) {
            std::string expected = ToUtf8(text, charset);
            converter.ConvertInPlace(text);
            EXPECT_EQ(text, expected) << charset;
            EXPECT_TRUE(IsValidUtf8(text)) << charset;
        }
    }
}

// windows-1255 holds a letter back until it knows whether a vowel point
// follows: the last letter of a text, and a letter before an undefined
// byte, still come out.
TEST(CodePage, HebrewKeepsTheLetterTheConverterHeldBack) {
    EXPECT_EQ(ToUtf8("\xF9\xEC\xE5\xED", "windows-1255"), "\u05e9\u05dc\u05d5\u05dd");
    EXPECT_EQ(ToUtf8("\xF9\xFB\xEC", "windows-1255"), "\u05e9\xEF\xBF\xBD\u05dc");
    std::string text = "\xF9\xEC\xE5\xED";
    Utf8Converter("windows-1255").ConvertInPlace(text);
    EXPECT_EQ(text, "\u05e9\u05dc\u05d5\u05dd");
}
