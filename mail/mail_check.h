#pragma once

#include "common/ui_bridge.h"
#include "mail/mail_account.h"
#include "mail/mail_actions.h"
#include "mail/message_lists.h"
#include "mail/message_record.h"

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace mornbell::mail {

// The check request: 0 none, N + 1 check account N now.
extern std::atomic<int> g_mailCheckRequest;
void RequestCheck(int n);
// Makes every account due at once ("Check all").
void RequestCheckAll();
// Wakes the check thread early (a request, shutdown).
void WakeMailCheck();

// The settings the cycle reads before every account check.
struct MailCheckSettings {
    bool responderEnabled = false;
    bool responderDontDecrease = false;
    bool responderDownloadBodies = false;
    int timeoutSeconds = 8;
    bool filtersEnabled = false;
    bool confirmDeletions = false;
    bool keepSpamCopy = false;
    int spamSound = 0;
    std::string spamSoundPath;
    bool spamLog = false;
    std::string spamLogPath;
    int soundType = 0;
    std::string soundPath;
    int readerType = 0;
    std::string readerPath;
    std::string readerParam;
    bool restoreWindow = false;
    bool noIcon = false;
    bool noBalloon = false;
    bool showBox = false;
    bool autoCloseBox = false;
    int autoCloseSeconds = 0;
    bool hideErrors = false;
};
MailCheckSettings ReadMailCheckSettings();

// What the announcement and the error report need of the program around
// the cycle. Called on the threads that check the accounts, one call at a
// time: an implementation posts to its UI thread and never blocks on it.
class MailCheckHost {
public:
    virtual ~MailCheckHost() = default;
    virtual bool MailPageVisible() { return false; }
    virtual bool MainWindowVisible() { return false; }
    virtual void RestoreMailTab() {}
    virtual void Beep() {}
    virtual void PlayWave(const std::string& path) { (void)path; }
    virtual void StartReader(const std::string& path, const std::string& parameters) {
        (void)path;
        (void)parameters;
    }
    virtual void ShowMailIcon(const std::string& tooltip) { (void)tooltip; }
    // The new-mail balloon after a check of `account`.
    virtual void QueueBalloon(const MailAccount& account, const std::string& title,
                              const std::string& text, unsigned durationMs) {
        (void)account;
        (void)title;
        (void)text;
        (void)durationMs;
    }
    // Unread mail was announced: the assistant character's turn (it takes
    // its own settings and decides by itself).
    virtual void AnnounceByCharacter() {}
    // Messages announced by one check (for mornbellctl and tests).
    virtual void Announced(const MailAccount& account, const std::vector<MessageRecord>& fresh) {
        (void)account;
        (void)fresh;
    }
};

// The status text of the mail page, newest line first, with its own lock.
void AppendStatus(const std::string& text);
std::string MailStatusLog();
// The last progress percentage.
int MailProgress();

// The mail icon's tooltip for the totals, cut to the characters a tray tip holds.
inline constexpr size_t kMailTipLimit = 63;
std::string MailIconTooltip(const MailTotals& totals);

struct CheckResult {
    bool connected = false;
    bool complete = false; // every message was listed
    int messages = 0;
    int fresh = 0;   // announced by this check
    int deleted = 0; // by Delete filters
    std::string error;
};

class SerialCheckHost;
class PromptTurns;

// The mail check thread and the one-shot cycle of mornbellctl. Each due
// account is checked on a short-lived thread of its own, so that a slow
// server holds up no other account; the boxes of those threads are shown
// one after the other. No thread touches a widget: boxes go through the
// UiBridge, messages handed on through the actions, the rest through the
// host.
class MailChecker {
public:
    MailChecker(MailCheckHost& host, UiBridge& bridge, MailActions& actions,
                std::string dataFolder);
    ~MailChecker();

    // The thread body: runs until g_stopThreads, then waits for the checks
    // it started (they end promptly once the flag is set).
    void Run();
    // One pass over every account that is due (all of them on the first
    // pass), at the same time; returns the results by account number.
    std::map<int, CheckResult> CheckDueAccounts();
    // Checks account n now, on the calling thread.
    CheckResult CheckAccount(int n);

    // Makes the mailbox's account due now and wakes the thread: its check
    // runs as a scheduled one does (after the one under way, if any).
    void CheckSoon(const std::string& mailbox);

    // Seconds until the account is due (the schedule; for tests).
    bool IsDue(const MailAccount& account, const MailCheckSettings& s) const;

private:
    void Announce(const MailAccount& account, const MailCheckSettings& s,
                  const std::vector<MessageRecord>& fresh);
    bool WaitMs(int ms);
    void MarkChecked(const std::string& mailbox);

    std::unique_ptr<SerialCheckHost> host_;
    std::unique_ptr<PromptTurns> bridge_;
    MailActions& actions_;
    std::string dataFolder_;
    mutable std::mutex scheduleMutex_;           // guards lastCheck_
    std::map<std::string, long long> lastCheck_; // mailbox -> monotonic ms
    bool soon_ = false; // a CheckSoon since the last wait; guarded by the wake lock
};

} // namespace mornbell::mail
