#include "plugins/plugin_text.h"

#include <gtest/gtest.h>

using namespace mornbell::plugins;

namespace {

TEST(PluginText, BoundedCleanedAndCutOnCharacters) {
    EXPECT_EQ(CleanPluginResult(nullptr, 10), "");
    EXPECT_EQ(CleanPluginResult("Chores", 10), "Chores");
    // Broken UTF-8 and control characters become U+FFFD.
    EXPECT_EQ(CleanPluginResult("a\xC3(b\x01", 64), "a\xEF\xBF\xBD(b\xEF\xBF\xBD");
    EXPECT_EQ(CleanPluginResult("\xED\xA0\x80", 64), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
    // Cut on a character boundary: "é" takes two bytes.
    EXPECT_EQ(CleanPluginResult("ab\xC3\xA9", 3), "ab");
    std::string huge(100 * 1024, 'x');
    EXPECT_EQ(CleanPluginResult(huge.c_str(), kMaxPluginName).size(), kMaxPluginName);
    // The length given bounds what is read, also without a terminator.
    char raw[4] = {'a', 'b', 'c', 'd'};
    EXPECT_EQ(CleanPluginText(raw, 4, 64), "abcd");
}

} // namespace
