/*
 * Tests the stored form of the kill list and its rules. Entries lie under three-digit names in one
 * settings key, a marker at the start of the text makes an entry exact, and titles lose a browser
 * suffix before they are compared. The pure functions run through tables. The KillListTest cases
 * edit the list in a temporary store and read the raw values back through Stored, past the list
 * functions, so they see what was really written.
 */
#include "common/settings_key.h"
#include "popupkiller/kill_list.h"
#include "popupkiller/killer_rules.h"
#include "popupkiller/title_trim.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

namespace mornbell::popupkiller {
namespace {

// The ASSERT macros need a void function. A failure leaves only this helper, and the test that
// called it goes on.
void Store(const std::string& name, const std::string& value) {
    CSettingsKey key;
    ASSERT_TRUE(key.OpenOrCreate(Hive::CurrentUser, kWindowsToKillKey));
    ASSERT_TRUE(key.WriteString(name, value));
}

std::string Stored(const std::string& name) {
    std::string v;
    CSettingsKey::ReadStringOnce(name, v, kWindowsToKillKey);
    return v;
}

TEST(EntryName, PadsToThreeDigits) {
    EXPECT_EQ(EntryName(0), "000");
    EXPECT_EQ(EntryName(9), "009");
    EXPECT_EQ(EntryName(42), "042");
    EXPECT_EQ(EntryName(999), "999");
}

struct MatchCase {
    std::string stored;
    std::string title;
    bool matches;
};

TEST(EntryMatches, SubstringExactAndMisplacedMarker) {
    // The marker counts only at the start, and a text with the marker further in does not even
    // match an identical title. Plain entries match as substrings and exact ones as whole titles,
    // both with regard to case. An exact entry with no text matches just the empty title.
    const MatchCase cases[] = {
        {"casino", "Best casino bonus", true},
        {"casino", "Best Casino bonus", false},
        {"#@#!#Casino", "Casino", true},
        {"#@#!#Casino", "Casino bonus", false},
        {"#@#!#Casino", "casino", false},
        {"a#@#!#b", "a#@#!#b", false},
        {"#@#!#", "", true},
        {"#@#!#", "x", false},
    };
    for (const MatchCase& c : cases) {
        EXPECT_EQ(EntryMatches(ParseEntry("000", c.stored), c.title), c.matches)
            << c.stored << " / " << c.title;
    }
}

struct TrimCase {
    std::string title;
    std::string trimmed;
};

TEST(TrimTitle, RemovesOnlyWholeBrowserSuffixes) {
    const std::string ie = " - Microsoft Internet Explorer";
    ASSERT_EQ(ie.size(), 30u);
    const TrimCase cases[] = {
        {ie, ""},
        {"Casino" + ie, "Casino"},
        // A 27th character from the end that begins "Mic" is not the suffix.
        {"Pages about Microphones for you and me", "Pages about Microphones for you and me"},
        {"Casino \xE2\x80\x94 Mozilla Firefox", "Casino"},
        {"Casino - Mozilla Firefox", "Casino"},
        {"Casino - Chromium", "Casino"},
        {"Casino - Google Chrome", "Casino"},
        {"Casino - Microsoft\xE2\x80\x8B Edge", "Casino"},
        {"Casino - Opera", "Casino"},
        {"Casino \xE2\x80\x94 LibreWolf", "Casino"},
        {"Casino-Chromium", "Casino-Chromium"},
        {"Casino - Chromium - Chromium", "Casino - Chromium"},
        {"Chromium", "Chromium"},
    };
    for (const TrimCase& c : cases) {
        EXPECT_EQ(TrimTitle(c.title), c.trimmed) << c.title;
    }
}

TEST(TrimTitle, CutsAtCharactersNotBytes) {
    std::string title;
    for (int i = 0; i < 300; ++i) {
        title += "\xC3\xA9"; // two bytes each
    }
    std::string cut = TrimTitle(title);
    EXPECT_EQ(cut.size(), 2 * kTitleChars);
    // A suffix behind the 259th character is not seen, and nothing splits.
    std::string longTitle = std::string(255, 'x') + "\xE2\x82\xAC - Chromium";
    // 255 letters, the euro sign and " - " make 259 characters, so the cut falls right before
    // "Chromium" and the " - " left over is no suffix to remove.
    EXPECT_EQ(TrimTitle(longTitle), std::string(255, 'x') + "\xE2\x82\xAC - ");
}

TEST(IntervalMs, DefaultsBoundsAndNoOverflow) {
    EXPECT_EQ(IntervalMs(0), 4000);
    EXPECT_EQ(IntervalMs(-5), 4000);
    EXPECT_EQ(IntervalMs(1), 1000);
    EXPECT_EQ(IntervalMs(10), 10000);
    EXPECT_EQ(IntervalMs(3600), 3600000);
    EXPECT_EQ(IntervalMs(2147484), 3600000); // x 1000 overflows 32 bits
    // Times 1000 this still just fits in signed 64 bits, and the result is again the cap of one
    // hour.
    EXPECT_EQ(IntervalMs(9223372036854775L), 3600000);
}

class KillListTest : public ::testing::Test {
protected:
    test::TempSettingsStore store_;
};

// 004 is not reached because 003 is missing, while the empty 001 is only passed over. Two entries
// come back, and the second keeps its stored name 002.
TEST_F(KillListTest, ReadingStopsAtFirstMissingNameAndSkipsEmptyOnes) {
    Store("000", "casino");
    Store("001", "");
    Store("002", "#@#!#Casino");
    Store("004", "after the gap");
    std::vector<KillEntry> list;
    ASSERT_TRUE(ReadKillList(list));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].text, "casino");
    EXPECT_FALSE(list[0].exact);
    EXPECT_EQ(list[1].name, "002");
    EXPECT_EQ(list[1].text, "Casino");
    EXPECT_TRUE(list[1].exact);
}

TEST_F(KillListTest, DeletedNameIsReusedAndLaterNamesStay) {
    ASSERT_EQ(AddEntry("one", false), EditResult::Done);
    ASSERT_EQ(AddEntry("two", true), EditResult::Done);
    ASSERT_EQ(AddEntry("three", false), EditResult::Done);
    EXPECT_EQ(Stored("001"), "#@#!#two");
    EXPECT_EQ(DeleteEntry("two", false), EditResult::NotFound);
    ASSERT_EQ(DeleteEntry("two", true), EditResult::Done);
    // The deleted name reads as empty and "three" stays at 002. If 001 were missing instead,
    // reading would end there and hide 002. The emptied name is the one the next entry takes.
    EXPECT_EQ(Stored("001"), "");
    EXPECT_EQ(Stored("002"), "three");
    std::string name;
    ASSERT_EQ(AddEntry("four", false, &name), EditResult::Done);
    EXPECT_EQ(name, "001");
    EXPECT_EQ(Stored("001"), "four");
}

TEST_F(KillListTest, DuplicateIsRefusedWithItsName) {
    ASSERT_EQ(AddEntry("casino", false), EditResult::Done);
    std::string name;
    EXPECT_EQ(AddEntry("casino", false, &name), EditResult::Duplicate);
    EXPECT_EQ(name, "000");
    // The exact form is another entry.
    EXPECT_EQ(AddEntry("casino", true), EditResult::Done);
}

TEST_F(KillListTest, FullListIsRefusedAndEntry999Kept) {
    CSettingsKey key;
    ASSERT_TRUE(key.OpenOrCreate(Hive::CurrentUser, kWindowsToKillKey));
    for (int i = 0; i < kMaxEntries; ++i) {
        ASSERT_TRUE(key.WriteString(EntryName(i), "entry " + std::to_string(i)));
    }
    // The names 000 to 999 are all taken, so the new entry is refused and not written over the
    // last one. Freeing 500 makes room for exactly that name.
    EXPECT_EQ(AddEntry("one more", false), EditResult::Full);
    EXPECT_EQ(Stored("999"), "entry 999");
    ASSERT_EQ(DeleteEntry("entry 500", false), EditResult::Done);
    std::string name;
    EXPECT_EQ(AddEntry("one more", false, &name), EditResult::Done);
    EXPECT_EQ(name, "500");
}

TEST_F(KillListTest, ToggleRewritesTheSameName) {
    ASSERT_EQ(AddEntry("casino", false), EditResult::Done);
    // The text is the same and only the exact flag changes, so this must not be refused as a
    // duplicate. It is written back under 000.
    ASSERT_EQ(ChangeEntry("casino", false, "casino", true), EditResult::Done);
    EXPECT_EQ(Stored("000"), "#@#!#casino");
}

TEST(TooShortEntry, CountsCharacters) {
    EXPECT_TRUE(TooShortEntry("abcd"));
    EXPECT_FALSE(TooShortEntry("abcde"));
    EXPECT_TRUE(TooShortEntry("\xC3\xA9\xC3\xA9\xC3\xA9")); // 6 bytes, 3 characters
}

} // namespace
} // namespace mornbell::popupkiller
