// Runs under run_with_dovecot.py, which starts the server and puts its
// ports and the expected messages into the environment.
#include "common/atomic_file.h"
#include "mail/pop3_session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <set>

using namespace mornbell;
using namespace mornbell::mail;

namespace {

// An unset variable becomes an empty string, since building a std::string from a null pointer is
// undefined.
std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr ? v : "";
}

// An unset port variable comes out as 0, because atoi gives 0 for an empty string; the fixture
// checks for that before it connects.
int Port(bool tls = false) {
    return std::atoi(Env(tls ? "POP3_TLS_PORT" : "POP3_PORT").c_str());
}

// The reference copy of message n, numbered from 1 as POP3 numbers messages. The tests compare
// against it byte for byte.
std::string Expected(int n) {
    std::string bytes;
    ReadWholeFile(Env("POP3_MESSAGES") + "/" + std::to_string(n) + ".eml", bytes);
    return bytes;
}

// Counts the messages on disk, independent of what the server reports. A Maildir keeps one file
// per message and the server may move files from "new" to "cur", so only the sum of both is
// stable.
size_t MaildirFiles() {
    size_t count = 0;
    for (const char* sub : {"/cur", "/new"}) {
        for (auto& e : std::filesystem::directory_iterator(Env("POP3_MAILDIR") + sub)) {
            (void)e;
            ++count;
        }
    }
    return count;
}

// Trusts the test's own certificate, as the system store would trust a
// real server's.
class TrustTestCertificate {
public:
    // Must be constructed before the session connects. The variable belongs to the whole process,
    // so the destructor removes it again; otherwise later tests that expect a refusal would find
    // the certificate trusted.
    TrustTestCertificate() { setenv("SSL_CERT_FILE", Env("POP3_CERT").c_str(), 1); }
    ~TrustTestCertificate() { unsetenv("SSL_CERT_FILE"); }
};

// Base options for the tests: no TLS and a ten-second limit. Each caller gets its own copy to
// adjust before building a session from it.
Pop3Options Plain() {
    Pop3Options o;
    o.security = TlsMode::None;
    o.timeoutMs = 10000;
    return o;
}

class DovecotSession : public ::testing::Test {
protected:
    // A failed assertion here makes GoogleTest skip the test body, so the tests can rely on a
    // session that is logged in.
    void SetUp() override {
        ASSERT_GT(Port(), 0) << "run this test through run_with_dovecot.py";
        ASSERT_EQ(session.Connect("127.0.0.1", Env("POP3_USER"), Env("POP3_PASSWORD"), Port()), 1)
            << session.LastResponse();
    }
    // GoogleTest builds a new fixture object for each test, so every test has its own login and no
    // state from the one before.
    Pop3Session session{Plain()};
};

TEST_F(DovecotSession, CountsAndSizesMatchTheMailbox) {
    int count = 0;
    uint64_t total = 0;
    ASSERT_EQ(session.Stat(count, total), 1);
    EXPECT_EQ(count, 4);
    uint64_t sum = 0;
    for (int n = 1; n <= 4; ++n) {
        uint32_t size = 0;
        ASSERT_EQ(session.Size(n, size), 1);
        EXPECT_EQ(size, Expected(n).size()) << n;
        sum += size;
    }
    // The total from STAT must agree with the sizes listed one by one, which are also the byte
    // lengths of the reference files.
    EXPECT_EQ(total, sum);
    uint32_t size = 0;
    // The mailbox holds messages 1 to 4, so 5 and 0 test the numbers just outside both ends.
    EXPECT_EQ(session.Size(5, size), kNoSuchMessage);
    EXPECT_EQ(session.Size(0, size), kNoSuchMessage);
}

TEST_F(DovecotSession, TopGivesTheHeaderBlock) {
    for (int n = 1; n <= 4; ++n) {
        std::string headers;
        ASSERT_EQ(session.Top(n, headers), 1);
        std::string want = Expected(n);
        // The 4 takes in the CRLF pair that ends the header block, so the blank line belongs to
        // the expected result.
        EXPECT_EQ(headers, want.substr(0, want.find("\r\n\r\n") + 4)) << n;
    }
    // On failure the caller's string must keep its old content.
    std::string untouched = "kept";
    EXPECT_EQ(session.Top(9, untouched), kNoSuchMessage);
    EXPECT_EQ(untouched, "kept");
}

TEST_F(DovecotSession, RetrIsByteExactWithDotsAndNuls) {
    std::vector<int> progress;
    for (int n = 1; n <= 4; ++n) {
        std::string message;
        ASSERT_EQ(session.Retr(n, message), 1) << session.LastResponse();
        // std::string compares by length, so a NUL byte inside a message does not end the
        // comparison early.
        EXPECT_EQ(message, Expected(n)) << n;
    }
    // POP3 ends a message with a line holding a single dot, and the server puts an extra dot
    // before any line that starts with one. The client has to remove exactly one: a lone dot
    // travels as two and "..two dots" as "...two dots". These checks also make sure that message 2
    // really contains such lines.
    std::string second;
    ASSERT_EQ(session.Retr(2, second), 1);
    EXPECT_NE(second.find("\r\n.\r\nafter a lone dot"), std::string::npos);
    EXPECT_NE(second.find("\r\n..two dots\r\n"), std::string::npos);
}

TEST(Dovecot, ProgressOfALargeMessageEndsAtAHundred) {
    std::vector<int> seen;
    Pop3Options o = Plain();
    // The callback writes to a local vector declared before the session, so the vector outlives
    // it.
    o.progress = [&](int p) { seen.push_back(p); };
    Pop3Session s(o);
    ASSERT_EQ(s.Connect("127.0.0.1", Env("POP3_USER"), Env("POP3_PASSWORD"), Port()), 1);
    std::string message;
    ASSERT_EQ(s.Retr(4, message), 1);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), 100);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    // Emptied so that the next check sees only what the transfer of message 1 reports.
    seen.clear();
    ASSERT_EQ(s.Retr(1, message), 1);
    EXPECT_TRUE(seen.empty()) << "small transfers report no progress";
}

TEST_F(DovecotSession, PipelinedHeadersMatchSingleTops) {
    EXPECT_TRUE(session.HasCapability("PIPELINING"));
    std::vector<std::string> got;
    ASSERT_EQ(session.TopRange(1, 4,
                               [&](int n, const std::string& h) {
                                   // Replies must arrive in message order: the first call has n =
                                   // 1 while the list is still empty.
                                   EXPECT_EQ(n, static_cast<int>(got.size()) + 1);
                                   got.push_back(h);
                                   return true;
                               }),
              1);
    ASSERT_EQ(got.size(), 4u);
    for (int n = 1; n <= 4; ++n) {
        std::string single;
        ASSERT_EQ(session.Top(n, single), 1);
        EXPECT_EQ(got[n - 1], single);
    }
    // Stopping early leaves the session in step.
    int calls = 0;
    // The callback returns true on its first call and false on its second, which ends the range
    // after two messages. Stopping this way still counts as success.
    ASSERT_EQ(session.TopRange(1, 4, [&](int, const std::string&) { return ++calls < 2; }), 1);
    EXPECT_EQ(calls, 2);
    int count = 0;
    uint64_t size = 0;
    // If replies to commands already sent were left unread, STAT would take one of them for its
    // own answer.
    EXPECT_EQ(session.Stat(count, size), 1);
}

// With pipelining the sizes come along with the unique-ids, and a TOP
// after them needs no listing of its own.
TEST_F(DovecotSession, UniqueIdsBringTheSizesAlong) {
    ASSERT_TRUE(session.Pipelines());
    ASSERT_EQ(session.Uidl(), 1);
    // No size has been asked for at this point, so the four entries can only have come with the
    // unique-ids.
    ASSERT_EQ(session.Sizes().Count(), 4u);
    for (int n = 1; n <= 4; ++n) {
        // Find gives a pointer, so it is checked before the next line dereferences it.
        ASSERT_NE(session.Sizes().Find(n), nullptr);
        EXPECT_EQ(*session.Sizes().Find(n), Expected(n).size()) << n;
        EXPECT_FALSE(session.UidOf(n).empty());
    }
    std::string headers;
    ASSERT_EQ(session.Top(4, headers), 1);
    EXPECT_EQ(headers, Expected(4).substr(0, Expected(4).find("\r\n\r\n") + 4));
}

TEST_F(DovecotSession, UniqueIdsWhereOffered) {
    ASSERT_EQ(session.Uidl(), 1);
    std::set<std::string> ids;
    for (int n = 1; n <= 4; ++n) {
        EXPECT_FALSE(session.UidOf(n).empty());
        ids.insert(session.UidOf(n));
    }
    // A set drops duplicates, so four entries mean that the four ids differ.
    EXPECT_EQ(ids.size(), 4u);
}

TEST(Dovecot, WrongPasswordIsRejectedAndTheSessionClosed) {
    Pop3Session s(Plain());
    EXPECT_EQ(s.Connect("127.0.0.1", Env("POP3_USER"), "wrong", Port()), 0);
    EXPECT_EQ(s.LastError(), kPop3PassRejected);
    // rfind with position 0 tests for a prefix. The server's refusal stays readable after the
    // session has closed.
    EXPECT_EQ(s.LastResponse().rfind("-ERR", 0), 0u) << s.LastResponse();
    EXPECT_FALSE(s.Connected());
}

TEST(Dovecot, TlsOnConnectAndStlsWithAVerifiedCertificate) {
    TrustTestCertificate trust;
    // Implicit TLS starts with the handshake on its own port, whereas the upgrade begins in plain
    // text on the normal port and switches with STLS. Both paths must give the same messages.
    for (auto [mode, port] :
         {std::pair{TlsMode::Implicit, Port(true)}, std::pair{TlsMode::Upgrade, Port(false)}}) {
        for (const char* host : {"127.0.0.1", "localhost"}) {
            Pop3Options o = Plain();
            o.security = mode;
            Pop3Session s(o);
            ASSERT_EQ(s.Connect(host, Env("POP3_USER"), Env("POP3_PASSWORD"), port), 1)
                << host << " " << s.LastResponse();
            EXPECT_TRUE(s.IsTls());
            std::string message;
            ASSERT_EQ(s.Retr(2, message), 1);
            EXPECT_EQ(message, Expected(2));
            // Pipelined under TLS as well.
            std::vector<std::string> headers;
            ASSERT_EQ(s.TopRange(1, 4,
                                 [&](int, const std::string& h) {
                                     headers.push_back(h);
                                     return true;
                                 }),
                      1);
            ASSERT_EQ(headers.size(), 4u);
            for (int n = 1; n <= 4; ++n) {
                std::string want = Expected(n);
                EXPECT_EQ(headers[n - 1], want.substr(0, want.find("\r\n\r\n") + 4)) << n;
            }
            EXPECT_EQ(s.Quit(), 1);
        }
    }
}

TEST(Dovecot, CertificateThatDoesNotVerifyIsRefused) {
    // A value inherited from the surrounding environment could make the certificate verify and
    // spoil the test.
    unsetenv("SSL_CERT_FILE");
    for (auto [mode, port] :
         {std::pair{TlsMode::Implicit, Port(true)}, std::pair{TlsMode::Upgrade, Port(false)}}) {
        Pop3Options o = Plain();
        o.security = mode;
        Pop3Session s(o);
        EXPECT_EQ(s.Connect("127.0.0.1", Env("POP3_USER"), Env("POP3_PASSWORD"), port), 0);
        EXPECT_EQ(s.LastError(), kNetCertificateRejected) << s.LastResponse();
        EXPECT_FALSE(s.Connected());
        // The user may turn verification off for this account.
        o.verifyCertificate = false;
        // The changed option needs a new session, because options are handed over at construction.
        Pop3Session lax(o);
        EXPECT_EQ(lax.Connect("127.0.0.1", Env("POP3_USER"), Env("POP3_PASSWORD"), port), 1);
    }
}

// A certificate the user trusted for the account: accepted on its
// fingerprint without the trust store, on either path to TLS; any other certificate is refused and
// its fingerprint kept for the user.
TEST(Dovecot, PinnedCertificateStandsInForTheTrustStore) {
    unsetenv("SSL_CERT_FILE");
    const std::string actual = Env("POP3_CERT_SHA256");
    // A SHA-256 value is 32 bytes, so 64 hex digits. Stopping here also protects the substr(1)
    // below, which would throw on an empty string.
    ASSERT_EQ(actual.size(), 64u);
    std::string upper = actual;
    // Hex digits may be written in either case, so the upper-case form has to match as well.
    std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
    struct Case {
        TlsMode mode;
        int port;
        std::string pin;
        bool accepted;
    };
    const Case cases[] = {
        {TlsMode::Implicit, Port(true), actual, true},
        {TlsMode::Upgrade, Port(false), actual, true},
        {TlsMode::Implicit, Port(true), upper, true},
        {TlsMode::Implicit, Port(true), std::string(64, '0'), false},
        {TlsMode::Upgrade, Port(false), std::string(64, '0'), false},
        // Not a fingerprint: nothing is pinned and the trust store refuses.
        {TlsMode::Implicit, Port(true), actual.substr(1), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pin + " on " + std::to_string(c.port));
        Pop3Options o = Plain();
        o.security = c.mode;
        o.pinnedSha256 = c.pin;
        Pop3Session s(o);
        int rc = s.Connect("127.0.0.1", Env("POP3_USER"), Env("POP3_PASSWORD"), c.port);
        // Checked before the outcome is looked at: the fingerprint must be available after a
        // refusal too, so that the user can be shown it.
        EXPECT_EQ(s.PeerCertificateSha256(), actual);
        if (c.accepted) {
            EXPECT_EQ(rc, 1) << s.LastResponse();
            EXPECT_TRUE(s.IsTls());
            uint64_t size = 0;
            int count = 0;
            EXPECT_EQ(s.Stat(count, size), 1);
            EXPECT_EQ(s.Quit(), 1);
        } else {
            EXPECT_EQ(rc, 0);
            EXPECT_EQ(s.LastError(), kNetCertificateRejected) << s.LastResponse();
            EXPECT_FALSE(s.Connected());
        }
    }
}

TEST(Dovecot, PlainConnectionToTheTlsPortTimesOutOrFails) {
    Pop3Options o = Plain();
    // The client waits for a greeting while the server waits for a TLS handshake, so neither side
    // speaks. The short limit keeps that wait to about a second and a half; the test accepts any
    // kind of failure.
    o.timeoutMs = 1500;
    Pop3Session s(o);
    EXPECT_EQ(s.Connect("127.0.0.1", Env("POP3_USER"), Env("POP3_PASSWORD"), Port(true)), 0);
    EXPECT_FALSE(s.Connected());
}

// Last: it changes the mailbox.
TEST(DovecotZ, DeleTakesEffectOnlyAtQuit) {
    // GoogleTest runs whole suites in the order they first appear, so a suite of its own puts this
    // test after the others, which need all four messages. Shuffled order would break them.
    size_t before = MaildirFiles();
    {
        Pop3Session s(Plain());
        ASSERT_EQ(s.Connect("127.0.0.1", Env("POP3_USER"), Env("POP3_PASSWORD"), Port()), 1);
        ASSERT_EQ(s.Dele(1), 1);
        std::string headers;
        // A message marked as deleted is already out of reach in this session, though its file is
        // still on disk.
        EXPECT_EQ(s.Top(1, headers), kNoSuchMessage);
        EXPECT_EQ(MaildirFiles(), before);
        // QUIT is what makes the server carry out the deletion.
        EXPECT_EQ(s.Quit(), 1);
    }
    EXPECT_EQ(MaildirFiles(), before - 1);
    Pop3Session again(Plain());
    ASSERT_EQ(again.Connect("127.0.0.1", Env("POP3_USER"), Env("POP3_PASSWORD"), Port()), 1);
    int count = 0;
    uint64_t size = 0;
    ASSERT_EQ(again.Stat(count, size), 1);
    EXPECT_EQ(count, 3);
    std::string first;
    // Numbers are given out afresh in each session, so the former message 2 is now message 1.
    ASSERT_EQ(again.Retr(1, first), 1);
    EXPECT_EQ(first, Expected(2));
}

} // namespace
