// Runs under run_with_dovecot.py (ports and the Maildir in the environment).
// IDLE of one session and the watcher's connections against Dovecot, and
// the session against a scripted peer for IDLE replies no server sends.
#include "common/app_state.h"
#include "mail/imap_idle.h"
#include "mail/imap_session.h"
#include "mail/message_lists.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace mornbell;
using namespace mornbell::mail;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr ? v : "";
}

class TrustTestCertificate {
public:
    TrustTestCertificate() { setenv("SSL_CERT_FILE", Env("POP3_CERT").c_str(), 1); }
    ~TrustTestCertificate() { unsetenv("SSL_CERT_FILE"); }
};

MailAccount Account() {
    MailAccount a;
    a.m_bEnabled = true;
    a.m_nProtocol = MailProtocol::Imap;
    a.m_nSecurity = TlsMode::Implicit;
    a.m_strPop3Server = "127.0.0.1";
    a.m_nPort = std::atoi(Env("IMAPS_PORT").c_str());
    a.m_strLogin = Env("POP3_USER");
    a.m_strPassword = Env("POP3_PASSWORD");
    a.m_strEmail = "alice@example.org";
    return a;
}

// A message as a delivery agent leaves it: written in tmp/, moved to new/.
void Deliver(const std::string& name) {
    const std::string base = Env("POP3_MAILDIR");
    struct stat owner {};
    ASSERT_EQ(stat(base.c_str(), &owner), 0);
    const std::string tmp = base + "/tmp/" + name;
    std::ofstream(tmp, std::ios::binary) << "Subject: " << name << "\r\n\r\nbody\r\n";
    ASSERT_EQ(chown(tmp.c_str(), owner.st_uid, owner.st_gid), 0);
    fs::rename(tmp, base + "/new/" + name);
}

// The watcher on its own thread, with hooks a test sets.
class Watching {
public:
    explicit Watching(MailAccount account = Account(), int noopMs = kIdleNoopMs) {
        ImapIdleHooks hooks;
        hooks.noopMs = noopMs;
        hooks.accounts = [account] { return std::vector<MailAccount>{account}; };
        hooks.busy = [this](const std::string&) { return busy.load(); };
        hooks.paused = [this] { return paused.load(); };
        // Short, so that the test waits in IDLE longer than a time-out.
        hooks.timeoutMs = [] { return 1500; };
        hooks.changed = [this](const std::string& mailbox) {
            std::lock_guard lock(mutex);
            changes.push_back(mailbox);
            cv.notify_all();
        };
        watcher = std::make_unique<ImapIdleWatcher>(hooks);
        ended = std::async(std::launch::async, [this] { watcher->Run(); });
    }
    ~Watching() {
        watcher->Stop();
        ended.wait();
    }
    bool Listening(std::chrono::milliseconds within) {
        auto until = std::chrono::steady_clock::now() + within;
        while (watcher->Listening() == 0 && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(20ms);
        }
        return watcher->Listening() > 0;
    }
    size_t ChangesWithin(std::chrono::milliseconds within, size_t atLeast) {
        std::unique_lock lock(mutex);
        cv.wait_for(lock, within, [&] { return changes.size() >= atLeast; });
        return changes.size();
    }

    std::atomic<bool> busy{false};
    std::atomic<bool> paused{false};
    std::mutex mutex; // guards changes
    std::condition_variable cv;
    std::vector<std::string> changes;
    std::unique_ptr<ImapIdleWatcher> watcher;
    std::future<void> ended;
};

TEST(ImapIdleWatch, ADeliveryIsToldAtOnceAndABusyMailboxHoldsIt) {
    TrustTestCertificate trust;
    Watching w;
    ASSERT_TRUE(w.Listening(20s));
    // Nothing happened yet: nothing is told, and a quiet IDLE is no time-out.
    EXPECT_EQ(w.ChangesWithin(4s, 1), 0u);
    Deliver("1800000100.first.mornbell");
    ASSERT_EQ(w.ChangesWithin(10s, 1), 1u);
    EXPECT_EQ(w.changes[0], MailboxIdentity(Account()));

    // While another part talks to the mailbox, or background work is
    // paused, the watcher keeps out of IDLE and tells nothing; afterwards it
    // tells what came meanwhile.
    size_t told = 1;
    for (std::atomic<bool>* hold : {&w.busy, &w.paused}) {
        *hold = true;
        std::this_thread::sleep_for(500ms);
        Deliver("1800000" + std::to_string(100 + told) + ".held.mornbell");
        EXPECT_EQ(w.ChangesWithin(1500ms, told + 1), told);
        *hold = false;
        EXPECT_EQ(w.ChangesWithin(10s, told + 1), told + 1);
        ++told;
    }

    // Stop ends the connection and the thread within the shutdown wait.
    auto asked = std::chrono::steady_clock::now();
    w.watcher->Stop();
    ASSERT_EQ(w.ended.wait_for(3s), std::future_status::ready);
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 3s);
}

TEST(ImapIdleWatch, AccountsLeftOutOrDisabledGetNoConnection) {
    TrustTestCertificate trust;
    MailAccount off = Account();
    off.m_bEnabled = false;
    MailAccount pop3 = Account();
    pop3.m_nProtocol = MailProtocol::Pop3;
    ImapIdleHooks hooks;
    hooks.accounts = [&] { return std::vector<MailAccount>{off, pop3}; };
    ImapIdleWatcher watcher(hooks);
    auto ended = std::async(std::launch::async, [&] { watcher.Run(); });
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(watcher.Listening(), 0);
    watcher.Stop();
    ASSERT_EQ(ended.wait_for(3s), std::future_status::ready);
}

// After an IDLE the conversation is in step: NOOP and the listing work, and
// the listing holds the message the IDLE was told of.
TEST(ImapIdleSession, EndsWithDoneAndStaysInStep) {
    TrustTestCertificate trust;
    ImapOptions o;
    ImapSession s(o);
    MailAccount a = Account();
    ASSERT_EQ(s.Connect(a.m_strPop3Server, a.m_strLogin, a.m_strPassword, a.m_nPort), 1)
        << s.LastResponse();
    ASSERT_TRUE(s.HasCapability("IDLE"));
    const uint32_t before = s.Exists();
    bool changed = false;
    auto asked = std::chrono::steady_clock::now();
    int calls = 0;
    EXPECT_EQ(s.Idle(
                  60000, [&] { return ++calls < 3; }, changed),
              1)
        << s.LastResponse();
    EXPECT_FALSE(changed);
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 5s) << "keepWaiting ends it";
    auto delivered = std::async(std::launch::async, [] {
        std::this_thread::sleep_for(300ms);
        Deliver("1800000102.third.mornbell");
    });
    EXPECT_EQ(s.Idle(
                  30000, [] { return true; }, changed),
              1)
        << s.LastResponse();
    delivered.wait();
    EXPECT_TRUE(changed);
    EXPECT_GT(s.Exists(), before);
    bool again = false;
    EXPECT_EQ(s.Noop(again), 1);
    int count = 0;
    uint64_t size = 0;
    ASSERT_EQ(s.Stat(count, size), 1);
    EXPECT_EQ(static_cast<uint32_t>(count), s.Exists());
    EXPECT_EQ(s.Quit(), 1);
}

// A scripted peer, started as a child that prints its port.
class Peer {
public:
    explicit Peer(const std::string& mode) {
        std::string cert = Env("POP3_CERT");
        std::string key = cert.substr(0, cert.rfind("-cert.pem")) + "-key.pem";
        std::string script = Env("MORNBELL_SOURCE_DIR") + "/tests/mail/scripted_imap_peer.py";
        std::string command =
            "/usr/bin/python3 '" + script + "' " + mode + " '" + cert + "' '" + key + "'";
        int in[2];
        int out[2];
        if (pipe(in) != 0 || pipe(out) != 0) {
            return;
        }
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            close(in[1]);
            close(out[0]);
            execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        input_ = in[1];
        FILE* f = fdopen(out[0], "r");
        if (f != nullptr && std::fscanf(f, "%d", &port_) != 1) {
            port_ = 0;
        }
        if (f != nullptr) {
            std::fclose(f);
        }
    }
    ~Peer() {
        if (input_ >= 0) {
            close(input_); // the peer ends when its input does
        }
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    int Port() const { return port_; }

private:
    pid_t pid_ = -1;
    int input_ = -1;
    int port_ = 0;
};

TEST(ImapIdleSession, HostileRepliesInIdleEndInAnErrorWithinBounds) {
    TrustTestCertificate trust;
    const struct {
        const char* mode;
        int code;
    } cases[] = {
        {"idle-flood", kNetLineTooLong},
        {"idle-endless-line", kNetLineTooLong},
        {"idle-huge-literal", kNetLineTooLong},
    };
    for (const auto& c : cases) {
        Peer peer(c.mode);
        ASSERT_GT(peer.Port(), 0) << c.mode;
        ImapOptions o;
        o.timeoutMs = 2000;
        ImapSession s(o);
        ASSERT_EQ(s.Connect("127.0.0.1", "u", "pw", peer.Port()), 1) << c.mode;
        bool changed = false;
        auto asked = std::chrono::steady_clock::now();
        EXPECT_EQ(s.Idle(
                      60000, [] { return true; }, changed),
                  0)
            << c.mode;
        EXPECT_EQ(s.LastError(), c.code) << c.mode << " " << s.LastResponse();
        EXPECT_FALSE(s.Connected()) << c.mode;
        EXPECT_LT(std::chrono::steady_clock::now() - asked, 20s) << c.mode;
    }
    // A sign of life, then a quiet longer than the time-out (no failure), a
    // new message told in IDLE, and a flag change of another message before
    // the DONE is answered: taken for the folder, not as the answer.
    Peer peer("idle-exists");
    ASSERT_GT(peer.Port(), 0);
    ImapOptions quick;
    quick.timeoutMs = 1000;
    ImapSession s(quick);
    ASSERT_EQ(s.Connect("127.0.0.1", "u", "pw", peer.Port()), 1);
    bool changed = false;
    EXPECT_EQ(s.Idle(
                  60000, [] { return true; }, changed),
              1)
        << s.LastResponse();
    EXPECT_TRUE(changed);
    EXPECT_EQ(s.Exists(), 2u);
    EXPECT_TRUE(s.Connected());
}

// Where IDLE is not offered, or offered and refused, the server is asked
// with NOOP, and a new message it reports starts the check all the same.
TEST(ImapIdleWatch, WithoutIdleTheServerIsPolled) {
    TrustTestCertificate trust;
    for (const char* mode : {"no-idle", "idle-refused"}) {
        Peer peer(mode);
        ASSERT_GT(peer.Port(), 0) << mode;
        MailAccount a = Account();
        a.m_nPort = peer.Port();
        Watching w(a, 300);
        ASSERT_TRUE(w.Listening(20s)) << mode;
        EXPECT_EQ(w.ChangesWithin(10s, 1), 1u) << mode;
    }
}

} // namespace
