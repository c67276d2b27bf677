#include "common/shown_text.h"

#include <gtest/gtest.h>

using namespace mornbell;

namespace {

TEST(ShownText, ControlsBecomeBlanksAndForeignBytesLatin1) {
    struct Case {
        std::string in;
        std::string out;
    } cases[] = {
        {"-ERR locked", "-ERR locked"},
        {"a\r\nb\tc\x1b[31m\x7f", "a  b c [31m "},
        {std::string("nul\0byte", 8), "nul byte"},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
        // Not UTF-8: Latin-1, whose C1 range counts as control.
        {"caf\xe9", "caf\xc3\xa9"},
        {"\x85\x9b", "  "},
        {"\xc0\xaf", "\xc3\x80\xc2\xaf"},      // an overlong slash
        {"\xed\xa0\x80", "\xc3\xad\xc2\xa0 "}, // a surrogate
        {"\xc2\x85", " "},                     // NEL as UTF-8 is a control too
        {"\xe2\x82", "\xc3\xa2 "},             // a cut sequence; \x82 is C1
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ShownText(c.in), c.out) << c.in;
    }
}

TEST(ShownText, CutsAfterWholeCharacters) {
    EXPECT_EQ(ShownText(std::string(5, 'x'), 5), "xxxxx");
    EXPECT_EQ(ShownText(std::string(6, 'x'), 5), "xxxxx[...]");
    // Two-byte and four-byte characters count as one each.
    std::string euros;
    for (int i = 0; i < 400; ++i) {
        euros += "\xe2\x82\xac";
    }
    std::string shown = ShownText(euros);
    EXPECT_EQ(shown.size(), kShownTextChars * 3 + 5);
    EXPECT_EQ(shown.substr(shown.size() - 5), "[...]");
    EXPECT_EQ(ShownText("\xf0\x9f\x98\x80\xf0\x9f\x98\x80", 1), "\xf0\x9f\x98\x80[...]");
    EXPECT_EQ(ShownText(std::string(10 << 20, 'y')).size(), kShownTextChars + 5);
    EXPECT_EQ(ShownText(""), "");
}

} // namespace
