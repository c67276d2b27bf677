/*
 * Runs the access lock and the security settings behind it on a temporary store, a fixed key and
 * clocks the tests move by hand. The fixture writes raw values, builds a lock over them and lets a
 * scripted host play the password window, so a result shows in the return value of AskAccess, in
 * the host's counters and in g_accessUnlocked. That flag belongs to the process and outlives a
 * lock object, which is why tests set it before they count on it. The later tests check the form,
 * storing, resetting and lower-casing with no window at all.
 */
#include "common/app_state.h"
#include "common/secret.h"
#include "common/settings_key.h"
#include "core/security_lock.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

using namespace mornbell;

namespace {

// Turns two hex digits into one byte, so "c582" gives the bytes C5 82, the UTF-8 form of "ł". A
// lone last digit is dropped by the bound i + 1, an empty string stays empty, and std::stoi throws
// on a pair like "zz".
std::string Unhex(const std::string& hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    }
    return out;
}

// value and value2 go into the two stored password values as they are; secret is the text expected
// back and form the name SecretFormName should give for it.
struct FixturePair {
    std::string value, value2, secret, form;
};

// The pairs the independent encoder wrote.
std::map<std::string, FixturePair> LoadPairs() {
    std::map<std::string, FixturePair> pairs;
    // A file that does not open yields no lines and so an empty map, not an error.
    std::ifstream in(test::FixtureDir("security") + "/security_pairs.tsv");
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> f;
        std::stringstream ss(line);
        std::string field;
        while (std::getline(ss, field, '\t')) {
            f.push_back(field);
        }
        // getline gives no field after a trailing tab, so a row whose last columns are empty
        // splits into fewer than five. Padding with empty strings keeps f[1] to f[4] valid.
        f.resize(5);
        pairs[f[0]] = {Unhex(f[1]), Unhex(f[2]), Unhex(f[3]), f[4]};
    }
    return pairs;
}

// Swaps the provider for the whole process. A value protected under one fill cannot be recovered
// under another, so the order of UseKey and Protected decides what a test can read back.
void UseKey(unsigned char fill) {
    SetSecretKeyProvider([fill](SecretKey& k) {
        k.fill(fill);
        return true;
    });
}

// Uses the key installed at the moment of the call. The check is EXPECT because ASSERT cannot be
// used in a function that returns a value.
std::string Protected(const std::string& secret) {
    std::string stored;
    EXPECT_TRUE(ProtectSecret(secret, stored));
    return stored;
}

// Plays the user at the password window: the entries in order, then the
// answers when the question is offered; leaving without success cancels.
class FakeLockHost final : public AccessLockHost {
public:
    // Stops at the first entry that matches, and turns to the question when the entries have run
    // out without a match.
    bool RunPasswordWindow(PasswordCheck& check) override {
        ++windows;
        for (const std::string& e : entries) {
            if (check.TryPassword(e)) {
                return true;
            }
        }
        // Both are recorded before an answer is tried, so a test can check the offer even when the
        // question was refused.
        offered = check.OfferQuestion();
        question = check.Question();
        if (!offered) {
            return false;
        }
        for (const std::string& a : answers) {
            // The verdict of the latest answer is kept so that a test can tell an unrecoverable
            // answer from a wrong one, which the returned false would not show.
            lastAnswer = check.TryAnswer(a);
            if (lastAnswer == PasswordCheck::Answer::Correct) {
                return true;
            }
        }
        return false;
    }
    void ShowLockProblem(const LockProblem& p) override { problems.push_back(p); }
    void PlayLockAnimation() override { ++animations; }
    void HideMainWindow() override { ++hides; }

    // The script is not used up: a second ask on the same host plays entries and answers from the
    // start again. The counters below add up over asks until a fresh FakeLockHost is assigned,
    // which resets them in place under a lock already built on the host.
    std::vector<std::string> entries;
    std::vector<std::string> answers;
    int windows = 0;
    bool offered = false;
    std::string question;
    PasswordCheck::Answer lastAnswer = PasswordCheck::Answer::Wrong;
    std::vector<LockProblem> problems;
    int animations = 0;
    int hides = 0;
};

class SecurityLockTest : public ::testing::Test {
protected:
    void SetUp() override {
        UseKey(7);
        g_accessUnlocked = 0;
    }
    // The provider and the flag are shared by the process, so both are put back for the test that
    // runs next.
    void TearDown() override {
        SetSecretKeyProvider(nullptr);
        g_accessUnlocked = 0;
    }
    // A failed ASSERT in here leaves this helper but not the calling test, which goes on and is
    // reported as failed.
    void Put(const char* name, const std::string& text) {
        CSettingsKey root;
        ASSERT_TRUE(root.OpenOrCreate(Hive::CurrentUser, kSettingsRoot));
        ASSERT_TRUE(root.WriteString(name, text));
    }
    // An empty result does not prove that a value exists: a store that cannot be opened gives the
    // same.
    std::string Get(const char* name) {
        CSettingsKey root;
        std::string text;
        if (root.Open(Hive::CurrentUser, kSettingsRoot)) {
            root.ReadString(name, text, kSecurityValueCapacity);
        }
        return text;
    }
    // The mode is text so that tests can store "", "7" or "1x" as well. The second values are
    // emptied because a protected secret stands in the first value alone. The minutes are left
    // untouched, so mode 3 uses its default period unless a test writes them.
    void SetLock(const std::string& mode, const std::string& password,
                 const std::string& answer = "Łódź") {
        Put(kSecurityModeValue, mode);
        Put(kSecurityPasswordValue, Protected(password));
        Put(kSecurityPassword2Value, "");
        Put(kSecurityQuestionValue, "Where?");
        Put(kSecurityAnswerValue, Protected(answer));
        Put(kSecurityAnswer2Value, "");
    }
    // The clocks read wall and steady at each call, so changing those members moves the lock's
    // time. The first is the wall clock, the second the monotonic one, both in milliseconds. The
    // lock refers to this fixture and must not outlive it.
    AccessLock MakeLock() {
        return AccessLock(host, {[this] { return wall; }, [this] { return steady; }});
    }

    test::TempSettingsStore store;
    FakeLockHost host;
    int64_t wall = 1'700'000'000'000;
    int64_t steady = 5'000;
};

TEST_F(SecurityLockTest, EachModeAsksWhenItShould) {
    struct Case {
        const char* mode;       // nullptr: absent
        std::vector<bool> asks; // per show, with the right password each time
        int unlockedAfter;
    };
    // Modes 1 and 3 ask until the first success sets the flag, mode 2 asks each time and leaves
    // the flag at 0, and an absent or "0" mode does not ask. Present but unusable text, the empty
    // one included, counts as locked and not as absent. For "1" the asks are true, false, false,
    // so the window count stays at 1.
    const Case cases[] = {
        {nullptr, {false, false}, 0},   {"0", {false, false}, 0},     {"", {true, true}, 0},
        {"1", {true, false, false}, 1}, {"2", {true, true, true}, 0}, {"3", {true, false}, 1},
        {"7", {true, true}, 0}, // damaged asks every time
        {"1x", {true, true}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode ? c.mode : "(absent)");
        test::TempSettingsStore fresh;
        if (c.mode != nullptr) {
            SetLock(c.mode, "secret");
        }
        // The cases "1" and "3" end with the flag at 1; without this line the case after them
        // would begin unlocked.
        g_accessUnlocked = 0;
        host = FakeLockHost();
        host.entries = {"secret"};
        AccessLock lock = MakeLock();
        int expectedWindows = 0;
        for (bool asks : c.asks) {
            // Has to come before AskAccess, which may set the flag and change the answer. The
            // window count below also shows that WouldAsk opens nothing itself.
            EXPECT_EQ(lock.WouldAsk(), asks);
            EXPECT_TRUE(lock.AskAccess());
            expectedWindows += asks ? 1 : 0;
            EXPECT_EQ(host.windows, expectedWindows);
        }
        EXPECT_EQ(g_accessUnlocked, c.unlockedAfter);
        EXPECT_TRUE(host.problems.empty());
    }
}

TEST_F(SecurityLockTest, ModeOnceAsksAgainAfterLockNowAndTheWrongPasswordKeepsItShut) {
    SetLock("1", "secret");
    host.entries = {"Secret", "secret "};
    AccessLock lock = MakeLock();
    EXPECT_FALSE(lock.AskAccess()) << "case and blanks count";
    EXPECT_EQ(g_accessUnlocked, 0);
    host.entries = {"secret"};
    EXPECT_TRUE(lock.AskAccess());
    // Clears the flag and hides the main window, so mode 1 is back to its state before the first
    // success.
    lock.LockNow();
    EXPECT_EQ(host.hides, 1);
    EXPECT_EQ(g_accessUnlocked, 0);
    EXPECT_TRUE(lock.AskAccess());
    // One refused window, one granted, and one after LockNow.
    EXPECT_EQ(host.windows, 3);
}

TEST_F(SecurityLockTest, ThreeFailuresOfferTheQuestionAndTheAnswerIgnoresCase) {
    struct Case {
        std::vector<std::string> entries;
        std::vector<std::string> answers;
        bool offered;
        bool granted;
    };
    // The third wrong password brings the offer, so two failures leave even a right answer unused.
    // A wrong answer does not end the window, and a fourth wrong password does not take the offer
    // back. Letter case is ignored but marks are not: "lodz" fails where "łÓdŹ" passes. An empty
    // answer does not match a stored one.
    const Case cases[] = {
        {{"a", "b"}, {"łódź"}, false, false},
        {{"a", "b", "c"}, {"ŁÓDŹ"}, true, true},
        {{"a", "b", "c"}, {"lodz", "łÓdŹ"}, true, true},
        {{"a", "b", "c"}, {"lodz"}, true, false},
        {{"a", "b", "c", "d"}, {""}, true, false},
    };
    SetLock("2", "secret", "Łódź");
    for (const Case& c : cases) {
        host = FakeLockHost();
        host.entries = c.entries;
        host.answers = c.answers;
        AccessLock lock = MakeLock();
        EXPECT_EQ(lock.AskAccess(), c.granted) << c.entries.size();
        EXPECT_EQ(host.offered, c.offered);
        if (c.offered) {
            EXPECT_EQ(host.question, "Where?");
        }
    }
}

TEST_F(SecurityLockTest, StoredFormsOfThePassword) {
    auto pairs = LoadPairs();
    // With an empty map the loop below would run zero times and the test would pass without
    // checking anything.
    ASSERT_EQ(pairs.size(), 6u) << "the fixture generator ran";
    for (const auto& [name, p] : pairs) {
        SCOPED_TRACE(name);
        test::TempSettingsStore fresh;
        Put(kSecurityModeValue, "2");
        Put(kSecurityPasswordValue, p.value);
        Put(kSecurityPassword2Value, p.value2);
        SecuritySettings s = ReadSecuritySettings(SecurityRead::Everything);
        ASSERT_TRUE(s.ok);
        EXPECT_EQ(SecretFormName(s.password.form), p.form);
        EXPECT_EQ(s.password.text, p.secret);

        host = FakeLockHost();
        host.entries = {p.secret};
        AccessLock lock = MakeLock();
        // A password that cannot be recovered gives one problem and no window; the other forms
        // give one window and no problem.
        bool unrecoverable = p.form == "unrecoverable";
        EXPECT_EQ(lock.AskAccess(), !unrecoverable);
        EXPECT_EQ(host.windows, unrecoverable ? 0 : 1);
        ASSERT_EQ(host.problems.size(), unrecoverable ? 1u : 0u);
    }
}

TEST_F(SecurityLockTest, AnUnrecoverablePasswordLocksAndNeverCountsAsEmpty) {
    // Protected under key 7 from SetUp; the switch to key 8 has to follow, or the value would be
    // readable.
    SetLock("3", "secret");
    UseKey(8); // the key file was replaced
    // Neither the empty entry nor the right password gets a chance, because the window is not
    // opened at all.
    host.entries = {"", "secret"};
    AccessLock lock = MakeLock();
    EXPECT_FALSE(lock.AskAccess());
    EXPECT_EQ(host.windows, 0);
    ASSERT_EQ(host.problems.size(), 1u);
    EXPECT_EQ(host.problems[0].kind, LockProblem::Kind::PasswordUnrecoverable);
    EXPECT_EQ(ReadSecuritySettings(SecurityRead::Everything).password.form,
              SecretForm::Unrecoverable);

    // A damaged protected value is the same.
    UseKey(7);
    // Key 7 is back before this line, so the changed letter is the one reason why the value fails.
    std::string damaged = Protected("secret");
    // Inside the cipher text, away from base64's padding bits.
    size_t at = kProtectedMarker.size() + 20;
    // Picks a letter that differs from the one there, so the value is sure to change. Both choices
    // belong to the base64 alphabet, so the text still decodes and the damage reaches the cipher
    // text.
    damaged[at] = damaged[at] == 'A' ? 'z' : 'A';
    Put(kSecurityPasswordValue, damaged);
    EXPECT_FALSE(lock.AskAccess());
    EXPECT_EQ(host.problems.size(), 2u);

    // An answer that cannot be recovered never lets the question through.
    SetLock("2", "secret");
    // Protected under key 7, while the password below is protected under key 9. With key 9 in
    // place the password can be checked and the answer cannot.
    std::string answer = Protected("Łódź");
    UseKey(9);
    Put(kSecurityPasswordValue, Protected("secret"));
    Put(kSecurityAnswerValue, answer);
    host = FakeLockHost();
    host.entries = {"x", "y", "z"};
    // The right answer and an empty one: both are refused, so an unreadable answer is not taken
    // for an empty one.
    host.answers = {"łódź", ""};
    EXPECT_FALSE(lock.AskAccess());
    EXPECT_EQ(host.lastAnswer, PasswordCheck::Answer::Unrecoverable);
}

TEST_F(SecurityLockTest, AnEmptyStoredPasswordOpensTheWindowAndMatchesAnEmptyEntry) {
    // With the mode alone in the store, the password is absent. That counts as an empty password,
    // unlike one that is present but cannot be recovered.
    Put(kSecurityModeValue, "2");
    host.entries = {""};
    AccessLock lock = MakeLock();
    EXPECT_TRUE(lock.AskAccess());
    EXPECT_EQ(host.windows, 1);
}

TEST_F(SecurityLockTest, ValuesThatCannotBeReadKeepItLockedAndSayWhy) {
    // Over the capacity of the reader: "does not fit" is no absence.
    SetLock("2", "secret");
    Put(kSecurityPasswordValue, std::string(9000, 'x'));
    // The second entry is the raw stored text, to show that a value too long to read cannot serve
    // as the password either.
    host.entries = {"secret", std::string(9000, 'x')};
    AccessLock lock = MakeLock();
    EXPECT_FALSE(lock.AskAccess());
    ASSERT_EQ(host.problems.size(), 1u);
    EXPECT_EQ(host.problems[0].kind, LockProblem::Kind::Unreadable);
    EXPECT_EQ(host.problems[0].error.code, kSettingsMoreData);
    EXPECT_EQ(host.problems[0].error.value, kSecurityPasswordValue);

    // A mode value that does not fit either.
    Put(kSecurityModeValue, std::string(9000, '1'));
    EXPECT_FALSE(lock.AskAccess());
    EXPECT_TRUE(lock.WouldAsk());
    // The password value is still too long as well, but the problem reported last names the mode.
    EXPECT_EQ(host.problems.back().error.value, kSecurityModeValue);
    EXPECT_EQ(host.windows, 0);
}

TEST_F(SecurityLockTest, AnUnreadableStoreKeepsItLocked) {
    test::TempFolder folder;
    std::string file = folder / "broken.sqlite3";
    {
        // The inner block closes the stream, so the bytes are on disk before the store is pointed
        // at them. A run of 'G' is no SQLite header.
        std::ofstream out(file, std::ios::binary);
        out << std::string(4096, 'G');
    }
    SetSettingsStorePath(Hive::CurrentUser, file);
    g_accessUnlocked = 1; // even after an earlier unlock
    AccessLock lock = MakeLock();
    EXPECT_FALSE(lock.AskAccess());
    EXPECT_TRUE(lock.WouldAsk());
    ASSERT_EQ(host.problems.size(), 1u);
    EXPECT_EQ(host.problems[0].kind, LockProblem::Kind::Unreadable);
    // "Not found" would mean that no lock was set up, and the window would open. A broken store
    // therefore has to report some other code.
    EXPECT_NE(host.problems[0].error.code, static_cast<uint32_t>(kSettingsNotFound));
    // Leads the process back to the fixture's own file before the temporary folder goes out of
    // scope.
    SetSettingsStorePath(Hive::CurrentUser, store.UserFile());
}

TEST_F(SecurityLockTest, InactivityPeriodOfModeThree) {
    struct Case {
        const char* minutes; // nullptr: absent
        int64_t periodMinutes;
    };
    // Missing, empty, zero, negative and non-numeric texts fall back to 10 minutes. A huge number
    // is cut to 525600 minutes, which is 365 days.
    const Case cases[] = {{nullptr, 10}, {"", 10}, {"0", 10},  {"-4", 10},
                          {"abc", 10},   {"1", 1}, {"25", 25}, {"99999999999", 525600}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.minutes ? c.minutes : "(absent)");
        test::TempSettingsStore fresh;
        SetLock("3", "secret");
        if (c.minutes) {
            Put(kSecurityMinutesValue, c.minutes);
        }
        g_accessUnlocked = 0;
        host = FakeLockHost();
        host.entries = {"secret"};
        AccessLock lock = MakeLock();
        ASSERT_TRUE(lock.AskAccess());
        ASSERT_EQ(g_accessUnlocked, 1);
        int64_t period = c.periodMinutes * 60000;
        EXPECT_EQ(lock.MsUntilInactivityCheck(), period);
        // Both clocks move together, as on a machine that stays awake. The period ends exactly on
        // its last millisecond: for "1" nothing happens at 59,999 ms and the lock falls at 60,000.
        steady += period - 1;
        wall += period - 1;
        EXPECT_FALSE(lock.CheckInactivity());
        EXPECT_EQ(g_accessUnlocked, 1);
        steady += 1;
        wall += 1;
        EXPECT_TRUE(lock.CheckInactivity());
        EXPECT_EQ(g_accessUnlocked, 0);
        EXPECT_EQ(host.animations, 1);
        EXPECT_FALSE(lock.CheckInactivity()) << "the timer was restarted";
        EXPECT_TRUE(lock.AskAccess());
        EXPECT_EQ(host.windows, 2);
    }
}

TEST_F(SecurityLockTest, TimeAsleepAndClockChangesCount) {
    SetLock("3", "secret");
    Put(kSecurityMinutesValue, "5");
    host.entries = {"secret"};
    AccessLock lock = MakeLock();
    ASSERT_TRUE(lock.AskAccess());

    // Suspended overnight: the monotonic clock stood still, the wall clock ran.
    wall += 8 * 3600 * 1000LL;
    EXPECT_TRUE(lock.CheckInactivity());
    EXPECT_EQ(g_accessUnlocked, 0);

    // The clock set back an hour: the monotonic clock still counts.
    ASSERT_TRUE(lock.AskAccess());
    wall -= 3600 * 1000LL;
    // Exactly the five-minute period. The wall clock now shows a negative difference, which must
    // not cancel what the monotonic clock counted.
    steady += 5 * 60000;
    EXPECT_TRUE(lock.CheckInactivity());

    // Tray use restarts the period.
    ASSERT_TRUE(lock.AskAccess());
    steady += 4 * 60000;
    lock.RestartLockTimer();
    // Eight minutes since the password but four since the restart, and four is below the period of
    // five.
    steady += 4 * 60000;
    EXPECT_FALSE(lock.CheckInactivity());
    EXPECT_EQ(g_accessUnlocked, 1);

    // Another mode: the period passes without locking.
    Put(kSecurityModeValue, "1");
    steady += 60 * 60000;
    EXPECT_FALSE(lock.CheckInactivity());
    EXPECT_EQ(g_accessUnlocked, 1);
}

TEST_F(SecurityLockTest, SessionLockingLocksModesOneAndThree) {
    for (const char* mode : {"0", "1", "2", "3"}) {
        SCOPED_TRACE(mode);
        SetLock(mode, "secret");
        host = FakeLockHost();
        // Set by hand so that a lock shows as a change to 0. Modes 0 and 2 leave it alone: the
        // first has no lock and the second asks at the next show whatever the flag says.
        g_accessUnlocked = 1;
        AccessLock lock = MakeLock();
        lock.SessionLocking();
        bool locks = std::string(mode) == "1" || std::string(mode) == "3";
        EXPECT_EQ(host.hides, locks ? 1 : 0);
        EXPECT_EQ(g_accessUnlocked, locks ? 0 : 1);
    }
}

TEST_F(SecurityLockTest, ASecondAskWhileTheWindowIsOpenIsRefused) {
    SetLock("2", "secret");
    // Asks again from inside the open window, as a click elsewhere could while a dialog runs.
    // inner starts as true, so the test also fails if the window did not run.
    struct Reentrant final : AccessLockHost {
        AccessLock* lock = nullptr;
        bool inner = true;
        bool RunPasswordWindow(PasswordCheck& check) override {
            inner = lock->AskAccess();
            return check.TryPassword("secret");
        }
        void ShowLockProblem(const LockProblem&) override {}
        void PlayLockAnimation() override {}
        void HideMainWindow() override {}
    } reentrant;
    AccessLock lock(reentrant, SystemLockClock());
    // The lock needs its host when it is built, so the host learns of the lock afterwards and
    // before the first ask.
    reentrant.lock = &lock;
    EXPECT_TRUE(lock.WindowOpen() == false);
    EXPECT_TRUE(lock.AskAccess());
    EXPECT_FALSE(reentrant.inner);
}

// --- the page's checks and the store ------------------------------------------

TEST_F(SecurityLockTest, FormChecks) {
    struct Case {
        int mode;
        std::string minutes, password, question, answer;
        FormCheck check;
    };
    // The limit is 300 characters, and 300 itself still passes. The second string repeats a
    // two-byte letter to show that characters are counted and not bytes.
    const std::string p300(300, 'p');
    std::string l300;
    for (int i = 0; i < 300; ++i) {
        l300 += "ł";
    }
    // Mode 0 accepts empty fields but still refuses a password of 301 characters. Empty minutes
    // pass in the modes that do not use them, while mode 3 refuses text and negative numbers.
    const Case cases[] = {
        {1, "", "pw", "q", "a", FormCheck::Ok},
        {0, "", "", "", "", FormCheck::Ok},
        {1, "", "", "q", "a", FormCheck::EmptyPassword},
        {3, "5", "", "q", "a", FormCheck::EmptyPassword},
        {2, "", "pw", "", "a", FormCheck::QuestionOrAnswerEmpty},
        {2, "", "pw", "q", "", FormCheck::QuestionOrAnswerEmpty},
        {2, "", p300, "q", "a", FormCheck::Ok},
        {2, "", p300 + "p", "q", "a", FormCheck::PasswordTooLong},
        {0, "", p300 + "p", "", "", FormCheck::PasswordTooLong},
        {2, "", l300, "q", "a", FormCheck::Ok}, // 600 bytes, 300 characters
        {2, "", l300 + "ł", "q", "a", FormCheck::PasswordTooLong},
        {2, "", "pw", "q", l300 + "x", FormCheck::QuestionOrAnswerTooLong},
        {2, "", "pw", l300 + "x", "a", FormCheck::QuestionOrAnswerTooLong},
        {4, "", "pw", "q", "a", FormCheck::BadMode},
        {-1, "", "pw", "q", "a", FormCheck::BadMode},
        {3, "ten", "pw", "q", "a", FormCheck::BadMinutes},
        {3, "-1", "pw", "q", "a", FormCheck::BadMinutes},
    };
    for (const Case& c : cases) {
        SecurityForm f;
        f.mode = c.mode;
        f.minutes = c.minutes;
        f.password = c.password;
        f.question = c.question;
        f.answer = c.answer;
        EXPECT_EQ(CheckSecurityForm(f), c.check) << c.mode << " " << c.password.size();
    }
}

TEST_F(SecurityLockTest, StoringWritesProtectedPairsAndRewritesOlderForms) {
    auto pairs = LoadPairs();
    Put(kSecurityModeValue, "2");
    // A name missing from the fixture would give an empty pair here, which the check for the
    // scrambled form below would catch.
    Put(kSecurityPasswordValue, pairs["scrambled_utf8"].value);
    Put(kSecurityPassword2Value, pairs["scrambled_utf8"].value2);
    Put(kSecurityAnswerValue, "plain answer");
    SecuritySettings s = ReadSecuritySettings(SecurityRead::Everything);
    ASSERT_EQ(s.password.form, SecretForm::Scrambled);
    ASSERT_EQ(s.answer.form, SecretForm::Plain);

    // What the page stores when opened and applied unchanged.
    SecurityForm f;
    f.mode = s.mode;
    f.password = s.password.text;
    f.question = "Q";
    f.answer = s.answer.text;
    f.minutes = "";
    ASSERT_EQ(CheckSecurityForm(f), FormCheck::Ok);
    ASSERT_EQ(StoreSecurityForm(f).outcome, StoreOutcome::Stored);
    EXPECT_TRUE(IsProtectedSecret(Get(kSecurityPasswordValue)));
    // The old pair filled both values. The second has to be emptied, or half of the scrambled form
    // would stay beside the protected one.
    EXPECT_EQ(Get(kSecurityPassword2Value), "");
    EXPECT_TRUE(IsProtectedSecret(Get(kSecurityAnswerValue)));
    EXPECT_EQ(Get(kSecurityAnswerValue).find("plain"), std::string::npos);
    SecuritySettings again = ReadSecuritySettings(SecurityRead::Everything);
    EXPECT_EQ(again.password.form, SecretForm::Protected);
    EXPECT_EQ(again.password.text, pairs["scrambled_utf8"].secret);
    EXPECT_EQ(again.answer.text, "plain answer");
    EXPECT_EQ(again.mode, 2);

    // An empty secret is two empty values.
    f.mode = 0;
    f.password.clear();
    f.answer.clear();
    ASSERT_EQ(StoreSecurityForm(f).outcome, StoreOutcome::Stored);
    EXPECT_EQ(Get(kSecurityPasswordValue), "");
    EXPECT_EQ(ReadSecuritySettings(SecurityRead::Everything).password.form, SecretForm::None);
}

TEST_F(SecurityLockTest, ASecretThatCannotBeProtectedStoresNothing) {
    SetLock("1", "old");
    // Compared as raw text, because from the next line on no key is given out that could recover
    // it.
    std::string before = Get(kSecurityPasswordValue);
    SetSecretKeyProvider([](SecretKey&) { return false; });
    SecurityForm f;
    f.mode = 2;
    f.password = "new";
    f.question = "new question";
    f.answer = "new answer";
    EXPECT_EQ(StoreSecurityForm(f).outcome, StoreOutcome::PasswordNotProtected);
    // The mode, password and question are all the old ones, so a failure to protect must come to
    // light before the first value is written.
    EXPECT_EQ(Get(kSecurityModeValue), "1");
    EXPECT_EQ(Get(kSecurityPasswordValue), before);
    EXPECT_EQ(Get(kSecurityQuestionValue), "Where?");
}

TEST_F(SecurityLockTest, ResetRemovesEverySecurityValue) {
    SetLock("3", "secret");
    Put(kSecurityMinutesValue, "4");
    std::string problem;
    ASSERT_TRUE(ResetSecuritySettings(problem)) << problem;
    SecuritySettings s = ReadSecuritySettings(SecurityRead::Everything);
    EXPECT_TRUE(s.ok);
    EXPECT_EQ(s.mode, 0);
    EXPECT_EQ(s.password.form, SecretForm::None);
    EXPECT_EQ(s.question, "");
    // The second call finds no values and still succeeds.
    EXPECT_TRUE(ResetSecuritySettings(problem)) << "nothing left is no error";
}

TEST(LowerUtf8Test, UnicodeLetters) {
    // Letters of more than one byte have to change too, which lowering byte by byte would miss;
    // "ß" is lower case already and stays.
    EXPECT_EQ(LowerUtf8("ŁÓDŹ Straße ÄÖÜ ΑΒΓ"), "łódź straße äöü αβγ");
    EXPECT_EQ(LowerUtf8("ABC"), "abc");
    // C5 opens a two-byte sequence that the end of the string cuts off. The letter before it is
    // still lowered.
    std::string broken = "A\xC5";
    EXPECT_EQ(LowerUtf8(broken), "a\xC5") << "a cut sequence stays";
}

} // namespace
