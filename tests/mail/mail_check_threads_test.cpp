// The check cycle against Dovecot (started by run_check_threads.py): the
// boxes it asks through the UiBridge, and the cycle running while other
// threads read bodies, delete messages, mark them read and reload the
// account list through the interfaces of the mail page. Built without Qt so
// that ThreadSanitizer sees only this program's threads.
#include "common/app_state.h"
#include "common/language_table.h"
#include "common/secret.h"
#include "common/settings_key.h"
#include "mail/mail_account.h"
#include "mail/mail_check.h"
#include "mail/mailbox_operations.h"
#include "mail/message_lists.h"
#include "mail/spam_filter.h"
#include "mail/transport.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

using namespace mornbell;
using namespace mornbell::mail;

namespace {

// An unset variable gives an empty text, as a std::string must not be built from null. A port read
// from it through atoi then becomes 0.
std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr ? v : "";
}

// Counts the messages a Maildir holds: one file each, under "new" until a mail program has seen
// them and under "cur" afterwards. "tmp" is left out because it holds deliveries still being
// written.
size_t MaildirFiles(const std::string& maildir) {
    size_t count = 0;
    for (const char* sub : {"/cur", "/new"}) {
        for (auto& e : std::filesystem::directory_iterator(maildir + sub)) {
            (void)e;
            ++count;
        }
    }
    return count;
}

class CountingObserver : public MailEventObserver {
public:
    void OnMailEvent(int code, int parameter) override {
        (void)parameter;
        if (code == kMailEventListChanged) {
            ++listChanges;
        } else if (code == kMailEventCheck) {
            ++checkEvents;
        }
    }
    // Atomic because events can arrive on the checking threads while a test polls the counters
    // from another one.
    std::atomic<int> listChanges{0};
    std::atomic<int> checkEvents{0};
};

// Records what the cycle hands on; read after the check returned.
class RecordingActions final : public MailActions {
public:
    void QueueForwarding(const MessageRecord& job) override {
        std::lock_guard lock(mutex);
        forwarded.push_back(job);
    }
    void FilterReply(const MessageRecord& record, int account) override {
        std::lock_guard lock(mutex);
        replies.push_back({record.m_strSubject, account});
    }
    void AutoRespond(const MessageRecord& record, int account) override {
        std::lock_guard lock(mutex);
        answered.push_back({record.m_strSubject, account});
    }
    // Guards the three vectors while checks run, since accounts can be checked on threads of their
    // own. The tests read them without it, once CheckAccount has returned.
    std::mutex mutex;
    // Whole records are kept here because a test looks at the options sent along; for the other
    // two the subject and the account number are enough.
    std::vector<MessageRecord> forwarded;
    std::vector<std::pair<std::string, int>> replies;
    std::vector<std::pair<std::string, int>> answered;
};

// The accounts, the message lists and the stop flag belong to the process and not to this object.
// What one test leaves in them would reach the next, so they are reset around each test.
class CheckThreads : public ::testing::Test {
protected:
    void SetUp() override {
        SetSecretKeyProvider([](SecretKey& k) {
            k.fill(7);
            return true;
        });
        // The tests compare box texts with English wording, so the English table is named before
        // any check can build a box.
        std::string lan = test::SourceDir() + "/data/English.lan";
        LanguageLine(0, 1, lan.c_str());
        // Kept with its trailing slash, as names are appended to it directly.
        data = folder.Path() + "/";
        std::filesystem::create_directories(data + "HTML_files");
        ProcessMessageLists().Clear();
        ProcessMessageLists().SetDataFolder(data);
        // The tests that run the cycle set this to 1 to end it; a check started with it still set
        // would count as shut down.
        g_stopThreads = 0;
        ProcessMailAccounts().Load(); // from this test's empty store
    }
    void TearDown() override {
        ProcessMessageLists().Clear();
        SetSecretKeyProvider(nullptr);
    }
    void AddAccount(const char* portVariable, bool bodies) {
        AccountForm f = NewAccountForm(ProcessMailAccounts().Count());
        f.email = std::string(portVariable) + "@example.org";
        f.shortName = portVariable;
        f.password = Env("POP3_PASSWORD");
        f.pop3Server = "127.0.0.1";
        f.port = std::atoi(Env(portVariable).c_str());
        f.security = TlsMode::None;
        // The part of the address before the @ is a variable's name and no login the server knows,
        // so the real user is given as a custom login.
        f.useCustomLogin = true;
        f.customLogin = Env("POP3_USER");
        f.enabled = true;
        f.downloadBodies = bodies;
        ASSERT_GE(ProcessMailAccounts().Add(f), 0);
        ProcessMailAccounts().Load();
    }
    // Filter and box settings lie in the root key, not under the accounts key. The tests write
    // them before they make the checker.
    void Set(const std::string& name, const std::string& value) {
        CSettingsKey root;
        ASSERT_TRUE(root.OpenOrCreate(Hive::CurrentUser, kSettingsRoot));
        root.WriteString(name, value);
    }
    void AddFilter(const char* text, int action) {
        CSpamFilter f;
        f.m_strText = text;
        f.m_nAction = action;
        // The qualifier is needed: inside the fixture the plain name finds this member first, and
        // the call with a folder and a filter would not compile.
        ASSERT_FALSE(mail::AddFilter(data, f).empty());
    }
    test::TempSettingsStore store;
    test::TempFolder folder;
    std::string data;
    MailCheckHost host;
    RecordingActions actions;
};

TEST_F(CheckThreads, DeletionAndNewMailBoxesCarryTheirRememberedCheckBoxes) {
    AddAccount("POP3_PORT2", true);
    Set("_Setup_Email_Filters_bEnable", "1");
    Set("_Setup_Email_Filters_Confirm_Deletions", "1");
    Set("_Setup_Email_BOX_notify_show", "1");
    Set("_Setup_Email_BOX_notify_AutoCloseBox", "1");
    Set("_Setup_Email_BOX_notify_AutoCloseBox_time", "12");
    AddFilter("buy now", kFilterDelete);
    // Answers 2, which is No, to each box at once and records what was asked, so no window or user
    // is needed.
    ImmediateUiBridge no(2);
    MailChecker checker(host, no, actions, data);
    CheckResult r = checker.CheckAccount(0);
    EXPECT_TRUE(r.complete) << r.error;
    EXPECT_EQ(r.deleted, 0) << "No keeps the message";
    EXPECT_EQ(MaildirFiles(Env("POP3_MAILDIR2")), 2u);
    // The question about the deletion comes first and the new mail box second; the checks below
    // rely on that order.
    ASSERT_EQ(no.asked.size(), 2u);

    // A reference into the recorded boxes. It stays valid because no further check runs that could
    // make the vector grow.
    const UiPrompt& ask = no.asked[0];
    ASSERT_TRUE(ask.confirm.has_value());
    EXPECT_EQ(ask.confirm->keyPath, kSettingsRoot);
    EXPECT_EQ(ask.confirm->valueName, "_Setup_Email_Filters_Confirm_Deletions");
    EXPECT_TRUE(ask.confirm->inverted) << "ticking stores 0";
    EXPECT_EQ(ask.confirm->buttonSet, kButtonsYesNo);
    EXPECT_EQ(ask.confirm->iconKind, kIconQuestion);
    EXPECT_NE(ask.confirm->checkText.find("Auto answer"), std::string::npos);
    // The filter text is "buy now" and the subject "BUY NOW", so the match takes no notice of
    // case.
    EXPECT_NE(ask.confirm->message.find("BUY NOW"), std::string::npos);
    EXPECT_NE(ask.confirm->message.find("\nDelete it from the server ?"), std::string::npos);
    // The 12 seconds set above belong to the new mail box alone. A question that decides about a
    // deletion must not answer itself.
    EXPECT_EQ(ask.confirm->countdownSeconds, 0);
    // Cancelling counts as No, so a box closed without an answer leaves the message on the server.
    EXPECT_EQ(ask.cancelAnswer, 2);

    const UiPrompt& box = no.asked[1];
    ASSERT_TRUE(box.confirm.has_value());
    EXPECT_EQ(box.confirm->keyPath, kSettingsRoot);
    EXPECT_EQ(box.confirm->valueName, "_Setup_Email_BOX_notify_show");
    EXPECT_TRUE(box.confirm->inverted);
    EXPECT_TRUE(box.confirm->centred);
    EXPECT_EQ(box.confirm->buttonSet, kButtonsOk);
    EXPECT_EQ(box.confirm->countdownSeconds, 12);
    EXPECT_NE(box.confirm->message.find("POP3_PORT2@example.org"), std::string::npos);
    EXPECT_NE(box.confirm->checkText.find("Don't show me this message again."), std::string::npos);
}

TEST_F(CheckThreads, ForwardHitsAndKeptMessagesAreHandedOn) {
    AddAccount("POP3_PORT2", false);
    {
        // The responder's switch is written straight into the store, so the list has to be loaded
        // again before the check can see it.
        CSettingsKey accounts;
        ASSERT_TRUE(accounts.OpenOrCreate(Hive::CurrentUser, kEmailAccountsKey));
        accounts.WriteString(AccountValueName(0, "bEnableAutoResponder"), "1");
        ProcessMailAccounts().Load();
    }
    Set("_Setup_Email_Filters_bEnable", "1");
    CSpamFilter forward;
    forward.m_strText = "buy now";
    forward.m_nAction = kFilterForward;
    forward.m_strMobileDevice = "phone";
    ASSERT_FALSE(mail::AddFilter(data, forward).empty());
    // The mailbox holds two messages, and each filter is meant for one of them: "BUY NOW" is
    // forwarded and the other one ignored.
    AddFilter("hello", kFilterIgnore);
    ImmediateUiBridge yes(1);
    MailChecker checker(host, yes, actions, data);
    CheckResult r = checker.CheckAccount(0);
    ASSERT_TRUE(r.complete) << r.error;
    EXPECT_EQ(r.messages, 2);

    ASSERT_EQ(actions.forwarded.size(), 1u);
    EXPECT_EQ(actions.forwarded[0].m_strSubject, "BUY NOW");
    EXPECT_EQ(actions.forwarded[0].m_options.m_strMobileDevice, "phone");
    // The ignored message is not answered.
    ASSERT_EQ(actions.answered.size(), 1u);
    // A forwarded message still gets its automatic answer; the number next to the subject is the
    // account's place in the list.
    EXPECT_EQ(actions.answered[0], std::make_pair(std::string("BUY NOW"), 0));
    // Neither filter's action is a reply, so nothing may arrive here.
    EXPECT_TRUE(actions.replies.empty());
}

TEST_F(CheckThreads, ErrorReportIsBoundToTheHideValueOnlyInTheBackground) {
    // Two closed ports: two mailboxes, so each failure is news.
    for (int port : {1, 2}) {
        AccountForm f = NewAccountForm(ProcessMailAccounts().Count());
        f.email = "closed@example.org";
        f.shortName = "closed" + std::to_string(port);
        f.password = "x";
        f.pop3Server = "127.0.0.1";
        f.port = port;
        f.security = TlsMode::None;
        f.enabled = true;
        ASSERT_GE(ProcessMailAccounts().Add(f), 0);
        ProcessMailAccounts().Load();
    }
    // Stands in for the main window, so the test can decide whether the check believes it is
    // visible.
    struct Host : MailCheckHost {
        bool visible = false;
        bool MainWindowVisible() override { return visible; }
    } windowHost;
    for (bool visible : {false, true}) {
        windowHost.visible = visible;
        ImmediateUiBridge ok(1);
        MailChecker checker(windowHost, ok, actions, data);
        // The hidden pass checks account 0 and the visible one account 1. A second failure of the
        // same account would not be shown again, and the second pass would find no box.
        CheckResult r = checker.CheckAccount(visible ? 1 : 0);
        EXPECT_FALSE(r.connected) << r.error;
        ASSERT_EQ(ok.asked.size(), 1u) << r.error << "\n" << MailStatusLog();
        ASSERT_TRUE(ok.asked[0].confirm.has_value());
        const ConfirmSetup& c = *ok.asked[0].confirm;
        // With the window in view the value name is empty, so the box has no stored value through
        // which it could be switched off for good.
        EXPECT_EQ(c.valueName, visible ? "" : "_Setup_Email_Network_DONOT_ShowErrors");
        EXPECT_EQ(c.keyPath, kSettingsRoot);
        // The value itself says "do not show", so ticking stores it directly, unlike the boxes for
        // deletions and new mail, where ticking stores 0.
        EXPECT_FALSE(c.inverted);
        EXPECT_EQ(c.enlargeSteps, 9);
        EXPECT_EQ(c.iconKind, kIconError);
        EXPECT_NE(c.message.find("Error connecting to: closed@example.org"), std::string::npos);
    }
}

// A failing account brings one box per failure, not one per check, with the
// system's own words; once it works again its next failure is news.
TEST_F(CheckThreads, TheSameFailureIsShownOnceUntilTheAccountWorksAgain) {
    AccountForm f = NewAccountForm(0);
    f.email = "flaky@example.org";
    f.shortName = "flaky";
    // The server answers on this port, so the failure comes from the login and not from the
    // connection.
    f.password = "not the password";
    f.pop3Server = "127.0.0.1";
    f.port = std::atoi(Env("POP3_PORT2").c_str());
    f.security = TlsMode::None;
    f.useCustomLogin = true;
    f.customLogin = Env("POP3_USER");
    f.enabled = true;
    ASSERT_GE(ProcessMailAccounts().Add(f), 0);
    ProcessMailAccounts().Load();
    ImmediateUiBridge ok(1);
    MailChecker checker(host, ok, actions, data);
    EXPECT_FALSE(checker.CheckAccount(0).complete);
    EXPECT_FALSE(checker.CheckAccount(0).complete);
    EXPECT_EQ(ok.asked.size(), 1u) << MailStatusLog();

    f.password = Env("POP3_PASSWORD");
    // The same account is changed in place, so its earlier failure is what the next check has to
    // clear.
    ASSERT_TRUE(ProcessMailAccounts().Change(0, f));
    ProcessMailAccounts().Load();
    EXPECT_TRUE(checker.CheckAccount(0).complete) << MailStatusLog();
    f.password = "not the password";
    ASSERT_TRUE(ProcessMailAccounts().Change(0, f));
    ProcessMailAccounts().Load();
    EXPECT_FALSE(checker.CheckAccount(0).complete);
    // The bridge has counted from the start: of four checks, the first failure and the one after
    // the success each brought a box, while the repeated failure brought none.
    EXPECT_EQ(ok.asked.size(), 2u) << "after a success the failure is shown again";
}

TEST_F(CheckThreads, ARefusedConnectionSaysSoInTheSystemsWords) {
    AccountForm f = NewAccountForm(0);
    f.email = "closed@example.org";
    f.shortName = "refused";
    f.password = "x";
    f.pop3Server = "127.0.0.1";
    // Nothing is expected to listen on this local port, so the connection is refused at once and
    // doesn't run into a timeout.
    f.port = 3;
    f.security = TlsMode::None;
    f.enabled = true;
    ASSERT_GE(ProcessMailAccounts().Add(f), 0);
    ProcessMailAccounts().Load();
    ImmediateUiBridge ok(1);
    MailChecker checker(host, ok, actions, data);
    checker.CheckAccount(0);
    ASSERT_EQ(ok.asked.size(), 1u);
    ASSERT_TRUE(ok.asked[0].confirm.has_value());
    // "Connection refused" is the system's text for that error in its untranslated form, so the
    // test counts on messages not being localised.
    EXPECT_NE(ok.asked[0].confirm->message.find("(Connection refused)"), std::string::npos)
        << ok.asked[0].confirm->message;
}

// A certificate nothing trusts: the box shows its fingerprint and offers to
// trust it for this account; pressing that stores the pin, and the next
// check gets in. Another account on the same server still asks the trust
// store, and a certificate other than the pinned one is rejected again with
// its own fingerprint shown.
TEST_F(CheckThreads, AnUntrustedCertificateIsTrustedForItsAccountOnly) {
    // OpenSSL takes its trusted certificates from the file this variable names. If it named the
    // test server's certificate, the handshake would succeed and no box would appear.
    unsetenv("SSL_CERT_FILE");
    const std::string actual = Env("POP3_CERT2_SHA256");
    // A SHA-256 value has 64 hex digits. The check also stops the test when the variable is unset,
    // before an empty text could pass for a fingerprint.
    ASSERT_EQ(actual.size(), 64u);
    // The empty entry becomes account 0 with the server's real user; "someone-else" becomes
    // account 1 on the same server and port.
    for (const char* login : {"", "someone-else"}) {
        AccountForm f = NewAccountForm(ProcessMailAccounts().Count());
        f.email = std::string(*login ? login : "tls") + "@example.org";
        f.shortName = f.email;
        f.password = Env("POP3_PASSWORD");
        f.pop3Server = "127.0.0.1";
        f.port = std::atoi(Env("POP3_TLS_PORT2").c_str());
        f.security = TlsMode::Implicit;
        f.useCustomLogin = true;
        f.customLogin = *login ? login : Env("POP3_USER");
        f.enabled = true;
        ASSERT_GE(ProcessMailAccounts().Add(f), 0);
    }
    ProcessMailAccounts().Load();
    // Returns a copy, which stays valid when later checks add boxes. With no box recorded it gives
    // an empty prompt, so the expectations fail instead of back() being called on an empty vector.
    auto lastBox = [](const ImmediateUiBridge& bridge) {
        return bridge.asked.empty() ? UiPrompt{} : bridge.asked.back();
    };

    // Answer 2 presses the second button, the one that trusts the certificate; answers count from
    // 1, so it is buttons[1].
    ImmediateUiBridge trust(2);
    {
        MailChecker checker(host, trust, actions, data);
        // Even with the button pressed, this check doesn't get in: the pin takes effect from the
        // next check on.
        EXPECT_FALSE(checker.CheckAccount(0).connected);
    }
    ASSERT_EQ(trust.asked.size(), 1u) << MailStatusLog();
    const UiPrompt box = lastBox(trust);
    EXPECT_FALSE(box.confirm.has_value()) << "a question, never hidden by the check box";
    ASSERT_EQ(box.buttons.size(), 2u);
    EXPECT_EQ(box.buttons[1], "Trust this certificate for this account");
    // Here the first button is the one that changes nothing, so cancelling gives 1, whereas in the
    // question about a deletion it gives 2.
    EXPECT_EQ(box.cancelAnswer, 1) << "shutting down trusts nothing";
    EXPECT_NE(box.text.find("10902"), std::string::npos) << box.text;
    EXPECT_NE(box.text.find("SHA-256 fingerprint of the server's certificate: " +
                            FingerprintText(actual)),
              std::string::npos)
        << box.text;
    MailAccount a;
    ASSERT_TRUE(ProcessMailAccounts().Get(0, a));
    EXPECT_EQ(a.m_strPinnedSha256, actual);
    ASSERT_TRUE(ProcessMailAccounts().Get(1, a));
    EXPECT_EQ(a.m_strPinnedSha256, "");

    ImmediateUiBridge ok(1);
    {
        // A new checker, so the trust can't come from anything the earlier one remembered; it has
        // to come from the account's stored pin.
        MailChecker checker(host, ok, actions, data);
        CheckResult r = checker.CheckAccount(0);
        EXPECT_TRUE(r.complete) << r.error << "\n" << MailStatusLog();
        EXPECT_EQ(r.messages, 2);
        // The other account's login fails only after a verified handshake,
        // which the trust store refuses.
        r = checker.CheckAccount(1);
        EXPECT_FALSE(r.connected);
    }
    ASSERT_FALSE(ok.asked.empty());
    EXPECT_NE(lastBox(ok).text.find(FingerprintText(actual)), std::string::npos);
    EXPECT_NE(lastBox(ok).text.find("10902"), std::string::npos) << lastBox(ok).text;
    ASSERT_TRUE(ProcessMailAccounts().Get(1, a));
    EXPECT_EQ(a.m_strPinnedSha256, "") << "OK trusts nothing";

    // The server's certificate changed since it was trusted.
    ASSERT_TRUE(ProcessMailAccounts().PinCertificate(0, std::string(64, 'e')));
    // Boxes from the steps above are already recorded, so the next check is judged by the
    // difference.
    size_t before = ok.asked.size();
    {
        MailChecker checker(host, ok, actions, data);
        // The pin is now a well-formed fingerprint that doesn't fit the server's certificate.
        // Being pinned must not let any other certificate through.
        EXPECT_FALSE(checker.CheckAccount(0).connected);
    }
    ASSERT_EQ(ok.asked.size(), before + 1) << "shown again after the success";
    const std::string changed = lastBox(ok).text;
    EXPECT_NE(changed.find("not the one trusted for this account"), std::string::npos) << changed;
    EXPECT_NE(changed.find(FingerprintText(actual)), std::string::npos) << changed;
    ASSERT_TRUE(ProcessMailAccounts().Get(0, a));
    // The answer was OK, so the pin stays as it was and the fingerprint shown in the box does not
    // replace it.
    EXPECT_EQ(a.m_strPinnedSha256, std::string(64, 'e'));
}

// Each due account is checked on its own thread: the healthy mailbox is read
// while the other server drips, and shutdown waits for neither longer than
// the main window's wait for the check thread.
TEST_F(CheckThreads, DrippingServerHoldsUpNeitherTheNextAccountNorShutdown) {
    // The dripping server comes first on purpose. If accounts were checked one after the other,
    // account 1 would have to wait for it.
    AddAccount("POP3_DRIP_PORT", false);
    AddAccount("POP3_PORT2", false);
    ImmediateUiBridge ok(1);
    MailChecker checker(host, ok, actions, data);
    std::thread cycle([&] { checker.Run(); });
    // An upper limit for the wait: if the healthy mailbox is never read, the test fails after 20
    // seconds and doesn't hang.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (ProcessMessageLists().SnapshotOfAccount(1).records.size() < 2 &&
           std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(ProcessMessageLists().SnapshotOfAccount(1).records.size(), 2u);
    // Without this the test would prove little: a dripping check that had already ended could hold
    // up nobody.
    EXPECT_NE(g_mailCheckRunning.load(), 0) << "the dripping server is still being read";
    auto stopping = std::chrono::steady_clock::now();
    // Set before the wake-up. A cycle woken first could find nothing to stop for and go back to
    // waiting.
    g_stopThreads = 1;
    WakeMailCheck();
    cycle.join();
    auto tookMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - stopping)
                      .count();
    // Cleared only after the join, since the cycle might otherwise miss the flag and never end.
    g_stopThreads = 0;
    // Counts from the flag to the end of the join, in milliseconds, so it covers the time needed
    // to abandon the server that is still dripping.
    EXPECT_LT(tookMs, 7000);
    EXPECT_EQ(g_mailCheckRunning.load(), 0);
    EXPECT_TRUE(ok.asked.empty()) << "a check stopped by shutdown reports nothing";
}

TEST_F(CheckThreads, CycleRunsWhileThePageReadsDeletesAndReloads) {
    AddAccount("POP3_PORT", false);
    Set("_Setup_Email_Filters_bEnable", "1");
    // Deletions need no confirmation here, so no question can come between the threads.
    Set("_Setup_Email_Filters_Confirm_Deletions", "0");
    AddFilter("ordinary 1", kFilterIgnore);
    CountingObserver observer;
    ProcessMessageLists().Subscribe(&observer);
    ImmediateUiBridge yes(1);
    MailChecker checker(host, yes, actions, data);
    // Taken once, before the threads start. They all read this text and none changes it, so it
    // needs no lock, even while the account list is reloaded.
    std::string mailbox;
    {
        MailAccount a;
        ASSERT_TRUE(ProcessMailAccounts().Get(0, a));
        mailbox = MailboxIdentity(a);
    }

    std::atomic<bool> done{false};
    std::atomic<int> bodies{0}, deletions{0};
    // The thread body as the program runs it, with check requests from
    // the page; it ends when g_stopThreads is set.
    std::thread cycle([&] { checker.Run(); });
    std::thread requester([&] {
        // Twelve checks or 40 seconds, whichever comes first. The flag below is set in both cases,
        // so the other workers end even when the cycle is stuck.
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(40);
        while (observer.checkEvents < 12 && std::chrono::steady_clock::now() < until) {
            RequestCheck(0);
            WakeMailCheck();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        done = true;
    });
    std::thread reader([&] {
        while (!done) {
            for (const MessageRecord& r : ProcessMessageLists().Snapshot(mailbox).records) {
                // At most one body is fetched before a new snapshot is taken. A message may have
                // been deleted since the snapshot; its fetch then doesn't give Ok and the loop
                // tries the next record.
                if (r.m_strBody.empty() &&
                    FetchBody({mailbox, r.m_nSerial}, 10000).result == MailboxResult::Ok) {
                    ++bodies;
                    break;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    std::thread deleter([&] {
        while (!done) {
            for (const MessageRecord& r : ProcessMessageLists().Snapshot(mailbox).records) {
                if (r.m_strSubject.rfind("delete-me", 0) == 0) {
                    MailboxOutcome o = DeleteOnServer({{mailbox, r.m_nSerial}}, false, 10000);
                    // Adds what the outcome reports as done, not 1 for each attempt. The
                    // comparison with the server's files at the end depends on this number.
                    deletions += o.done;
                    break;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(7));
        }
    });
    std::thread marker([&] {
        bool read = true;
        while (!done) {
            MessageListSnapshot s = ProcessMessageLists().SnapshotOfAccount(0);
            if (!s.records.empty()) {
                // Refers to this thread's own snapshot, so the record stays valid while other
                // threads change the list. Messages are named by mailbox and serial, since a
                // position may belong to another message by now.
                const MessageRecord& r = s.records[s.records.size() / 2];
                ProcessMessageLists().SetRead({s.mailbox, r.m_nSerial}, read);
                // Flipped each time, so the calls keep changing the state and don't repeat a value
                // already set.
                read = !read;
                MessageRecord found;
                ProcessMessageLists().Find({s.mailbox, r.m_nSerial}, found);
            }
            (void)ProcessMessageLists().Totals();
            (void)MailStatusLog();
            (void)MailProgress();
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
        }
    });
    std::thread reloader([&] {
        while (!done) {
            // Reloads while checks, fetches and deletions are using the accounts, which is the
            // overlap this thread is here to produce.
            ProcessMailAccounts().Load();
            (void)ProcessMailAccounts().Snapshot();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    // The requester comes first because it sets the flag the other four loops wait for.
    requester.join();
    reader.join();
    deleter.join();
    marker.join();
    reloader.join();
    // Stopped only once the page's workers are done: shutdown aborts a
    // session between QUIT and its reply, and a deletion then counts as
    // failed although the server may have made it.
    g_stopThreads = 1;
    WakeMailCheck();
    cycle.join();
    g_stopThreads = 0;
    // The process-wide lists outlive this local observer, so it is removed before it goes out of
    // scope, and after the cycle that could still call it has ended.
    ProcessMessageLists().Unsubscribe(&observer);

    // Falls short when the requester ran into its time limit, so a stalled cycle shows up here.
    EXPECT_GE(observer.checkEvents.load(), 12);
    EXPECT_GT(observer.listChanges.load(), 0);
    // A last check sees what the server holds now: each deletion took
    // effect once, and the list and the server agree.
    CheckResult last = checker.CheckAccount(0);
    ASSERT_TRUE(last.complete) << last.error;
    size_t onServer = MaildirFiles(Env("POP3_MAILDIR"));
    // The mailbox starts with 60 messages: after 5 reported deletions 55 files must remain. A
    // deletion made twice or counted without effect would break the sum.
    EXPECT_EQ(onServer, 60u - static_cast<size_t>(deletions.load()));
    MessageListSnapshot s = ProcessMessageLists().Snapshot(mailbox);
    EXPECT_EQ(s.records.size(), onServer);
    for (const MessageRecord& r : s.records) {
        // The filter text counts wherever the subject contains it, so "ordinary 12" is ignored
        // just as "ordinary 1" is, but "ordinary 2" is not. The comparison works both ways: no
        // other message may be marked.
        EXPECT_EQ(r.m_bIgnored,
                  r.m_strSubject == "ordinary 1" || r.m_strSubject.rfind("ordinary 1", 0) == 0)
            << r.m_strSubject;
    }
    // The number of fetched bodies is in no expectation, so it shows only here.
    std::printf("check events %d, bodies %d, deletions %d\n", observer.checkEvents.load(),
                bodies.load(), deletions.load());
}

} // namespace
