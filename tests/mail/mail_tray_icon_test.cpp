/*
 * Drives the mail tray icon against a fake tray, from the bare rotation of pictures up to a click
 * that opens the mail tab. The icon takes its counts from the process-wide accounts and message
 * lists, so the fixture writes settings, loads the accounts and only then adds messages. Each Tick
 * moves the rotation one step, and clicks are delivered through the event object the icon
 * registers with the tray.
 */
#include "common/app_state.h"
#include "common/language_table.h"
#include "common/settings_key.h"
#include "mail/mail_account.h"
#include "mail/mail_icon_cycle.h"
#include "mail/message_lists.h"
#include "mail/ui/mail_tray_icon.h"
#include "platform/fake/fake_tray.h"
#include "tests/support/temp_folder.h"

#include <QApplication>
#include <gtest/gtest.h>

using namespace mornbell;
using namespace mornbell::mail;

namespace {

// Only accounts 0 and 3 of the 50 have mail, so one round is three ticks: 3, 5, then the plain
// picture. Empty accounts take no tick of their own.
TEST(MailIconCycleTest, ShowsEachAccountThenThePlainPicture) {
    std::vector<MailIconAccount> a(50);
    a[0] = {3, 1, 0x112233, 0xFFFFFF, false};
    a[3] = {5, 0, 0x445566, 0, false};
    MailIconCycle cycle;
    std::vector<std::pair<MailIconStep::Action, int>> seen;
    for (int i = 0; i < 6; ++i) {
        MailIconStep s = cycle.Tick(a, false, false);
        seen.emplace_back(s.action, s.count);
    }
    using A = MailIconStep::Action;
    std::vector<std::pair<A, int>> want = {{A::Number, 3}, {A::Number, 5}, {A::Plain, 0},
                                           {A::Number, 3}, {A::Number, 5}, {A::Plain, 0}};
    EXPECT_EQ(seen, want);
    // Account 0 holds the pair 3 and 1; with the second argument true the step carries the 1.
    EXPECT_EQ(cycle.Tick(a, true, false).count, 1) << "the unread mode has its own position";
    std::vector<MailIconAccount> none(50);
    EXPECT_EQ(cycle.Tick(none, false, true).action, A::None) << "kept while a check runs";
    EXPECT_EQ(cycle.Tick(none, false, false).action, A::Remove);
}

// Stands in for the window that owns the mail tab. A refusal returns false and leaves shown
// unchanged, so the tests can tell an opened tab from a mere attempt.
class Host final : public MailTrayHost {
public:
    bool ShowMailTab() override {
        shown += unlocked ? 1 : 0;
        return unlocked;
    }
    bool unlocked = true;
    int shown = 0;
};

class MailTrayIconTest : public ::testing::Test {
protected:
    // The account values must be in the settings before Load reads them, and Load must find both.
    // The lists are emptied before they get this test's folder, since they belong to the process
    // and not to the fixture.
    void SetUp() override {
        std::string lan = test::SourceDir() + "/data/English.lan";
        LanguageLine(0, 1, lan.c_str());
        CSettingsKey key;
        ASSERT_TRUE(key.OpenOrCreate(Hive::CurrentUser, kEmailAccountsKey));
        for (int n = 0; n < 2; ++n) {
            std::string login = n == 0 ? "ann" : "bob";
            key.WriteString(AccountValueName(n, "bEnable"), "1");
            key.WriteString(AccountValueName(n, "iCoIleSekund"), "120");
            key.WriteString(AccountValueName(n, "sLogin"), login);
            key.WriteString(AccountValueName(n, "sPOP3server"), "pop.example.org");
        }
        ASSERT_EQ(ProcessMailAccounts().Load(), 2);
        ProcessMessageLists().Clear();
        ProcessMessageLists().SetDataFolder(folder.Path() + "/");
    }
    // Runs before the fixture's members are destroyed, so the lists are emptied while their data
    // folder still exists.
    void TearDown() override { ProcessMessageLists().Clear(); }

    // Appends messages with UIDs made of the mailbox identity and an index from 0. A second call
    // for the same account would repeat those UIDs. The ASSERT leaves only this helper, so a test
    // carries on after it fails.
    void AddUnread(int account, int count) {
        MailAccount a;
        ASSERT_TRUE(ProcessMailAccounts().Get(account, a));
        std::string box = MailboxIdentity(a);
        for (int i = 0; i < count; ++i) {
            MessageRecord r;
            r.m_nSerial = ProcessMessageLists().NextSerial();
            r.m_strUid = box + std::to_string(i);
            std::string headers = "Message-ID: <" + r.m_strUid + ">\r\n";
            r.m_strHeaders = headers;
            r.m_strLogKey = MessageLogKey(box, r.m_strUid, headers, "", "", "", 1);
            ProcessMessageLists().Append(box, r);
        }
    }

    test::TempSettingsStore store;
    test::TempFolder folder;
    platform::FakeTray tray;
    Host host;
};

// The icon stays while any account has mail and shows each account's count
// in turn; it goes only when the lists are empty.
TEST_F(MailTrayIconTest, StaysWhileMailIsListedAndCyclesTheCounts) {
    AddUnread(0, 3);
    AddUnread(1, 2);
    CMailTrayIcon icon(tray, host);
    icon.Show("2 new messages");
    ASSERT_TRUE(tray.mailShown);
    EXPECT_EQ(tray.mailTip, "2 new messages");
    std::vector<int> counts;
    // Six ticks cover two full rounds, which shows that the rotation starts again after the step
    // without a number, reported by the fake tray as -1.
    for (int i = 0; i < 6; ++i) {
        icon.Tick();
        ASSERT_TRUE(tray.mailShown) << "tick " << i;
        counts.push_back(tray.mailCount);
    }
    EXPECT_EQ(counts, (std::vector<int>{3, 2, -1, 3, 2, -1}));

    ProcessMessageLists().Clear();
    icon.Tick();
    EXPECT_FALSE(tray.mailShown);
    EXPECT_FALSE(icon.Shown());
}

// Three clicks separate the two conditions for removal: the tab must open and the icon must not be
// protected. The first click opens the tab but protection keeps the icon, the second is refused by
// the host, and the third meets both. The protection flag is global and is back at 0 before the
// test ends.
TEST_F(MailTrayIconTest, ClickShowsTheMailTabAndRemovesUnlessProtected) {
    AddUnread(0, 1);
    CMailTrayIcon icon(tray, host);
    icon.Show("new");
    ASSERT_NE(tray.mailEvents, nullptr);
    g_mailIconProtect = 1;
    tray.mailEvents->Clicked();
    EXPECT_EQ(host.shown, 1);
    EXPECT_TRUE(tray.mailShown) << "a protected icon stays";
    g_mailIconProtect = 0;
    host.unlocked = false;
    tray.mailEvents->Clicked();
    EXPECT_EQ(host.shown, 1) << "the lock refused";
    EXPECT_TRUE(tray.mailShown);
    host.unlocked = true;
    tray.mailEvents->Clicked();
    EXPECT_EQ(host.shown, 2);
    EXPECT_FALSE(tray.mailShown);
}

} // namespace

// The tests need their own main because the QApplication has to exist before any of them runs and
// stay alive until the last one is done.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
