/*
 * Checks ShortestEditScript on pairs of strings, each taken as a list of letters. Script runs it
 * with a limit on the edits, Apply replays the returned steps to rebuild the new string and count
 * the edits, and Lcs gives the smallest possible count by a separate method. A script passes when
 * it rebuilds the new string with exactly that many edits.
 */
#include "common/edit_script.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace mornbell;

namespace {

// Length of the longest common subsequence. t[i][j] is the answer for the first i letters of a and
// the first j of b; row 0 and column 0 stay 0 for an empty prefix, so the table is one larger each
// way.
size_t Lcs(const std::string& a, const std::string& b) {
    std::vector<std::vector<size_t>> t(a.size() + 1, std::vector<size_t>(b.size() + 1, 0));
    for (size_t i = 1; i <= a.size(); ++i) {
        for (size_t j = 1; j <= b.size(); ++j) {
            t[i][j] =
                a[i - 1] == b[j - 1] ? t[i - 1][j - 1] + 1 : std::max(t[i - 1][j], t[i][j - 1]);
        }
    }
    return t[a.size()][b.size()];
}

// Walks the steps over the old list: every old item is kept or removed and
// every new one kept or inserted, once each and in order.
std::string Apply(const std::string& a, const std::string& b, const std::vector<EditStep>& steps,
                  size_t& edits) {
    std::string out;
    size_t i = 0;
    size_t j = 0;
    edits = 0;
    for (const EditStep& s : steps) {
        switch (s.kind) {
        case EditStep::Keep:
            EXPECT_EQ(s.oldIndex, i);
            EXPECT_EQ(s.newIndex, j);
            EXPECT_EQ(a[i], b[j]);
            out += a[i];
            ++i;
            ++j;
            break;
        case EditStep::Remove:
            EXPECT_EQ(s.oldIndex, i);
            ++i;
            ++edits;
            break;
        case EditStep::Insert:
            EXPECT_EQ(s.newIndex, j);
            out += b[j];
            ++j;
            ++edits;
            break;
        }
    }
    // Catches a script that stops early and leaves letters of either string without a step.
    EXPECT_EQ(i, a.size());
    EXPECT_EQ(j, b.size());
    return out;
}

std::optional<std::vector<EditStep>> Script(const std::string& a, const std::string& b,
                                            size_t maxEdits) {
    return ShortestEditScript(
        a.size(), b.size(), [&](size_t i, size_t j) { return a[i] == b[j]; }, maxEdits);
}

TEST(EditScript, ShortestAndComplete) {
    struct Case {
        std::string a, b;
    } cases[] = {{"", ""},       {"", "abc"},           {"abc", ""},
                 {"abc", "abc"}, {"abcd", "abxd"},      {"abcdef", "xabcdefy"},
                 {"aaaa", "aa"}, {"abcabba", "cbabac"}, {"ab", "ba"}};
    for (const Case& c : cases) {
        auto steps = Script(c.a, c.b, 100);
        ASSERT_TRUE(steps) << c.a << " -> " << c.b;
        size_t edits = 0;
        EXPECT_EQ(Apply(c.a, c.b, *steps, edits), c.b);
        // Letters outside the common subsequence cost one edit each: "abcabba" and "cbabac" share
        // 4, so 7 + 6 - 2 * 4 = 5 edits.
        EXPECT_EQ(edits, c.a.size() + c.b.size() - 2 * Lcs(c.a, c.b)) << c.a << " -> " << c.b;
    }
    std::mt19937 random(7);
    for (int round = 0; round < 500; ++round) {
        std::string a;
        std::string b;
        for (int i = random() % 30; i > 0; --i) {
            a += static_cast<char>('a' + random() % 3);
        }
        b = a;
        for (int e = random() % 6; e > 0; --e) {
            size_t at = b.empty() ? 0 : random() % (b.size() + 1);
            if (random() % 2 == 0 && at < b.size()) {
                b.erase(at, 1);
            } else {
                // Inserts draw from four letters but a from three, so an inserted 'd' has no match
                // in a.
                b.insert(at, 1, static_cast<char>('a' + random() % 4));
            }
        }
        auto steps = Script(a, b, 100);
        ASSERT_TRUE(steps);
        size_t edits = 0;
        EXPECT_EQ(Apply(a, b, *steps, edits), b);
        EXPECT_EQ(edits, a.size() + b.size() - 2 * Lcs(a, b)) << a << " -> " << b;
    }
}

TEST(EditScript, GivesUpBeyondTheLimit) {
    // No letter is shared, so 6 removals and 6 inserts are needed; a limit equal to that count
    // still succeeds.
    EXPECT_FALSE(Script("abcdef", "uvwxyz", 11));
    EXPECT_TRUE(Script("abcdef", "uvwxyz", 12));
    // Two inserts far apart in a long list are two edits.
    std::string a(10000, 'a');
    for (size_t i = 0; i < a.size(); ++i) {
        a[i] = static_cast<char>('a' + i % 26);
    }
    std::string b = a;
    // The later position goes first, so the insert at 40 does not change where this one is aimed.
    b.insert(9000, 1, '#');
    b.insert(40, 1, '#');
    auto steps = Script(a, b, 2);
    ASSERT_TRUE(steps);
    size_t edits = 0;
    EXPECT_EQ(Apply(a, b, *steps, edits), b);
    EXPECT_EQ(edits, 2u);
}

} // namespace
