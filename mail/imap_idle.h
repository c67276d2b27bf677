#pragma once

#include "mail/mail_account.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace mornbell::mail {

// How long one IDLE may last before it is ended and begun again (servers
// drop a connection silent for 30 minutes).
inline constexpr int kIdleRenewMs = 25 * 60 * 1000;
// How often a server without IDLE is asked with NOOP.
inline constexpr int kIdleNoopMs = 30 * 1000;
// The waits before reconnecting after failures, doubled from the first to
// the last.
inline constexpr int kIdleFirstRetryMs = 5 * 1000;
inline constexpr int kIdleLastRetryMs = 5 * 60 * 1000;
// A connection that served this long is reconnected at once when it drops.
inline constexpr int kIdleServedMs = 60 * 1000;

// What the watcher needs of the program; every hook is called on the
// watcher's own threads and must not block.
struct ImapIdleHooks {
    // The accounts as they are now (the process-wide list by default).
    std::function<std::vector<MailAccount>()> accounts;
    // Background work is paused.
    std::function<bool()> paused;
    // Another part talks to the mailbox (a check, the mail page's read or
    // delete): IDLE ends and waits, so it never keeps them waiting.
    std::function<bool(const std::string& mailbox)> busy;
    // The server reported messages added or removed: start the check.
    std::function<void(const std::string& mailbox)> changed;
    // A connection failed (after each failed attempt, with the English
    // reason); the hook decides whether anybody is told.
    std::function<void(const MailAccount& account, const std::string& reason)> failed;
    // The network time-out of a connection.
    std::function<int()> timeoutMs;
    // How often a server without IDLE is asked.
    int noopMs = kIdleNoopMs;
};

// Keeps one connection per enabled IMAP account waiting in IDLE (NOOP
// polling where the server has no IDLE) and tells `changed` the moment the
// folder's messages change, so that the account's check runs at once.
// Connections are opened, replaced and closed as the accounts change; they
// never take a mailbox's busy flag. Run() is the thread body; it ends soon
// after Stop() or g_stopThreads, as do the connection threads it started.
class ImapIdleWatcher {
public:
    explicit ImapIdleWatcher(ImapIdleHooks hooks);
    ~ImapIdleWatcher();
    ImapIdleWatcher(const ImapIdleWatcher&) = delete;
    ImapIdleWatcher& operator=(const ImapIdleWatcher&) = delete;

    void Run();
    void Stop();
    // Looks at the accounts again now (after a change of the list).
    void Wake();
    // Connections waiting in IDLE or polling right now (for tests).
    int Listening() const { return listening_; }

private:
    struct Connection;
    void Reconcile();
    void Serve(Connection& c);
    // Waits up to ms, or until the connection is told to stop; false then.
    bool Pause(Connection& c, int ms);
    bool Held(const Connection& c) const;
    bool Stopping(const Connection& c) const;

    ImapIdleHooks hooks_;
    std::atomic<bool> stop_{false};
    std::atomic<int> listening_{0};
    std::mutex wakeMutex_; // guards woken_
    std::condition_variable wake_;
    bool woken_ = false;
    // Used by Run's thread only: by mailbox, with the account they serve.
    std::map<std::string, std::unique_ptr<Connection>> connections_;
};

} // namespace mornbell::mail
