// Runs under run_with_dovecot.py, which starts the server and puts its
// ports and the expected messages into the environment.
#include "common/atomic_file.h"
#include "common/secret.h"
#include "mail/imap_session.h"
#include "mail/mail_account.h"
#include "mail/mailbox_operations.h"
#include "mail/message_lists.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace mornbell;
using namespace mornbell::mail;
namespace fs = std::filesystem;

namespace {

// An unset variable becomes an empty string, because a std::string must not be built from null.
// For a port that later turns into 0.
std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr ? v : "";
}

// `n` counts from 1 like the message numbers of a session, so file n must hold the message the
// server lists as n.
std::string Expected(int n) {
    std::string bytes;
    ReadWholeFile(Env("POP3_MESSAGES") + "/" + std::to_string(n) + ".eml", bytes);
    return bytes;
}

// Counts upwards from 1.eml and stops at the first gap: with 1, 2 and 4 present the result is 2.
int ExpectedCount() {
    int n = 0;
    while (fs::exists(Env("POP3_MESSAGES") + "/" + std::to_string(n + 1) + ".eml")) {
        ++n;
    }
    return n;
}

// Trusts the test's own certificate, as the system store would trust a
// real server's.
class TrustTestCertificate {
public:
    // The variable belongs to the whole process and must be set before a session connects. The
    // destructor removes it again, which the certificate test relies on; a value set earlier is
    // not restored.
    TrustTestCertificate() { setenv("SSL_CERT_FILE", Env("POP3_CERT").c_str(), 1); }
    ~TrustTestCertificate() { unsetenv("SSL_CERT_FILE"); }
};

ImapOptions Options(TlsMode security, const std::string& folder = "INBOX") {
    ImapOptions o;
    o.security = security;
    o.folder = folder;
    return o;
}

// Only implicit TLS has its own port. Upgrade and None share the other one, since STARTTLS begins
// on an unencrypted connection. A missing variable gives 0.
int PortFor(TlsMode security) {
    return std::atoi(Env(security == TlsMode::Implicit ? "IMAPS_PORT" : "IMAP_PORT").c_str());
}

// `security` only picks the port here; the session must have been built with Options of the same
// mode.
int Open(ImapSession& s, TlsMode security) {
    return s.Connect("127.0.0.1", Env("POP3_USER"), Env("POP3_PASSWORD"), PortFor(security));
}

// An empty folder means the inbox, which is the Maildir itself; the doubled slash this leaves in
// the path does no harm. Other folders are directories with a leading dot, so ".Box" is the folder
// "Box".
std::string MaildirFile(const std::string& folder, const std::string& name) {
    return Env("POP3_MAILDIR") + "/" + folder + "/" + name;
}

// A message another program delivered: in new/, without flags.
// Owned like the Maildir, which belongs to nobody when the tests run as root.
void Deliver(const std::string& folder, const std::string& name, const std::string& bytes) {
    // A failed ASSERT leaves only this function; the calling test goes on and fails later, when it
    // misses the message.
    struct stat owner {};
    ASSERT_EQ(stat(Env("POP3_MAILDIR").c_str(), &owner), 0);
    std::string base = Env("POP3_MAILDIR") + "/" + folder;
    fs::create_directories(base);
    ASSERT_EQ(chown(base.c_str(), owner.st_uid, owner.st_gid), 0);
    // The server needs all three directories under its own user, because it moves messages from
    // new/ to cur/.
    for (const char* sub : {"/cur", "/new", "/tmp"}) {
        fs::create_directories(base + sub);
        ASSERT_EQ(chown((base + sub).c_str(), owner.st_uid, owner.st_gid), 0);
    }
    std::string path = MaildirFile(folder, "new/" + name);
    // The unnamed stream is closed at the end of this statement, so the whole message is written
    // before the owner changes.
    std::ofstream(path, std::ios::binary) << bytes;
    ASSERT_EQ(chown(path.c_str(), owner.st_uid, owner.st_gid), 0);
}

void ListsByteExact(TlsMode security) {
    // Without the environment the port is 0; stopping here gives the hint instead of a puzzling
    // connection failure.
    ASSERT_GT(PortFor(security), 0) << "run through run_with_dovecot.py";
    TrustTestCertificate trust;
    ImapSession s(Options(security));
    ASSERT_EQ(Open(s, security), 1) << s.LastErrorText() << " " << s.LastResponse();
    EXPECT_TRUE(s.IsTls());
    EXPECT_TRUE(s.HasCapability("UIDPLUS"));
    int count = 0;
    uint64_t total = 0;
    ASSERT_EQ(s.Stat(count, total), 1) << s.LastResponse();
    // Fatal, because the loop below pairs message i with file i and would compare the wrong things
    // if the counts differed.
    ASSERT_EQ(count, ExpectedCount());
    uint64_t sum = 0;
    for (int i = 1; i <= count; ++i) {
        std::string expected = Expected(i);
        sum += expected.size();
        uint32_t size = 0;
        ASSERT_EQ(s.Size(i, size), 1);
        EXPECT_EQ(size, expected.size()) << i;
        std::string headers;
        ASSERT_EQ(s.Top(i, headers), 1);
        // The header block includes its blank line, hence the 4 added: in "A: b\r\n\r\nx" the
        // match is at 4 and the first 8 bytes are expected. A message without a blank line is all
        // header.
        size_t end = expected.find("\r\n\r\n");
        EXPECT_EQ(headers, expected.substr(0, end == std::string::npos ? end : end + 4)) << i;
        std::string body;
        ASSERT_EQ(s.Retr(i, body), 1) << s.LastResponse();
        // NUL bytes too: the server's 0x80 stand-ins are not taken for them.
        EXPECT_EQ(body, expected) << i;
        EXPECT_NE(s.UidOf(i), "");
        // The identity joins UIDVALIDITY and the server's UID with a dot, so validity 1700 and UID
        // 5 give "1700.5".
        EXPECT_EQ(s.UidOf(i),
                  std::to_string(s.UidValidity()) + "." + std::to_string(s.ServerUid(i)));
    }
    EXPECT_EQ(total, sum);
    std::string none;
    EXPECT_EQ(s.Retr(count + 1, none), kNoSuchMessage);
    EXPECT_EQ(s.Quit(), 1);
}

TEST(ImapDovecotList, HeadersSizesAndBodiesByteExactOverTls) {
    ListsByteExact(TlsMode::Implicit);
}

TEST(ImapDovecotList, HeadersSizesAndBodiesByteExactAfterStartTls) {
    ListsByteExact(TlsMode::Upgrade);
}

TEST(ImapDovecotLogin, NeverLogsInUnencryptedOrWithAWrongPassword) {
    // With the certificate trusted, the refusals below come from the missing encryption, the
    // password and the folder, not from the certificate check.
    TrustTestCertificate trust;
    ImapSession plain(Options(TlsMode::None));
    EXPECT_EQ(Open(plain, TlsMode::None), 0);
    EXPECT_EQ(plain.LastError(), kImapNotOverTls);
    EXPECT_FALSE(plain.Connected());

    ImapSession wrong(Options(TlsMode::Implicit));
    EXPECT_EQ(wrong.Connect("127.0.0.1", Env("POP3_USER"), "not the password",
                            PortFor(TlsMode::Implicit)),
              0);
    EXPECT_EQ(wrong.LastError(), kImapLoginRejected);

    ImapSession folder(Options(TlsMode::Implicit, "No Such Folder"));
    EXPECT_EQ(Open(folder, TlsMode::Implicit), 0);
    EXPECT_EQ(folder.LastError(), kImapSelectFailed);
}

// No TrustTestCertificate in this test: the pin must be enough by itself, and the last session
// must find no trust at all.
TEST(ImapDovecotCertificate, PinnedCertificateAloneIsTrusted) {
    ImapOptions pinned = Options(TlsMode::Implicit);
    pinned.pinnedSha256 = Env("POP3_CERT_SHA256");
    ImapSession ok(pinned);
    EXPECT_EQ(Open(ok, TlsMode::Implicit), 1) << ok.LastResponse();

    ImapOptions other = Options(TlsMode::Implicit);
    // As long as a real SHA-256 in hex, so the refusal is due to the mismatch and not to the form.
    other.pinnedSha256 = std::string(64, 'a');
    ImapSession refused(other);
    EXPECT_EQ(Open(refused, TlsMode::Implicit), 0);
    EXPECT_EQ(refused.LastError(), kNetCertificateRejected);

    // Without the test's certificate in the trust store and no pin.
    ImapSession untrusted(Options(TlsMode::Implicit));
    EXPECT_EQ(Open(untrusted, TlsMode::Implicit), 0);
    EXPECT_EQ(untrusted.LastError(), kNetCertificateRejected);
}

TEST(ImapDovecotFlags, ReadingLeavesSeenAloneAndMarkingSetsIt) {
    TrustTestCertificate trust;
    Deliver("", "1800000000.unseen.mornbell", "Subject: unseen\r\n\r\nnot read yet\r\n");
    // A new message gets the highest UID and therefore the last number, so the count is also the
    // number of the message just delivered.
    auto last = [](ImapSession& s) {
        int count = 0;
        uint64_t total = 0;
        EXPECT_EQ(s.Stat(count, total), 1);
        return count;
    };
    {
        ImapSession s(Options(TlsMode::Implicit));
        ASSERT_EQ(Open(s, TlsMode::Implicit), 1);
        int n = last(s);
        EXPECT_FALSE(s.Seen(n));
        std::string body;
        // The full read happens in a session of its own; the first round below then still expects
        // the message unseen.
        ASSERT_EQ(s.Retr(n, body), 1);
        EXPECT_EQ(body, "Subject: unseen\r\n\r\nnot read yet\r\n");
    }
    // Each round finds what the previous one left; the read alone changed
    // nothing.
    const struct {
        bool before;
        bool mark;
    } rounds[] = {{false, true}, {true, false}, {false, false}};
    // Round one finds it unseen and marks it, round two finds it seen and clears it, round three
    // finds it unseen again. A new connection each time makes the flag come from the server and
    // not from what a session remembers.
    for (const auto& round : rounds) {
        ImapSession s(Options(TlsMode::Implicit));
        ASSERT_EQ(Open(s, TlsMode::Implicit), 1);
        int n = last(s);
        EXPECT_EQ(s.Seen(n), round.before);
        ASSERT_EQ(s.SetSeen(n, round.mark), 1);
    }
}

TEST(ImapDovecotFolders, ANewUidValidityNamesEveryMessageAnew) {
    TrustTestCertificate trust;
    Deliver(".Box", "1800000001.a.mornbell", "Subject: in box\r\n\r\nx\r\n");
    std::string first;
    uint32_t firstValidity = 0;
    {
        ImapSession s(Options(TlsMode::Implicit, "Box"));
        ASSERT_EQ(Open(s, TlsMode::Implicit), 1) << s.LastResponse();
        ASSERT_EQ(s.Uidl(), 1);
        first = s.UidOf(1);
        firstValidity = s.UidValidity();
        ASSERT_NE(first, "");
    }
    // The folder is recreated with the same message, as a server does after
    // it lost its index.
    fs::rename(Env("POP3_MAILDIR") + "/.Box", Env("POP3_MAILDIR") + "/.Box-old");
    // File name and content are the same as before, so only the new UIDVALIDITY can show that
    // older identities no longer apply.
    Deliver(".Box", "1800000001.a.mornbell", "Subject: in box\r\n\r\nx\r\n");
    ImapSession s(Options(TlsMode::Implicit, "Box"));
    ASSERT_EQ(Open(s, TlsMode::Implicit), 1) << s.LastResponse();
    ASSERT_EQ(s.Uidl(), 1);
    EXPECT_NE(s.UidValidity(), firstValidity);
    EXPECT_NE(s.UidOf(1), first);
}

// The mail page's read and unread marks of an IMAP message reach the
// server's \Seen, through the account list and the message list.
TEST(ImapDovecotFlags, TheListsReadMarkIsKeptOnTheServer) {
    TrustTestCertificate trust;
    test::TempSettingsStore store;
    test::TempFolder data;
    // A fixed key for this test. The provider is process-wide, like the message lists, so both are
    // reset at the end.
    SetSecretKeyProvider([](SecretKey& k) {
        k.fill(7);
        return true;
    });
    ProcessMessageLists().Clear();
    ProcessMessageLists().SetDataFolder(data.Path() + "/");
    ProcessMailAccounts().Load();
    Deliver("", "1800000003.mark.mornbell", "Subject: to mark\r\n\r\nx\r\n");
    AccountForm f = NewAccountForm(0);
    f.email = "alice@example.org";
    f.shortName = "alice";
    f.password = Env("POP3_PASSWORD");
    f.pop3Server = "127.0.0.1";
    f.port = PortFor(TlsMode::Implicit);
    f.useCustomLogin = true;
    f.customLogin = Env("POP3_USER");
    f.protocol = MailProtocol::Imap;
    ASSERT_GE(ProcessMailAccounts().Add(f), 0);
    ProcessMailAccounts().Load();
    MailAccount account;
    ASSERT_TRUE(ProcessMailAccounts().Get(0, account));
    const std::string mailbox = MailboxIdentity(account);
    EXPECT_TRUE(KeepsSeenFlags(mailbox));

    // Asks over a fresh connection and finds the message by identity, not by number. Returns 1 for
    // seen, 0 for unseen and -1 if the message is gone, so a missing message cannot pass for an
    // unread one.
    auto seenOnServer = [](const std::string& uid) {
        ImapSession s(Options(TlsMode::Implicit));
        EXPECT_EQ(Open(s, TlsMode::Implicit), 1);
        int count = 0;
        uint64_t total = 0;
        EXPECT_EQ(s.Stat(count, total), 1);
        for (int n = 1; n <= count; ++n) {
            if (s.UidOf(n) == uid) {
                return s.Seen(n) ? 1 : 0;
            }
        }
        return -1;
    };
    MessageRecord r;
    {
        ImapSession s(Options(TlsMode::Implicit));
        ASSERT_EQ(Open(s, TlsMode::Implicit), 1);
        int count = 0;
        uint64_t total = 0;
        ASSERT_EQ(s.Stat(count, total), 1);
        // The message delivered above is the last one, so its number equals the count.
        r.m_strUid = s.UidOf(count);
    }
    // The serial is drawn before the record is appended, because the reference handed to
    // MarkSeenOnServer finds the record by mailbox and serial.
    r.m_nSerial = ProcessMessageLists().NextSerial();
    r.m_strLogKey = "key of the marked message";
    ProcessMessageLists().Append(mailbox, r);
    const MessageRef ref{mailbox, r.m_nSerial};
    ASSERT_EQ(seenOnServer(r.m_strUid), 0);
    // The message starts unseen, so marking first and clearing second makes both steps a real
    // change on the server.
    for (bool seen : {true, false}) {
        MailboxOutcome out = MarkSeenOnServer({ref}, seen, 10000);
        EXPECT_EQ(out.result, MailboxResult::Ok) << out.lastResponse;
        EXPECT_EQ(out.done, 1);
        EXPECT_EQ(seenOnServer(r.m_strUid), seen ? 1 : 0);
    }
    ProcessMessageLists().Clear();
    SetSecretKeyProvider(nullptr);
}

// Last: it changes the mailbox.
TEST(ImapDovecotDelete, RemovesOnlyTheChosenMessageNotAnotherClientsDeleted) {
    TrustTestCertificate trust;
    // Another client flagged the second message \Deleted without expunging.
    std::string cur = Env("POP3_MAILDIR") + "/cur";
    std::vector<std::string> names;
    for (auto& e : fs::directory_iterator(cur)) {
        names.push_back(e.path().filename().string());
    }
    // Directory order is unspecified. Sorted, the first name is taken for message 1 and the second
    // for the one to flag; the header checks below confirm both.
    std::sort(names.begin(), names.end());
    ASSERT_GE(names.size(), 3u);
    // In a Maildir the letters at the end of the name are the flags and T means \Deleted:
    // "...:2,S" becomes "...:2,ST". T sorts after the other standard letters, so appending keeps
    // the required order.
    std::string flagged = names[1] + "T";
    fs::rename(cur + "/" + names[1], cur + "/" + flagged);
    int before = 0;
    {
        ImapSession s(Options(TlsMode::Implicit));
        ASSERT_EQ(Open(s, TlsMode::Implicit), 1);
        uint64_t total = 0;
        ASSERT_EQ(s.Stat(before, total), 1);
        std::string headers;
        ASSERT_EQ(s.Top(1, headers), 1);
        EXPECT_NE(headers.find("Hello there"), std::string::npos);
        // The flagged message is not listed.
        for (int i = 1; i <= before; ++i) {
            ASSERT_EQ(s.Top(i, headers), 1);
            EXPECT_EQ(headers.find("Subject: Dots"), std::string::npos) << i;
        }
        // The number is refused at once within the session; the file itself is looked for only
        // after Quit.
        ASSERT_EQ(s.Dele(1), 1) << s.LastResponse();
        std::string gone;
        EXPECT_EQ(s.Retr(1, gone), kNoSuchMessage);
        EXPECT_EQ(s.Quit(), 1) << s.LastResponse();
    }
    EXPECT_FALSE(fs::exists(cur + "/" + names[0]));
    bool survived = false;
    for (auto& e : fs::directory_iterator(cur)) {
        // Compares only the first 20 characters, because the server may rename the file when its
        // flags change while the front part of the name stays.
        survived = survived || e.path().filename().string().starts_with(names[1].substr(0, 20));
    }
    EXPECT_TRUE(survived);
    ImapSession s(Options(TlsMode::Implicit));
    ASSERT_EQ(Open(s, TlsMode::Implicit), 1);
    int after = 0;
    uint64_t total = 0;
    ASSERT_EQ(s.Stat(after, total), 1);
    // Neither count includes the flagged message, so exactly one fewer means that only the chosen
    // message went.
    EXPECT_EQ(after, before - 1);
}

} // namespace
