/*
 * Checks the decisions behind the tray icon without creating a window: tooltip text, image choice,
 * the stored menu list, the rotation of tips and the handling of links. Most tests pass values in
 * and compare what comes back. The menu tests go through a temporary settings store, where the
 * entries are values named 0_ID, 1_ID and so on. The last test swaps the process-wide web address
 * opener and has to put it back.
 */
#include "common/language_table.h"
#include "common/settings_key.h"
#include "platform/open_web_address.h"
#include "core/tip_deck.h"
#include "core/tray_menu_store.h"
#include "core/tray_tooltip.h"
#include "platform/open_web_address.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <set>
#include <thread>

using namespace mornbell;

namespace {

// With these values the full text has 34 characters: 12 for the title, 16 for the date with
// weekday, 4 for the time and 2 line breaks.
TrayTooltipInput Base() {
    TrayTooltipInput in;
    in.productTitle = "Mornbell 1.3";
    in.noInternetText = "No connection!";
    in.monthName = "May";
    in.day = 4;
    in.year = 2024;
    in.weekdayText = "SA";
    in.timeText = "9:05";
    return in;
}

TEST(TrayTooltip, Rules) {
    struct Case {
        const char* name;
        // A plain function pointer takes only lambdas without captures, so the long month is
        // spelled out again in its row instead of using longMonth.
        void (*change)(TrayTooltipInput&);
        std::string expected;
    };
    const std::string longMonth(35, 'm'); // pushes the full text past 64
    // The 35-letter month makes 66 characters; without " [SA]" it is 61, which fits. The 60-letter
    // month still leaves 86 without the weekday, so the first 63 remain: the title, a line break
    // and 50 letters.
    const Case cases[] = {
        {"full", [](TrayTooltipInput&) {}, "Mornbell 1.3\nMay 4, 2024 [SA]\n9:05"},
        {"no internet wins", [](TrayTooltipInput& in) { in.noInternet = in.hideTime = true; },
         "No connection!"},
        {"time hidden", [](TrayTooltipInput& in) { in.hideTime = true; }, "Mornbell 1.3"},
        {"long month drops the weekday",
         [](TrayTooltipInput& in) { in.monthName = std::string(35, 'm'); },
         "Mornbell 1.3\n" + longMonth + " 4, 2024\n9:05"},
        {"still too long is cut to 63",
         [](TrayTooltipInput& in) { in.monthName = std::string(60, 'm'); },
         ("Mornbell 1.3\n" + std::string(60, 'm')).substr(0, 63)},
    };
    for (const Case& c : cases) {
        TrayTooltipInput in = Base();
        c.change(in);
        EXPECT_EQ(BuildTrayTooltip(in), c.expected) << c.name;
    }
}

TEST(TrayTooltip, SixtyFourCharactersKeepTheWeekday) {
    TrayTooltipInput in = Base();
    auto full = [&in] { return in.productTitle + "\n" + in.monthName + " 4, 2024 [SA]\n9:05"; };
    // full() reads the input by reference, so the month is emptied first to measure the rest: 31
    // characters, which leaves 33 to fill.
    in.monthName.clear();
    in.monthName = std::string(64 - full().size(), 'x');
    ASSERT_EQ(full().size(), 64u);
    // At exactly 64 the weekday stays and the last character is cut off. At 65 the weekday goes
    // instead, which leaves 60.
    EXPECT_EQ(BuildTrayTooltip(in), full().substr(0, 63));
    in.monthName += "x";
    EXPECT_EQ(BuildTrayTooltip(in).find('['), std::string::npos);
}

TEST(TrayTooltip, CountsCharactersNotBytes) {
    TrayTooltipInput in = Base();
    in.noInternet = true;
    in.noInternetText = std::string(70, 'a');
    EXPECT_EQ(Utf8Length(BuildTrayTooltip(in)), 63u);
    // 70 letters take 140 bytes. Keeping 63 of them gives 126 bytes, whereas a cut at 63 bytes
    // would split a letter.
    in.noInternetText.clear();
    for (int i = 0; i < 70; ++i) {
        in.noInternetText += "\xc5\x82"; // a two-byte letter
    }
    std::string cut = BuildTrayTooltip(in);
    EXPECT_EQ(Utf8Length(cut), 63u);
    EXPECT_EQ(cut.size(), 126u);
}

TEST(PrincipalImage, Choice) {
    EXPECT_EQ(ChoosePrincipalImage(true, false, false), PrincipalImage::Date);
    // With all three flags set the date image wins. Once the first flag is off, Paused comes
    // before NoConnection.
    EXPECT_EQ(ChoosePrincipalImage(true, true, true), PrincipalImage::DateNoNet);
    EXPECT_EQ(ChoosePrincipalImage(false, true, true), PrincipalImage::Paused);
    EXPECT_EQ(ChoosePrincipalImage(false, false, true), PrincipalImage::NoConnection);
    EXPECT_EQ(ChoosePrincipalImage(false, false, false), PrincipalImage::Normal);
}

class TrayMenuStore : public ::testing::Test {
protected:
    test::TempSettingsStore store;
    void Store(const std::vector<std::pair<std::string, std::string>>& values) {
        CSettingsKey key;
        ASSERT_TRUE(key.OpenOrCreate(Hive::CurrentUser, kTrayMenuKey));
        for (const auto& [name, text] : values) {
            key.WriteString(name, text);
        }
    }
    std::vector<std::string> Names() {
        CSettingsKey key;
        std::vector<std::string> names;
        key.Open(Hive::CurrentUser, kTrayMenuKey);
        key.ListValueNames(names);
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(TrayMenuStore, MissingKeyWritesTheDefaults) {
    std::vector<int> expected = {32780, 32779, 32774, 32783, 0, 32785, 32771};
    EXPECT_EQ(LoadTrayMenu(), expected);
    CSettingsKey key;
    ASSERT_TRUE(key.Open(Hive::CurrentUser, kTrayMenuKey));
    EXPECT_EQ(key.Text("0_ID"), "32780");
    EXPECT_EQ(key.Text("6_ID"), "32771");
    // The first call found no key and wrote the defaults; this one reads them back.
    EXPECT_EQ(LoadTrayMenu(), expected);
}

TEST_F(TrayMenuStore, ReadingRules) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> values;
        std::vector<int> expected;
    };
    // A missing index ends the list, while an unknown command is skipped and reading goes on. A
    // key without values gives an empty list, unlike a missing key, which brings in the defaults.
    const Case cases[] = {
        {"stops at the gap", {{"0_ID", "32782"}, {"2_ID", "32771"}}, {32782}},
        {"unknown numbers skipped",
         {{"0_ID", "12345"}, {"1_ID", "32774"}, {"2_ID", "-3"}},
         {32774}},
        {"empty and text read as separators",
         {{"0_ID", ""}, {"1_ID", "abc"}, {"2_ID", "0"}},
         {0, 0, 0}},
        {"leading digits count", {{"0_ID", "32771xyz"}}, {32771}},
        {"empty key stays empty", {}, {}},
    };
    for (const Case& c : cases) {
        // Removes the values of the previous case, which could otherwise lengthen a shorter list.
        CSettingsKey::DeleteKey(Hive::CurrentUser, kTrayMenuKey);
        CSettingsKey::CreateKey(Hive::CurrentUser, kTrayMenuKey);
        Store(c.values);
        EXPECT_EQ(LoadTrayMenu(), c.expected) << c.name;
    }
}

TEST_F(TrayMenuStore, ReadsAtMostAHundredEntries) {
    std::vector<std::pair<std::string, std::string>> values;
    for (int i = 0; i < 120; ++i) {
        values.push_back({TrayMenuValueName(i), "0"});
    }
    Store(values);
    EXPECT_EQ(LoadTrayMenu().size(), 100u);
}

TEST_F(TrayMenuStore, SavingAShorterListRemovesTheRest) {
    // Writes the seven defaults first, so that 3_ID to 6_ID exist and saving three entries has
    // something to remove.
    LoadTrayMenu();
    ASSERT_TRUE(SaveTrayMenu({32782, 0, 32771}));
    EXPECT_EQ(LoadTrayMenu(), (std::vector<int>{32782, 0, 32771}));
    EXPECT_EQ(Names(), (std::vector<std::string>{"0_ID", "1_ID", "2_ID"}));
    ASSERT_TRUE(ResetTrayMenu());
    EXPECT_EQ(LoadTrayMenu(), DefaultTrayMenu());
}

TEST(TrayCommands, CaptionsAndConfigurableSet) {
    EXPECT_EQ(TrayCaptionLine(kTrayExit), 22);
    EXPECT_EQ(TrayCaptionLine(kTrayCustomize), 906);
    EXPECT_EQ(TrayCaptionLine(kTraySeparator), 911);
    EXPECT_EQ(TrayCaptionLine(32778), 0);
    EXPECT_TRUE(IsConfigurableTrayCommand(kTrayCalendar));
    EXPECT_FALSE(IsConfigurableTrayCommand(kTrayHide));
    // The defaults contain the separator 0, so it has to count as configurable too.
    for (int command : DefaultTrayMenu()) {
        EXPECT_TRUE(IsConfigurableTrayCommand(command)) << command;
    }
}

TEST(TipDeck, EveryTipOnceARoundThenAgain) {
    // The rounds are compared as sets, so the order of the tips does not matter, only that none
    // repeats within a round. The fifth draw leaves 0 remaining, and the next one starts a new
    // round.
    TipDeck deck({846, 847, 848, 849, 850}, 42);
    for (int round = 0; round < 3; ++round) {
        std::set<int> seen;
        for (int i = 0; i < 5; ++i) {
            seen.insert(deck.Next());
            EXPECT_EQ(deck.Remaining(), 4 - i);
        }
        EXPECT_EQ(seen, (std::set<int>{846, 847, 848, 849, 850})) << round;
    }
    TipDeck empty({}, 1);
    EXPECT_EQ(empty.Next(), 0);
}

TEST(TipDeck, LinksAndTheirAddresses) {
    EXPECT_EQ(SplitTip("Plain tip").link, "");
    TipText t = SplitTip("Write to us|help@kestrowan.example");
    EXPECT_EQ(t.text, "Write to us");
    // A bare mail address gets mailto: in front, while a link that already has a scheme comes back
    // unchanged.
    EXPECT_EQ(TipLinkAddress(t.link), "mailto:help@kestrowan.example");
    EXPECT_EQ(TipLinkAddress("https://kestrowan.example/"), "https://kestrowan.example/");
    EXPECT_EQ(TipLinkAddress("mailto:a@b"), "mailto:a@b");
}

TEST(OpenWebAddress, RefusesWhatTheHandlerWouldMisread) {
    EXPECT_TRUE(platform::WebAddressAcceptable("https://kestrowan.example/a?b=c&d"));
    EXPECT_TRUE(platform::WebAddressAcceptable("mailto:a@b?subject=x%20y"));
    EXPECT_FALSE(platform::WebAddressAcceptable(""));
    EXPECT_FALSE(platform::WebAddressAcceptable("--help"));
    EXPECT_FALSE(platform::WebAddressAcceptable("https://x/\nsecond"));
    EXPECT_FALSE(platform::WebAddressAcceptable(std::string(platform::kWebAddressLimit + 1, 'a')));
}

TEST(OpenWebAddress, RunsOnItsOwnThreadWithACopy) {
    std::promise<std::pair<std::string, std::thread::id>> got;
    platform::SetWebAddressOpener([&got](const std::string& url) {
        got.set_value({url, std::this_thread::get_id()});
        return true;
    });
    std::string url = "https://kestrowan.example/";
    ASSERT_TRUE(platform::OpenWebAddress(url));
    url.clear();
    // get() waits until the opener has run on the other thread. The string is cleared before that
    // wait, so an opener that shared it with the caller could see it empty.
    auto [seen, thread] = got.get_future().get();
    EXPECT_EQ(seen, "https://kestrowan.example/");
    EXPECT_NE(thread, std::this_thread::get_id());
    // The opener refers to the local promise, so it must be removed before the test returns.
    platform::SetWebAddressOpener(nullptr);
}

} // namespace
