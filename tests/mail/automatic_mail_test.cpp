// The automatic mail's workers against a local SMTP peer: the account a
// reply leaves from, and the reminder moment's marks around a send.
#include "common/app_state.h"
#include "common/language_table.h"
#include "common/own_lines.h"
#include "common/secret.h"
#include "common/settings_key.h"
#include "mail/automatic_mail.h"
#include "mail/mail_account.h"
#include "mail/mail_settings.h"
#include "mail/message_lists.h"
#include "mail/mobile_devices.h"
#include "mail/reminder_forwarding.h"
#include "reminders/reminder_actions.h"
#include "tests/mail/local_peer.h"
#include "tests/reminders/reminder_test_support.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

using namespace mornbell;
using namespace mornbell::mail;

namespace {

// gtest builds a new fixture object for each test, so the settings store and data folder below are
// made before SetUp runs and removed after TearDown. The account list is reached through a
// process-wide function instead. SetUp therefore reloads it, so that the tests can count their
// accounts from number 0.
class Automatic : public ::testing::Test {
protected:
    void SetUp() override {
        // The accounts added below carry a password. A fixed key keeps one test's reads and writes
        // of it consistent.
        SetSecretKeyProvider([](SecretKey& k) {
            k.fill(3);
            return true;
        });
        std::string lan = test::SourceDir() + "/data/English.lan";
        LanguageLine(0, 1, lan.c_str());
        // The stop flag is shared by the whole process, and two of the tests raise it. Clearing it
        // on both sides of a test keeps one test's shutdown from stopping the next one's worker.
        g_stopThreads = 0;
        ProcessMailAccounts().Load();
    }
    void TearDown() override {
        g_stopThreads = 0;
        SetSecretKeyProvider(nullptr);
    }
    // The form is given no SMTP port here, so the account is added first. The port, security and
    // timeout are then written to the settings under the number that Add returned. A failed ASSERT
    // leaves this helper but not the test that called it.
    void AddAccount(const std::string& email, const std::string& login, int smtpPort) {
        AccountForm f = NewAccountForm(ProcessMailAccounts().Count());
        f.email = email;
        f.shortName = login;
        f.password = "pw";
        f.pop3Server = "127.0.0.1";
        f.port = 1100;
        f.security = TlsMode::None;
        f.useCustomLogin = true;
        f.customLogin = login;
        f.smtpServer = "127.0.0.1";
        int n = ProcessMailAccounts().Add(f);
        ASSERT_GE(n, 0);
        CSettingsKey key;
        ASSERT_TRUE(key.Open(Hive::CurrentUser, kEmailAccountsKey));
        key.WriteString(AccountValueName(n, kAccountSmtpPort), std::to_string(smtpPort));
        key.WriteString(AccountValueName(n, kAccountSmtpSecurity), "0");
        key.WriteString(AccountValueName(n, kAccountSmtpTimeout), "3");
    }
    // Creates the key if it is missing, because a new store need not hold it yet. AddAccount can
    // use plain Open, since by then Add has stored an account.
    void Put(const char* key, const char* name, const std::string& value) {
        CSettingsKey k;
        ASSERT_TRUE(k.OpenOrCreate(Hive::CurrentUser, key));
        k.WriteString(name, value);
    }
    test::TempSettingsStore store;
    test::TempFolder data;
};

// AutoRespond queues the reply and Drain works through the queue, so the Delete between them falls
// while the reply waits. The record names its account by mailbox identity. The number 1 passed
// along is stale by then, because the second account has become number 0 and its SMTP port must be
// found there.
TEST_F(Automatic, AReplyLeavesFromTheAccountOfItsMailboxAfterARenumbering) {
    std::string received;
    test::LocalPeer smtp([&](int fd) { test::ServeSmtp(fd, received); });
    // A reply sent through the wrong account would therefore fail and show up in the report,
    // instead of reaching the peer.
    AddAccount("first@example.org", "first", 1); // nothing listens on port 1
    AddAccount("second@example.org", "second", smtp.Port());
    Put(kEmailAccountsKey, kResponderEnabledValue, "1");
    // With these two values set, neither the question before the reply nor the notice after it
    // appears. The check of ui.asked at the end relies on this.
    Put(kConfirmationsKey, kCancelAutoResponseConfirm, "1");
    Put(kConfirmationsKey, kAutoResponseSentConfirm, "1");
    MailAccount second;
    ASSERT_TRUE(ProcessMailAccounts().Get(1, second));

    ImmediateUiBridge ui;
    AutomaticMailTiming timing;
    timing.keepReports = true;
    timing.sendFailurePauseMs = 0;
    AutomaticMail mail(ui, data.Path() + "/", timing);
    MessageRecord r;
    r.m_strSender = "Anna <anna@x.org>";
    // The escape ends after 01 because t is not a hex digit, so the subject holds one control
    // character between the words. The reply's subject must show a space in its place.
    r.m_strSubject = "Hello\x01there";
    r.m_strHeaders = "From: Anna <anna@x.org>\r\nMessage-ID: <q1@x.org>\r\n";
    // The identity is taken from the account as stored, before the renumbering.
    r.m_strMailbox = MailboxIdentity(second);
    mail.AutoRespond(r, 1);
    // The first account goes while the reply waits: the second is number 0.
    ASSERT_TRUE(ProcessMailAccounts().Delete(0));
    mail.Drain();

    std::vector<ReplyReport> reports = mail.TakeReplyReports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_TRUE(reports[0].sent) << reports[0].reason;
    EXPECT_EQ(reports[0].account, "second@example.org");
    // Searching as far as the line break pins the end of each header, so extra text after the
    // address or subject would fail the test.
    EXPECT_NE(received.find("From: second@example.org\r\n"), std::string::npos);
    EXPECT_NE(received.find("Subject: RE:Hello there\r\n"), std::string::npos);
    // This standard header marks the mail as an automatic answer, so that other responders can
    // refrain from replying to it.
    EXPECT_NE(received.find("Auto-Submitted: auto-replied\r\n"), std::string::npos);
    EXPECT_TRUE(ui.asked.empty()) << "the boxes are switched off";
}

// The confirmation boxes are left switched on here. An empty ui.asked thus shows that the missing
// account is noticed before the user is asked anything. The dropped reply still yields a report
// with its reason.
TEST_F(Automatic, AReplyWhoseAccountIsGoneIsDropped) {
    AddAccount("only@example.org", "only", 1);
    Put(kEmailAccountsKey, kResponderEnabledValue, "1");
    MailAccount only;
    ASSERT_TRUE(ProcessMailAccounts().Get(0, only));
    ImmediateUiBridge ui;
    AutomaticMailTiming timing;
    timing.keepReports = true;
    AutomaticMail mail(ui, data.Path() + "/", timing);
    MessageRecord r;
    r.m_strSender = "anna@x.org";
    r.m_strHeaders = "Message-ID: <q2@x.org>\r\n";
    r.m_strMailbox = MailboxIdentity(only);
    mail.FilterReply(r, 0);
    ASSERT_TRUE(ProcessMailAccounts().Delete(0));
    mail.Drain();
    std::vector<ReplyReport> reports = mail.TakeReplyReports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_FALSE(reports[0].sent);
    EXPECT_EQ(reports[0].reason, "account gone");
    EXPECT_TRUE(ui.asked.empty());
}

// Three threads queue ten replies each while one worker runs RunReplies, so 30 reports must come
// back with none lost or doubled. The refused port makes each send end quickly and with the same
// reason.
TEST_F(Automatic, OneWorkerServesWhatSeveralChecksQueue) {
    AddAccount("me@example.org", "me", 1); // refused: every send fails at once
    Put(kEmailAccountsKey, kResponderEnabledValue, "1");
    Put(kConfirmationsKey, kCancelAutoResponseConfirm, "1");
    Put(kConfirmationsKey, kHideSendErrorsValue, "1");
    MailAccount me;
    ASSERT_TRUE(ProcessMailAccounts().Get(0, me));
    ImmediateUiBridge ui;
    AutomaticMailTiming timing;
    timing.keepReports = true;
    // A pause after each failure would be taken 30 times and could use up the waiting time below.
    timing.sendFailurePauseMs = 0;
    AutomaticMail mail(ui, data.Path() + "/", timing);
    std::thread worker([&] { mail.RunReplies(); });
    std::vector<std::thread> checks;
    for (int t = 0; t < 3; ++t) {
        // The thread number is captured by value, because the loop variable changes while the
        // thread is still running.
        checks.emplace_back([&, t] {
            for (int i = 0; i < 10; ++i) {
                MessageRecord r;
                r.m_strSender = "s" + std::to_string(t) + "@x.org";
                // The ids run 0 to 9, 100 to 109 and 200 to 209, so no two messages share one.
                r.m_strHeaders = "Message-ID: <" + std::to_string(t * 100 + i) + "@x.org>\r\n";
                r.m_strMailbox = MailboxIdentity(me);
                mail.AutoRespond(r, 0);
            }
        });
    }
    for (std::thread& t : checks) {
        t.join();
    }
    std::vector<ReplyReport> all;
    // Each call hands over the reports gathered so far, so they are added up here. The loop gives
    // up after 500 rounds of 10 ms, about five seconds.
    for (int i = 0; i < 500 && all.size() < 30; ++i) {
        for (ReplyReport& r : mail.TakeReplyReports()) {
            all.push_back(std::move(r));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The flag is raised before Wake, so that a worker roused from an empty queue finds it set.
    // Stopping comes after the collecting, since a stopped worker could leave replies unserved.
    g_stopThreads = 1;
    mail.Wake();
    worker.join();
    // Checked after the join on purpose: a failed ASSERT returns at once, and destroying a thread
    // that is still joinable ends the whole program.
    ASSERT_EQ(all.size(), 30u);
    for (const ReplyReport& r : all) {
        EXPECT_FALSE(r.sent);
        EXPECT_EQ(r.reason, "not sent");
    }
}

TEST_F(Automatic, BoxesCountDownAndGrowWithTheirText) {
    UiPrompt error = AutomaticErrorPrompt("to@x.org", "me@x.org", "smtp.x.org", "554 no");
    ASSERT_TRUE(error.confirm);
    EXPECT_EQ(error.confirm->valueName, kHideSendErrorsValue);
    EXPECT_EQ(error.confirm->countdownSeconds, 30);
    EXPECT_EQ(error.confirm->enlargeSteps, 20);
    // Expected enlarge steps for a body of the given length. Both boxes agree at 10 and 500
    // characters (13 and 19) but part at 900, where the question gets 29 and the success notice
    // 26.
    struct Case {
        size_t length;
        int ask;
        int success;
    } cases[] = {{10, 13, 13}, {500, 19, 19}, {900, 29, 26}};
    for (const Case& c : cases) {
        std::string body(c.length, 'b');
        EXPECT_EQ(AutomaticAskPrompt("to@x.org", body, true).confirm->enlargeSteps, c.ask);
        EXPECT_EQ(AutomaticSuccessPrompt("to@x.org", body, false).confirm->enlargeSteps, c.success);
    }
    UiPrompt ask = FilterReplyAskPrompt("to@x.org", "Thanks");
    EXPECT_EQ(ask.confirm->valueName, "") << "bound to no value: shown disabled";
    EXPECT_EQ(ask.confirm->countdownSeconds, 60);
    EXPECT_EQ(ask.text.rfind(Lang(589), 0), 0u);
    UiPrompt filterError = FilterReplyErrorPrompt("to@x.org", "me@x.org", "smtp.x.org", "x");
    EXPECT_EQ(filterError.confirm->countdownSeconds, 30);
    EXPECT_EQ(filterError.confirm->enlargeSteps, 13);
}

// Adds the forwarding settings and one stored reminder with both reminding and forwarding switched
// on. The tests send it through ForwardReminderMoment and then read the file again to see which
// marks were set.
class ReminderMoment : public Automatic {
protected:
    void SetUp() override {
        Automatic::SetUp();
        Put(kSettingsRoot, kForwardServerValue, "127.0.0.1");
        Put(kSettingsRoot, kForwardFromValue, "me@example.org");
        Put(kSettingsRoot, kForwardToValue, "123@sms.example.org");
        // Switches off the notice after a successful forwarding, so the tests that send should see
        // the question alone.
        Put(kConfirmationsKey, kForwardingSentConfirm, "1");
        // The time 9:05 is looked for later in the text the SMTP peer received.
        reminders::CReminder r = test::Event(2026, 12, 24, 9, 5);
        r.m_bRemind = 1;
        r.m_bForward = 1;
        r.m_strTitle = "Carols";
        ASSERT_TRUE(reminders::SaveReminder(path, r));
    }
    // Reads the file anew on each call, so the checks see what was stored and not a copy in
    // memory. EXPECT is used because ASSERT does not compile in a function that returns a value.
    reminders::CReminder Load() {
        reminders::CReminder r;
        EXPECT_TRUE(reminders::LoadReminder(path, r));
        return r;
    }
    // Base class members are built first, so data already exists when this path is formed.
    std::string path = data / "2026_12_24_1.reminder";
};

// ServeSmtp runs the callback during the SMTP session, so the dismiss changes the file while
// ForwardReminderMoment is still sending. Both marks must be there afterwards, which fails if the
// forwarded mark is saved with a copy loaded before the send.
TEST_F(ReminderMoment, ADismissDuringTheSendIsKeptBesideTheMark) {
    std::string received;
    test::LocalPeer smtp([&](int fd) {
        test::ServeSmtp(fd, received, [&] { reminders::DismissReminder(path, 2); });
    });
    AddAccount("me@example.org", "me", smtp.Port());
    ImmediateUiBridge ui(1);
    ReminderForwardResult r = ForwardReminderMoment(ui, path, 2);
    EXPECT_TRUE(r.sent);
    EXPECT_TRUE(r.marked);
    reminders::CReminder after = Load();
    EXPECT_EQ(after.m_bLead2Forwarded, 1) << "moment 2 marks the second lead";
    EXPECT_EQ(after.m_bLead1Forwarded, 0);
    EXPECT_EQ(after.m_bLead2Done, 1) << "the dismiss made meanwhile is not lost";
    EXPECT_NE(received.find("9:05"), std::string::npos);
    ASSERT_EQ(ui.asked.size(), 1u) << "only the question";
    EXPECT_EQ(ui.asked[0].confirm->countdownSeconds, 60);
}

// The bridge plays an application that closes while the question is open: it raises the stop flag
// and gives the cancel answer. An account exists, so the zero attempts come from the shutdown and
// not from a missing sender.
TEST_F(ReminderMoment, AnOpenQuestionAtShutdownNeitherSendsNorMarks) {
    AddAccount("me@example.org", "me", 1);
    struct Closing : UiBridge {
        void post(std::function<void()> fn) override { fn(); }
        int ask(const UiPrompt& p) override {
            g_stopThreads = 1;
            return p.cancelAnswer;
        }
    } ui;
    ReminderForwardResult r = ForwardReminderMoment(ui, path, 1);
    EXPECT_FALSE(r.sent);
    EXPECT_FALSE(r.marked);
    EXPECT_EQ(r.attempts, 0);
    EXPECT_EQ(Load().m_bLead1Forwarded, 0);
}

// Here the title changes during the send, unlike the dismiss above, which leaves the content
// alone. The mail did go out, but the stored reminder is no longer the one that was sent, so it
// stays unmarked and keeps its new title.
TEST_F(ReminderMoment, AnEditMadeDuringTheSendLeavesTheRecordUnmarked) {
    std::string received;
    test::LocalPeer smtp([&](int fd) {
        test::ServeSmtp(fd, received, [&] {
            reminders::CReminder edited = Load();
            edited.m_strTitle = "Carols at eight";
            reminders::SaveReminder(path, edited);
        });
    });
    AddAccount("me@example.org", "me", smtp.Port());
    ImmediateUiBridge ui(1);
    ReminderForwardResult r = ForwardReminderMoment(ui, path, 1);
    EXPECT_TRUE(r.sent);
    EXPECT_FALSE(r.marked);
    EXPECT_EQ(Load().m_bLead1Forwarded, 0);
    EXPECT_EQ(Load().m_strTitle, "Carols at eight");
}

// The empty value replaces the server set in SetUp. The one prompt recorded is the notice itself,
// not the question whether to forward.
TEST_F(ReminderMoment, WithoutAServerNothingIsTriedAndTheUserIsTold) {
    Put(kSettingsRoot, kForwardServerValue, "");
    ImmediateUiBridge ui(1);
    ReminderForwardResult r = ForwardReminderMoment(ui, path, 1);
    EXPECT_FALSE(r.sent);
    EXPECT_EQ(r.attempts, 0);
    ASSERT_EQ(ui.asked.size(), 1u);
    EXPECT_EQ(ui.asked[0].text, OwnText(kLineForwardNoServer));
}

} // namespace
