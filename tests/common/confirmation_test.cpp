/*
 * Checks the rules behind the confirmation boxes without opening a window: how a stored flag text
 * decides whether a box is skipped, what a check writes back, and which caption lines and
 * countdowns apply. Tests write raw text under the confirmations key, then ask the functions, or
 * call the functions and read the raw text. An inverted setup reverses the flag both when reading
 * and when writing.
 */
#include "common/confirmation.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

using namespace mornbell;

namespace {

class ConfirmationTest : public ::testing::Test {
protected:
    test::TempSettingsStore store;
    ConfirmSetup Setup(const std::string& name, bool inverted = false) {
        ConfirmSetup s;
        s.valueName = name;
        s.inverted = inverted;
        return s;
    }
    void Store(const std::string& name, const std::string& text) {
        CSettingsKey key;
        ASSERT_EQ(key.OpenOrCreate(Hive::CurrentUser, kConfirmationsKey), 1);
        key.WriteString(name, text);
    }
    std::string Stored(const std::string& name) {
        CSettingsKey key;
        key.Open(Hive::CurrentUser, kConfirmationsKey);
        return key.Text(name);
    }
};

TEST_F(ConfirmationTest, StoredFlagForms) {
    // The leading number decides: "1abc" counts as 1 and "-1" is non-zero, so both are set, while
    // "abc" and "" count as 0.
    for (const char* set : {"2", "-1", "1abc"}) {
        Store("DONT_SHOW_exit_1", set);
        EXPECT_TRUE(ConfirmationSuppressed(Setup("DONT_SHOW_exit_1"))) << set;
        EXPECT_FALSE(ConfirmationSuppressed(Setup("DONT_SHOW_exit_1", true))) << set;
    }
    for (const char* cleared : {"", "0", "abc"}) {
        Store("DONT_SHOW_exit_1", cleared);
        EXPECT_FALSE(ConfirmationSuppressed(Setup("DONT_SHOW_exit_1"))) << cleared;
        EXPECT_TRUE(ConfirmationSuppressed(Setup("DONT_SHOW_exit_1", true))) << cleared;
    }
}

TEST_F(ConfirmationTest, AbsentValueAndEmptyName) {
    EXPECT_FALSE(ConfirmationSuppressed(Setup("Absent")));
    // An absent value reads as cleared, which an inverted setup turns into suppressed. An empty
    // name is settled before that reversal, so it shows either way.
    EXPECT_TRUE(ConfirmationSuppressed(Setup("Absent", true))) << "inverted, nothing stored";
    EXPECT_FALSE(ConfirmationSuppressed(Setup("")));
    EXPECT_FALSE(ConfirmationSuppressed(Setup("", true))) << "an empty name always shows";
    EXPECT_EQ(CSettingsKey::KeyExists(Hive::CurrentUser, kConfirmationsKey), 1)
        << "the key was created on the way";
}

TEST_F(ConfirmationTest, ChecksStoreAtOnceAndInvertedReversed) {
    StoreConfirmationCheck(Setup("Plain"), true);
    EXPECT_EQ(Stored("Plain"), "1");
    StoreConfirmationCheck(Setup("Plain"), false);
    EXPECT_EQ(Stored("Plain"), "0");
    // Checking an inverted box writes "0", which the same setup later reads as suppressed.
    StoreConfirmationCheck(Setup("Inv", true), true);
    EXPECT_EQ(Stored("Inv"), "0");
    StoreConfirmationCheck(Setup("Inv", true), false);
    EXPECT_EQ(Stored("Inv"), "1");
}

TEST(ConfirmButtons, SetsAndCountdownCaption) {
    EXPECT_EQ(ConfirmButtonLines(0).first, 50);
    EXPECT_EQ(ConfirmButtonLines(0).second, 0);
    EXPECT_EQ(ConfirmButtonLines(4).first, 195);
    EXPECT_EQ(ConfirmButtonLines(4).second, 196);
    EXPECT_EQ(ConfirmButtonLines(1).second, 51);
    EXPECT_EQ(ConfirmButtonLines(7).first, 50);
    EXPECT_EQ(CountdownCaption("OK", 30), "OK  (30)");
    EXPECT_FALSE(CountdownRuns(0));
    EXPECT_FALSE(CountdownRuns(1));
    EXPECT_TRUE(CountdownRuns(2));
}

TEST_F(ConfirmationTest, WarningChoiceRemembersOnYesOnly) {
    WarningChoiceSetup w;
    w.valueName = "DONT_SHOW_email_trash";
    w.initialState = false;
    EXPECT_FALSE(WarningChoiceInitialState(w));
    // Answer 2 leaves the store untouched, so the initial state is still the caller's false;
    // answer 1 writes the check, which then overrides it.
    WarningChoiceStore(w, 2, true);
    EXPECT_FALSE(WarningChoiceInitialState(w)) << "No stores nothing";
    WarningChoiceStore(w, 1, true);
    EXPECT_EQ(Stored("DONT_SHOW_email_trash"), "1");
    EXPECT_TRUE(WarningChoiceInitialState(w));
    // This flag cuts off both directions: the stored "1" is no longer read, and a Yes with the
    // check cleared does not replace it.
    w.doNotRemember = true;
    EXPECT_FALSE(WarningChoiceInitialState(w)) << "greyed: the caller's state";
    WarningChoiceStore(w, 1, false);
    EXPECT_EQ(Stored("DONT_SHOW_email_trash"), "1");
}

} // namespace
