/*
 * Exercises the stored list of mail accounts against a temporary settings store. Numbered values
 * are put straight into the accounts key or written through the list, then read back as
 * MailAccount objects or as raw stored text. A fixed secret key is installed before any of this,
 * so a password protected by one call can be read by a later one. Writing around the list lets a
 * test set up gaps, older password forms and damaged values, and reading around it shows what a
 * deletion left behind. The tests outside the fixture need no store: they compare a form with a
 * vector of accounts to find one that already checks the same mailbox.
 */
#include "common/secret.h"
#include "common/settings_key.h"
#include "mail/mail_account.h"
#include "mail/message_lists.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <thread>

using namespace mornbell;
using namespace mornbell::mail;

namespace {

class Accounts : public ::testing::Test {
protected:
    // A failed assertion here keeps the test body from running, so the tests can count on an open
    // key.
    void SetUp() override {
        SetSecretKeyProvider([](SecretKey& k) {
            k.fill(7);
            return true;
        });
        ASSERT_TRUE(key.OpenOrCreate(Hive::CurrentUser, kEmailAccountsKey));
    }
    // The provider is set through a free function and would outlive the fixture object, so it is
    // taken back after each test.
    void TearDown() override { SetSecretKeyProvider(nullptr); }

    // ASSERT_TRUE leaves only this helper when it fails: the test is marked as failed, but its
    // body goes on after the call.
    void Put(int n, const char* suffix, const std::string& text) {
        ASSERT_TRUE(key.WriteString(AccountValueName(n, suffix), text));
    }
    // The result of the read is dropped, so this can't tell a missing value from an empty one.
    // Tests that care about the difference use Has.
    std::string Get(int n, const char* suffix) {
        std::string text;
        key.ReadString(AccountValueName(n, suffix), text, 8192);
        return text;
    }
    void Erase(int n, const char* suffix) { key.DeleteValue(AccountValueName(n, suffix)); }
    bool Has(int n, const char* suffix) {
        std::string text;
        return key.ReadString(AccountValueName(n, suffix), text, 8192) != 0;
    }
    // The minimum an account needs to be loaded.
    void Minimal(int n, const std::string& login, const std::string& server = "pop.example.org") {
        // Just these four values are written. A second call for the same number repairs them but
        // leaves other stored values, such as bUseCustomLogin, as they are.
        Put(n, "bEnable", "1");
        Put(n, "iCoIleSekund", "120");
        Put(n, "sLogin", login);
        Put(n, "sPOP3server", server);
    }
    // The short name and the password are made from the address, so after accounts have moved a
    // test can tell whose values it reads. The defaults are those of account 0, whatever place the
    // account gets.
    AccountForm Form(const std::string& email) {
        AccountForm f = NewAccountForm(0);
        f.email = email;
        f.shortName = "short " + email;
        f.password = "pw of " + email;
        f.pop3Server = "pop.example.org";
        return f;
    }

    // Declared before the key and the list, so it is constructed ahead of them and destroyed after
    // them.
    test::TempSettingsStore store;
    CSettingsKey key;
    MailAccountList list;
};

TEST_F(Accounts, ListEndsAtTheFirstGap) {
    Minimal(0, "a");
    Minimal(1, "b");
    // The empty server makes account 2 the gap. Accounts 0 and 1 count, and account 3 is not
    // reached although it is complete, so the result is 2 and not 3.
    Minimal(2, "c", "");
    Minimal(3, "d");
    EXPECT_EQ(list.Load(), 2);
}

TEST_F(Accounts, EachRuleThatEndsTheList) {
    struct Case {
        const char* suffix;
        const char* text;
    } cases[] = {{"iCoIleSekund", "0"}, {"sPOP3server", ""}, {"sLogin", ""}};
    for (const Case& c : cases) {
        // Written afresh in each pass, which undoes the value spoiled by the pass before; only the
        // value put next can then end the list.
        Minimal(0, "a");
        Put(0, c.suffix, c.text);
        EXPECT_EQ(list.Load(), 0) << c.suffix;
    }
    Minimal(0, "a");
    // sLogin is filled again at this point, so a count of 0 means that the empty custom login is
    // judged in its place and sLogin is no fallback.
    Put(0, "bUseCustomLogin", "1");
    EXPECT_EQ(list.Load(), 0) << "custom login chosen but empty";
    Put(0, "sCustomLogin", "custom");
    ASSERT_EQ(list.Load(), 1);
    MailAccount a;
    ASSERT_TRUE(list.Get(0, a));
    EXPECT_EQ(a.m_strLogin, "custom");
}

TEST_F(Accounts, DefaultsOfMissingValues) {
    Minimal(0, "a");
    // Account 9 can be loaded only if no number before it is a gap, which is why 1 to 8 are filled
    // as well.
    Minimal(9, "z");
    for (int n = 1; n < 9; ++n) {
        Minimal(n, "x");
    }
    ASSERT_EQ(list.Load(), 10);
    MailAccount a;
    ASSERT_TRUE(list.Get(0, a));
    // No sEmail is stored, so the address is put together from the login "a" and the server
    // "pop.example.org".
    EXPECT_EQ(a.m_strEmail, "a@pop.example.org");
    EXPECT_EQ(a.m_crText, 0xFFFFFFu);
    EXPECT_EQ(a.m_crBackground, 0x0000FFu);
    EXPECT_FALSE(a.m_bOwnSound);
    EXPECT_EQ(a.m_nOwnSoundKind, kSoundNone);
    EXPECT_EQ(a.m_nPort, 0);
    EXPECT_EQ(a.m_nSecurity, TlsMode::Upgrade) << "never the clear without the user's word";
    EXPECT_TRUE(a.m_bVerifyCertificate);
    // The default background depends on the account's number: 0x0000FF for 0, 0x800080 for 7 and 0
    // for 9.
    ASSERT_TRUE(list.Get(7, a));
    EXPECT_EQ(a.m_crBackground, 0x800080u);
    ASSERT_TRUE(list.Get(9, a));
    EXPECT_EQ(a.m_crBackground, 0u);
    // Account 0 has no stored iSecurity, so the mode follows from the port: 995 gives Implicit,
    // where the absent port gave Upgrade above.
    Put(0, "iPort", "995");
    // The stored value says the opposite of the field: "0" for the default sound reads as
    // m_bOwnSound true.
    Put(1, "sUseDefaultSoundNotification", "0");
    list.Load();
    ASSERT_TRUE(list.Get(0, a));
    EXPECT_EQ(a.m_nSecurity, TlsMode::Implicit);
    ASSERT_TRUE(list.Get(1, a));
    EXPECT_TRUE(a.m_bOwnSound);
}

TEST_F(Accounts, FiftyAtMost) {
    // Numbers 0 to 50 make 51 loadable accounts, one more than the list takes. The full list then
    // has to refuse Add with -1 and a text for the user.
    for (int n = 0; n <= 50; ++n) {
        Minimal(n, std::string("u").append(std::to_string(n)));
    }
    EXPECT_EQ(list.Load(), 50);
    std::string error;
    EXPECT_EQ(list.Add(Form("x@y"), &error), -1);
    EXPECT_FALSE(error.empty());
}

TEST_F(Accounts, OlderPasswordFormsAreReadAndRewrittenProtected) {
    // The scrambled pair as the older writer made it: c + d, d + '0'.
    std::string secret = "s3cret!";
    std::string scrambled(kScrambledMarker), keyValue(kScrambleKeyMarker);
    // One digit for each of the seven characters of the secret. The first, 's' plus 3, is stored
    // as 'v' with '3' in the key value; the second, '3' plus 0, stays '3' with '0' in the key
    // value.
    int digits[] = {3, 0, 9, 1, 4, 7, 2};
    for (size_t i = 0; i < secret.size(); ++i) {
        scrambled += static_cast<char>(secret[i] + digits[i]);
        keyValue += static_cast<char>(digits[i] + '0');
    }
    Minimal(0, "plain");
    Put(0, "sPassword", "written by hand");
    Minimal(1, "scrambled");
    Put(1, "sPassword", scrambled);
    Put(1, "sPassword2", keyValue);
    // This account has the scrambled text but no sPassword2, so it can't be undone. The password
    // then reads as empty, not as the scrambled characters.
    Minimal(2, "emptykey");
    Put(2, "sPassword", scrambled);
    ASSERT_EQ(list.Load(), 3);
    MailAccount a;
    ASSERT_TRUE(list.Get(0, a));
    EXPECT_EQ(a.m_strPassword, "written by hand");
    ASSERT_TRUE(list.Get(1, a));
    EXPECT_EQ(a.m_strPassword, secret);
    ASSERT_TRUE(list.Get(2, a));
    EXPECT_EQ(a.m_strPassword, "");
    // The store itself has changed by now: both recovered passwords are held in the protected form
    // and the key value of the scrambled pair is empty. Account 2 is left out, as nothing was
    // recovered for it.
    for (int n : {0, 1}) {
        EXPECT_TRUE(IsProtectedSecret(Get(n, "sPassword"))) << n;
        EXPECT_EQ(Get(n, "sPassword2"), "");
        EXPECT_EQ(Get(n, "sPassword").find("hand"), std::string::npos);
    }
    // The second load starts from the rewritten value, so this shows that the protected form leads
    // back to the same password.
    list.Load();
    ASSERT_TRUE(list.Get(1, a));
    EXPECT_EQ(a.m_strPassword, secret);
}

TEST_F(Accounts, AddWritesEveryValueAndReloads) {
    AccountForm f = Form("me@example.org");
    f.enabled = true;
    f.security = TlsMode::Upgrade;
    f.verifyCertificate = false;
    f.useDefaultSound = false;
    f.soundKind = kSoundWave;
    f.soundPath = "/tmp/x.wav";
    struct Counter : AccountsObserver {
        void AccountsChanged() override { ++told; }
        int told = 0;
    } counter;
    // The list is a fixture member and outlives this local observer, so the observer has to be
    // unsubscribed before the test body ends.
    list.Subscribe(&counter);
    ASSERT_EQ(list.Add(f), 0);
    EXPECT_EQ(counter.told, 1) << "the mail page rebuilds its tabs when told";
    list.Unsubscribe(&counter);
    // With no custom login chosen, the login is the part of the address before the @.
    EXPECT_EQ(Get(0, "sLogin"), "me");
    EXPECT_EQ(Get(0, "iPort"), "995");
    EXPECT_EQ(Get(0, "iCoIleSekund"), "120");
    EXPECT_EQ(Get(0, "sUseDefaultSoundNotification"), "0");
    EXPECT_EQ(Get(0, "sTypeOfCustomSoundNotification"), "2");
    // Colours are stored as decimal text: 0x0000FF as "255" and 0xFFFFFF as "16777215".
    EXPECT_EQ(Get(0, "crColorOfBacground"), std::to_string(0x0000FF));
    EXPECT_EQ(Get(0, "crColorOfText"), std::to_string(0xFFFFFF));
    // The mode needs a value of its own here. The form kept port 995, and a reader going by the
    // port alone would take Implicit instead of the chosen Upgrade.
    EXPECT_EQ(Get(0, "iSecurity"), "1");
    // Stored as the reverse of the form's field: verifyCertificate false becomes "1".
    EXPECT_EQ(Get(0, "bDontVerifyCertificate"), "1");
    EXPECT_TRUE(IsProtectedSecret(Get(0, "sPassword")));
    EXPECT_FALSE(Has(0, "bEnableAutoResponder"));
    MailAccount a;
    ASSERT_TRUE(list.Get(0, a));
    EXPECT_EQ(a.m_strPassword, "pw of me@example.org");
    EXPECT_EQ(a.m_nSecurity, TlsMode::Upgrade);
    EXPECT_FALSE(a.m_bVerifyCertificate);
    EXPECT_TRUE(a.m_bOwnSound);
    // Add returns the place of the new account, which is the number its values are stored under.
    EXPECT_EQ(list.Add(Form("two@example.org")), 1);
}

TEST_F(Accounts, NothingIsWrittenWithoutAKey) {
    // Without a key the password can't be protected. Add has to fail before it writes its first
    // value, or half an account would stay behind.
    SetSecretKeyProvider(nullptr);
    std::string error;
    EXPECT_EQ(list.Add(Form("me@example.org"), &error), -1);
    EXPECT_FALSE(Has(0, "bEnable"));
    EXPECT_FALSE(error.empty());
}

TEST_F(Accounts, Validation) {
    // Each failing row changes one field of the first row, so the answer can come only from that
    // field. An empty address counts as missing, while "ab" is filled in but has no @ and counts
    // as bad.
    struct Case {
        const char* email;
        const char* shortName;
        const char* password;
        const char* server;
        AccountCheck want;
    } cases[] = {
        {"a@b", "s", "p", "pop", AccountCheck::Ok},
        {"", "s", "p", "pop", AccountCheck::MissingRequired},
        {"a@b", "", "p", "pop", AccountCheck::MissingRequired},
        {"a@b", "s", "", "pop", AccountCheck::MissingRequired},
        {"a@b", "s", "p", "", AccountCheck::MissingRequired},
        {"ab", "s", "p", "pop", AccountCheck::BadAddress},
    };
    for (const Case& c : cases) {
        AccountForm f;
        f.email = c.email;
        f.shortName = c.shortName;
        f.password = c.password;
        f.pop3Server = c.server;
        EXPECT_EQ(ValidateAccountForm(f), c.want) << c.email << "/" << c.shortName;
    }
}

TEST(Mailbox, AnAccountThatAlreadyChecksTheMailbox) {
    std::vector<MailAccount> accounts(2);
    accounts[0].m_strPop3Server = "pop.example.org";
    accounts[0].m_nPort = 995;
    accounts[0].m_strLogin = "me";
    accounts[1].m_strPop3Server = "mail.example.net";
    accounts[1].m_nPort = 110;
    accounts[1].m_strLogin = "you";
    struct Case {
        const char* email;
        const char* customLogin; // null: the login comes from the address
        const char* server;
        int port;
        // The account being edited, which must not be found as its own double; -1 leaves none out.
        int self;
        int want;
    } cases[] = {
        {"me@example.org", nullptr, "pop.example.org", 995, -1, 0},
        {"me@elsewhere.org", nullptr, "POP.example.ORG", 995, -1, 0},
        {"other@example.org", "me", "pop.example.org", 995, -1, 0},
        {"me@example.org", nullptr, "pop.example.org", 995, 0, -1},
        {"me@example.org", nullptr, "pop.example.org", 995, 1, 0},
        {"me@example.org", nullptr, "pop.example.org", 110, -1, -1},
        {"Me@example.org", nullptr, "pop.example.org", 995, -1, -1},
        {"me@example.org", "you", "pop.example.org", 995, -1, -1},
        {"you@example.net", nullptr, "mail.example.net", 110, -1, 1},
    };
    for (const Case& c : cases) {
        AccountForm f;
        f.email = c.email;
        f.useCustomLogin = c.customLogin != nullptr;
        // A std::string must not be assigned from a null pointer, so null is turned into an empty
        // text first.
        f.customLogin = c.customLogin != nullptr ? c.customLogin : "";
        f.pop3Server = c.server;
        f.port = c.port;
        EXPECT_EQ(AccountCheckingMailbox(accounts, f, c.self), c.want)
            << c.email << " " << c.server << ":" << c.port << " self " << c.self;
    }
}

// Two folders of one IMAP login are two mailboxes; INBOX in any case is
// one. A POP3 identity is the one the logs were keyed by before IMAP.
TEST(Mailbox, AnImapFolderIsPartOfTheMailbox) {
    std::vector<MailAccount> accounts(1);
    accounts[0].m_strPop3Server = "imap.example.org";
    accounts[0].m_nPort = 993;
    accounts[0].m_strLogin = "me";
    accounts[0].m_nProtocol = MailProtocol::Imap;
    accounts[0].m_strImapFolder = "INBOX";
    // The last row has the same server, port and login as the account and still doesn't match, so
    // the protocol is part of the comparison too.
    const struct {
        MailProtocol protocol;
        const char* folder;
        int want;
    } cases[] = {
        {MailProtocol::Imap, "INBOX", 0},
        {MailProtocol::Imap, "inbox", 0},
        {MailProtocol::Imap, "Lists/Work", -1},
        {MailProtocol::Pop3, "INBOX", -1},
    };
    for (const auto& c : cases) {
        AccountForm f;
        f.email = "me@example.org";
        f.pop3Server = "imap.example.org";
        f.port = 993;
        f.protocol = c.protocol;
        f.imapFolder = c.folder;
        EXPECT_EQ(AccountCheckingMailbox(accounts, f, -1), c.want) << c.folder;
    }
    MailAccount pop3;
    pop3.m_strPop3Server = "POP.Example.org";
    pop3.m_nPort = 995;
    pop3.m_strLogin = "me";
    // A folder left on a POP3 account must not get into its identity. The protocol is not set
    // here, so the default of MailAccount is what makes this one POP3.
    pop3.m_strImapFolder = "Other";
    EXPECT_EQ(MailboxIdentity(pop3), "pop.example.org:995\nme");
}

TEST_F(Accounts, DeletingTheFirstMovesTheOthersDown) {
    for (const char* e : {"zero@x", "one@x", "two@x"}) {
        ASSERT_GE(list.Add(Form(e)), 0);
    }
    // These values go straight into the store after the accounts were added, so they reach their
    // new places only if Delete goes by what is stored.
    Put(2, "bEnableAutoResponder", "1");
    Put(1, "iSMTPport", "2525");
    Put(1, "sSMTPlogin", "sender-one");
    ASSERT_TRUE(list.Delete(0));
    ASSERT_EQ(list.Count(), 2);
    MailAccount a;
    ASSERT_TRUE(list.Get(0, a));
    EXPECT_EQ(a.m_strEmail, "one@x");
    EXPECT_EQ(a.m_strPassword, "pw of one@x") << "the protected form survives the move";
    EXPECT_EQ(Get(0, "iSMTPport"), "2525") << "the sending values move with their account";
    EXPECT_EQ(Get(0, "sSMTPlogin"), "sender-one");
    EXPECT_EQ(Get(1, "iSMTPport"), "587") << "a new account's sending default";
    ASSERT_TRUE(list.Get(1, a));
    EXPECT_EQ(a.m_strEmail, "two@x");
    // Three accounts have become two, so place 2 must be emptied. Leftovers there could be loaded
    // as a third account or be inherited by the next one added.
    EXPECT_FALSE(Has(2, "bEnable"));
    EXPECT_FALSE(Has(2, "sPassword"));
    EXPECT_FALSE(Has(2, "iSecurity"));
    EXPECT_FALSE(Has(2, "bEnableAutoResponder"));
    EXPECT_EQ(Get(1, "bEnableAutoResponder"), "1")
        << "the responder's switch moves with its account";
}

// Accounts stored before IMAP read POP3; an IMAP account's protocol and
// folder move with it when an earlier account is deleted.
TEST_F(Accounts, ProtocolAndFolderStayWithTheirAccount) {
    ASSERT_GE(list.Add(Form("zero@x")), 0);
    AccountForm imap = Form("one@x");
    imap.protocol = MailProtocol::Imap;
    imap.imapFolder = "Lists";
    ASSERT_GE(list.Add(imap), 0);
    ASSERT_GE(list.Add(Form("two@x")), 0);
    // This makes "two@x" look like an account stored before IMAP. It moves into place 1, where the
    // IMAP account stood, so values it lacks have to be removed there too; otherwise it would take
    // over "Lists" and the IMAP protocol.
    Erase(2, "iProtocol");
    Erase(2, "sImapFolder");
    ASSERT_TRUE(list.Delete(0));
    list.Load();
    MailAccount a;
    ASSERT_TRUE(list.Get(0, a));
    EXPECT_EQ(a.m_nProtocol, MailProtocol::Imap);
    EXPECT_EQ(a.m_strImapFolder, "Lists");
    ASSERT_TRUE(list.Get(1, a));
    EXPECT_EQ(a.m_nProtocol, MailProtocol::Pop3) << "no stored protocol reads POP3";
    EXPECT_EQ(a.m_strImapFolder, "INBOX");
    EXPECT_FALSE(Has(2, "iProtocol"));
    EXPECT_EQ(StandardPort(TlsMode::Implicit, MailProtocol::Imap), 993);
    EXPECT_EQ(StandardPort(TlsMode::Upgrade, MailProtocol::Imap), 143);
    // Called without a protocol, the function answers for POP3.
    EXPECT_EQ(StandardPort(TlsMode::Implicit), 995);
}

// The trusted certificate belongs to its account: stored normalised, kept
// when the dialog changes the account, moved when an earlier one is deleted
// and gone with its own account.
TEST_F(Accounts, PinnedCertificateStaysWithItsAccount) {
    const std::string pin(64, 'a');
    for (const char* e : {"zero@x", "one@x", "two@x"}) {
        ASSERT_GE(list.Add(Form(e)), 0);
    }
    ASSERT_TRUE(list.PinCertificate(1, std::string(64, 'A')));
    EXPECT_EQ(Get(1, "sPinnedCertificateSha256"), pin) << "stored in lower case";
    MailAccount a;
    ASSERT_TRUE(list.Get(1, a));
    EXPECT_EQ(a.m_strPinnedSha256, pin) << "the list is reloaded";

    // The form is made from the loaded account and stored unchanged, the way a dialog closed
    // without edits would do it.
    ASSERT_TRUE(list.Change(1, FormOfAccount(a)));
    ASSERT_TRUE(list.Get(1, a));
    EXPECT_EQ(a.m_strPinnedSha256, pin) << "editing the account keeps the pin";

    // Account 1 moves to place 0 with its pin, and "two@x" arrives in place 1, where the pin was
    // stored. Having none itself, it must clear that value.
    ASSERT_TRUE(list.Delete(0));
    ASSERT_TRUE(list.Get(0, a));
    EXPECT_EQ(a.m_strEmail, "one@x");
    EXPECT_EQ(a.m_strPinnedSha256, pin);
    ASSERT_TRUE(list.Get(1, a));
    EXPECT_EQ(a.m_strPinnedSha256, "") << "the next account trusts nothing of it";

    // Now the pinned account itself goes: "two@x" moves to place 0 and "three@x" is added in place
    // 1.
    ASSERT_TRUE(list.Delete(0));
    ASSERT_TRUE(list.Add(Form("three@x")) >= 0);
    ASSERT_TRUE(list.Get(1, a));
    EXPECT_EQ(a.m_strPinnedSha256, "") << "a new account in the freed place inherits no pin";
}

TEST_F(Accounts, OnlyAFingerprintIsPinned) {
    ASSERT_EQ(list.Add(Form("zero@x")), 0);
    // The empty text, one digit too few and one too many fail on length. The last two have the
    // right 64 characters and fail on the "g" and the colon.
    for (const std::string& bad : {std::string(), std::string(63, 'a'), std::string(65, 'a'),
                                   std::string(63, 'a') + "g", std::string(62, 'a') + ":a"}) {
        EXPECT_FALSE(list.PinCertificate(0, bad)) << bad;
        EXPECT_FALSE(Has(0, "sPinnedCertificateSha256")) << bad;
    }
    EXPECT_FALSE(list.PinCertificate(1, std::string(64, 'a'))) << "no such account";
    // A damaged stored value pins nothing: the trust store is asked again.
    Put(0, "sPinnedCertificateSha256", std::string(40, 'a'));
    list.Load();
    MailAccount a;
    ASSERT_TRUE(list.Get(0, a));
    EXPECT_EQ(a.m_strPinnedSha256, "");
}

TEST_F(Accounts, DeletingTheLastRenamesNothing) {
    ASSERT_EQ(list.Add(Form("zero@x")), 0);
    ASSERT_EQ(list.Add(Form("one@x")), 1);
    ASSERT_TRUE(list.Delete(1));
    EXPECT_EQ(list.Count(), 1);
    EXPECT_FALSE(Has(1, "sEmail"));
    EXPECT_EQ(Get(0, "sEmail"), "zero@x");
}

TEST_F(Accounts, BusyFlagHasOneOwner) {
    // No account is loaded, yet number 3 can be taken: the flags belong to places in the list and
    // don't depend on how many are filled.
    ASSERT_TRUE(list.TryAcquire(3));
    EXPECT_FALSE(list.TryAcquire(3));
    EXPECT_TRUE(list.IsBusy(3));
    list.Load();
    EXPECT_TRUE(list.IsBusy(3)) << "reloading never frees a mailbox in use";
    list.Release(3);
    // Nobody releases place 5, so of eight threads trying at once exactly one may win, however
    // they are scheduled.
    std::atomic<int> winners{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&] { winners += list.TryAcquire(5) ? 1 : 0; });
    }
    for (auto& t : threads) {
        t.join();
    }
    EXPECT_EQ(winners.load(), 1);
    // Places run from 0 to 49, so 50 is refused as out of range, not as busy.
    EXPECT_FALSE(list.TryAcquire(50));
}

} // namespace
