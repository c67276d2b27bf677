/*
 * Holds one IMAP connection per watched mailbox, each on a thread of its own, and reports when the
 * server announces a change. Run compares the account list with the open connections about once a
 * second through Reconcile, which stops, joins and starts threads. Each thread runs Serve:
 * connect, wait in IDLE or poll with NOOP, report, and reconnect after a growing wait. Stopping
 * passes through three flags: the connection's own, the watcher's and the global one, all read by
 * Stopping().
 */
#include "mail/imap_idle.h"

#include "common/app_state.h"
#include "mail/imap_session.h"
#include "mail/message_lists.h"

#include <algorithm>
#include <chrono>

namespace mornbell::mail {

namespace {

long long NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// What a connection depends on: a change of any of it opens a new one.
std::string ConnectionKey(const MailAccount& a) {
    // The password and the certificate settings are part of the key, so a change of either
    // replaces a connection that is still up.
    return MailboxIdentity(a) + "\n" + a.m_strPassword + "\n" +
           std::to_string(static_cast<int>(a.m_nSecurity)) + (a.m_bVerifyCertificate ? "v" : "-") +
           a.m_strPinnedSha256;
}

} // namespace

// The thread and its session hold references into this object. It therefore lives behind a
// unique_ptr, where its address stays the same, and its thread must be joined before it is
// destroyed.
struct ImapIdleWatcher::Connection {
    MailAccount account;
    std::string mailbox;
    std::string key;
    std::atomic<int> stop{0};
    std::mutex mutex; // guards nothing but the wait below
    std::condition_variable wake;
    std::thread thread;

    void Stop() {
        {
            // Set under the lock, so that it cannot fall between Pause's test and its wait, where
            // the notification would be missed.
            std::lock_guard lock(mutex);
            stop = 1;
        }
        wake.notify_all();
    }
};

// Fills each empty hook with a default, so the other methods call them without a test. Apart from
// `accounts`, the hooks are called from the connection threads, several of which may call at once.
ImapIdleWatcher::ImapIdleWatcher(ImapIdleHooks hooks) : hooks_(std::move(hooks)) {
    if (!hooks_.accounts) {
        hooks_.accounts = [] { return ProcessMailAccounts().Snapshot(); };
    }
    if (!hooks_.paused) {
        hooks_.paused = [] { return g_pauseBackground != 0; };
    }
    if (!hooks_.busy) {
        hooks_.busy = [](const std::string& mailbox) {
            return ProcessMailAccounts().IsMailboxBusy(mailbox);
        };
    }
    if (!hooks_.changed) {
        hooks_.changed = [](const std::string&) {};
    }
    if (!hooks_.failed) {
        hooks_.failed = [](const MailAccount&, const std::string&) {};
    }
    if (!hooks_.timeoutMs) {
        hooks_.timeoutMs = [] { return 10000; };
    }
}

// Run must have returned before this, as it uses the same members without a lock. It empties the
// map on its way out, so normally no connection is left here.
ImapIdleWatcher::~ImapIdleWatcher() {
    Stop();
    for (auto& [mailbox, c] : connections_) {
        c->Stop();
        if (c->thread.joinable()) {
            c->thread.join();
        }
    }
}

// stop_ is not set back, so a watcher that was stopped cannot be run again.
void ImapIdleWatcher::Stop() {
    {
        std::lock_guard lock(wakeMutex_);
        stop_ = true;
        woken_ = true;
    }
    wake_.notify_all();
}

// The flag outlasts the notification: a call made while Reconcile is running still causes another
// pass at once.
void ImapIdleWatcher::Wake() {
    {
        std::lock_guard lock(wakeMutex_);
        woken_ = true;
    }
    wake_.notify_all();
}

void ImapIdleWatcher::Run() {
    while (!stop_ && g_stopThreads == 0) {
        Reconcile();
        std::unique_lock lock(wakeMutex_);
        // The account list has no change signal of its own here: a second's
        // delay for a new or changed account is no loss.
        wake_.wait_for(lock, std::chrono::seconds(1), [this] { return woken_; });
        woken_ = false;
    }
    // All are told to stop before the first is joined, so they wind down side by side and the wait
    // is that of the slowest, not the sum.
    for (auto& [mailbox, c] : connections_) {
        c->Stop();
    }
    for (auto& [mailbox, c] : connections_) {
        if (c->thread.joinable()) {
            c->thread.join();
        }
    }
    connections_.clear();
}

// Old connections are closed before new ones are opened. An account whose key changed is erased in
// the first loop and opened again by the second, in the same pass.
void ImapIdleWatcher::Reconcile() {
    std::map<std::string, MailAccount> wanted;
    for (const MailAccount& a : hooks_.accounts()) {
        if (a.m_bEnabled && a.m_nProtocol == MailProtocol::Imap) {
            // emplace keeps the first entry, so two accounts for one mailbox share a single
            // connection.
            wanted.emplace(MailboxIdentity(a), a);
        }
    }
    for (auto it = connections_.begin(); it != connections_.end();) {
        auto w = wanted.find(it->first);
        if (w != wanted.end() && ConnectionKey(w->second) == it->second->key) {
            ++it;
            continue;
        }
        it->second->Stop();
        if (it->second->thread.joinable()) {
            // Blocks Run's thread until Serve has returned; only then may the erase below free
            // what Serve uses.
            it->second->thread.join();
        }
        it = connections_.erase(it);
    }
    for (auto& [mailbox, account] : wanted) {
        if (connections_.count(mailbox) != 0) {
            continue;
        }
        auto c = std::make_unique<Connection>();
        c->account = account;
        c->mailbox = mailbox;
        c->key = ConnectionKey(account);
        Connection& ref = *c;
        // `ref` stays valid when `c` is moved into the map, because only the pointer moves.
        c->thread = std::thread([this, &ref] { Serve(ref); });
        connections_.emplace(mailbox, std::move(c));
    }
}

bool ImapIdleWatcher::Stopping(const Connection& c) const {
    return c.stop != 0 || stop_ || g_stopThreads != 0;
}

bool ImapIdleWatcher::Held(const Connection& c) const {
    return hooks_.paused() || hooks_.busy(c.mailbox);
}

bool ImapIdleWatcher::Pause(Connection& c, int ms) {
    std::unique_lock lock(c.mutex);
    // Woken by Stop(); g_stopThreads is looked at each half second.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!Stopping(c) && std::chrono::steady_clock::now() < until) {
        // Stop() on the watcher notifies another condition variable, so stop_ too is noticed here
        // only at the next half second, unless the connection itself is stopped.
        c.wake.wait_until(lock, std::min(until, std::chrono::steady_clock::now() +
                                                    std::chrono::milliseconds(500)));
    }
    return !Stopping(c);
}

// The outer loop is one connection per turn, the inner loop one IDLE or NOOP per turn. The session
// is local to the turn, so each reconnect starts with a new one.
void ImapIdleWatcher::Serve(Connection& c) {
    int retryMs = kIdleFirstRetryMs;
    while (!Stopping(c)) {
        if (Held(c)) {
            Pause(c, 250);
            continue;
        }
        ImapOptions options;
        options.security = c.account.m_nSecurity;
        options.verifyCertificate = c.account.m_bVerifyCertificate;
        options.pinnedSha256 = c.account.m_strPinnedSha256;
        options.timeoutMs = hooks_.timeoutMs();
        // Points at the connection's own flag, which lets Stop() reach a session in the middle of
        // a network call.
        options.abortFlag = &c.stop;
        options.folder = c.account.m_strImapFolder;
        ImapSession session(options);
        const long long opened = NowMs();
        if (session.Connect(c.account.m_strPop3Server, c.account.m_strLogin,
                            c.account.m_strPassword, c.account.m_nPort) != 1) {
            // A connection broken off by the stop is no failure and is not reported.
            if (Stopping(c)) {
                break;
            }
            hooks_.failed(c.account, session.LastErrorText());
            Pause(c, retryMs);
            // The waits run 5, 10, 20, 40, 80, 160 and then 300 seconds, where the cap holds them.
            retryMs = std::min(retryMs * 2, kIdleLastRetryMs);
            continue;
        }
        bool idle = session.HasCapability("IDLE");
        ++listening_;
        while (session.Connected() && !Stopping(c)) {
            if (Held(c)) {
                // Stays logged in but out of IDLE while the mailbox is
                // another's; the next IDLE brings what happened meanwhile.
                Pause(c, 250);
                continue;
            }
            bool changed = false;
            int ok = 0;
            if (idle) {
                // The callback turns false on a stop or when the mailbox becomes held.
                ok = session.Idle(
                    kIdleRenewMs, [&] { return !Stopping(c) && !Held(c); }, changed);
                if (ok != 1 && session.Connected()) {
                    // Offered but refused: asked with NOOP from now on.
                    idle = false;
                    continue;
                }
            } else {
                // Waits in short steps, so a stop or a held mailbox cuts the interval short.
                const long long until = NowMs() + hooks_.noopMs;
                while (NowMs() < until && !Stopping(c) && !Held(c)) {
                    Pause(c, 250);
                }
                if (Stopping(c)) {
                    break;
                }
                ok = session.Noop(changed);
            }
            if (changed && !Stopping(c)) {
                hooks_.changed(c.mailbox);
            }
            if (ok != 1) {
                break;
            }
        }
        --listening_;
        if (Stopping(c)) {
            break;
        }
        if (session.Connected()) {
            session.Quit();
        }
        // A drop after a minute or more resets the wait and is not reported. An earlier one counts
        // as a failure even though the login worked; otherwise a server that hangs up at once
        // would be called without pause.
        if (NowMs() - opened >= kIdleServedMs) {
            retryMs = kIdleFirstRetryMs;
            continue;
        }
        hooks_.failed(c.account, session.LastErrorText());
        Pause(c, retryMs);
        retryMs = std::min(retryMs * 2, kIdleLastRetryMs);
    }
}

} // namespace mornbell::mail
