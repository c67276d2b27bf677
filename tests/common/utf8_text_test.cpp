/*
 * Checks that cutting UTF-8 text to a limit in bytes or in characters leaves no partial character,
 * using characters of two, three and four bytes.
 */
#include "common/utf8_text.h"

#include <gtest/gtest.h>

using namespace mornbell;

namespace {

TEST(Utf8Text, CutsOnCharacterBoundaries) {
    const std::string two = "\xc5\x82";          // ł
    const std::string three = "\xe2\x82\xac";    // €
    const std::string four = "\xf0\x9f\x93\xa7"; // 📧
    // "ab" plus the three-byte character is 5 bytes; a limit of 4 falls inside that character, so
    // the cut goes back to 2.
    struct Case {
        std::string text;
        size_t maxBytes;
        std::string expected;
    } cases[] = {
        {"abc", 3, "abc"},   {"abc", 2, "ab"},          {"abc", 0, ""},
        {"a" + two, 2, "a"}, {"a" + two, 3, "a" + two}, {"ab" + three, 4, "ab"},
        {four + "x", 3, ""}, {four + "x", 4, four},     {"", 5, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CutUtf8Bytes(c.text, c.maxBytes), c.expected) << c.text << " " << c.maxBytes;
    }
    // Counted in characters: 1 + 1 + 1 + 1 is 4, although the text takes 10 bytes.
    EXPECT_EQ(Utf8Length("a" + two + three + four), 4u);
    EXPECT_EQ(CutUtf8("a" + two + three + four, 2), "a" + two);
    EXPECT_EQ(CutUtf8("ab", 5), "ab");
}

} // namespace
