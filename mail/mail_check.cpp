/*
 * Checks the mailboxes of the mail accounts, keeps the message lists up to date and announces what
 * is new. Run sleeps on one wake condition and starts due or requested accounts on worker threads,
 * where CheckAccount claims the mailbox, connects, counts, reads and disconnects before Announce
 * turns to the user. Requests reach Run through atomics followed by a wake call. The status text
 * and the progress are shared by checks that run at the same time. g_stopThreads ends loops and
 * checks early, and a check cut short is not marked complete.
 */
#include "mail/mail_check.h"

#include "common/app_state.h"
#include "common/language_table.h"
#include "common/own_lines.h"
#include "common/settings_key.h"
#include "common/shown_text.h"
#include "common/time_of_day.h"
#include "common/utf8_text.h"
#include "mail/check_threads.h"
#include "mail/filter_actions.h"
#include "mail/mail_check_prompts.h"
#include "mail/mail_settings.h"
#include "mail/mailbox_session.h"
#include "mail/message_lists.h"
#include "mail/message_log.h"
#include "mail/mime_header.h"
#include "mail/transport.h"

#include <chrono>
#include <ctime>
#include <iterator>
#include <unordered_map>

namespace mornbell::mail {

// Holds the account number plus one, so that 0 can mean "no request". There is a single slot: a
// second request made before Run takes the first replaces it.
std::atomic<int> g_mailCheckRequest{0};

namespace {

// Guards soon_ and the wait in WaitMs. The atomics are tested under it but set without it, so
// whoever sets one must go through WakeMailCheck afterwards.
std::mutex g_wakeMutex;
std::condition_variable g_wake;
std::atomic<int> g_checkAll{0};

std::mutex g_statusMutex;
std::string g_status;
// One value for the whole process: with several checks running, it holds what the last of them
// reported.
std::atomic<int> g_progress{0};

// A steady clock, so setting the system time neither delays the checks nor makes them due early.
long long NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Fills the first %s or %d of a language line.
std::string Fill(const std::string& line, const std::string& value) {
    std::string out = line;
    // "%s" is looked for in the whole line first, even when a "%d" stands before it. A line with
    // neither comes back unchanged.
    size_t at = out.find("%s");
    if (at == std::string::npos) {
        at = out.find("%d");
    }
    if (at != std::string::npos) {
        out.replace(at, 2, value);
    }
    return out;
}

std::string L(int line) {
    return UnescapedLine(line);
}

void SetProgress(int percent) {
    g_progress = percent;
    ProcessMessageLists().Notify(kMailEventProgress, percent);
}

// The clock form of the status lines while this thread checks an account,
// read once at the check's start: a check writes a line per message.
thread_local const ClockForm* t_checkClockForm = nullptr;

// Points the thread's clock form at its own member for one scope and puts the former pointer back
// at the end, so scopes may nest. Because the pointer leads into this object, it must stay where
// it is and is not copyable.
class CheckClockForm {
public:
    CheckClockForm() : form_(ReadClockForm()), previous_(t_checkClockForm) {
        t_checkClockForm = &form_;
    }
    ~CheckClockForm() { t_checkClockForm = previous_; }
    CheckClockForm(const CheckClockForm&) = delete;
    CheckClockForm& operator=(const CheckClockForm&) = delete;

private:
    ClockForm form_;
    const ClockForm* previous_;
};

std::string StatusClock() {
    if (t_checkClockForm == nullptr) {
        return FormatTimeOfDay(0, 0, 0, true, true);
    }
    std::time_t now = std::time(nullptr);
    std::tm local{};
    // localtime_r fills the caller's buffer; localtime may share a static one, which check threads
    // writing status lines at once would overwrite.
    localtime_r(&now, &local);
    return FormatTimeOfDay(local.tm_hour, local.tm_min, local.tm_sec, true, *t_checkClockForm);
}

std::string RootText(CSettingsKey& key, const char* name) {
    std::string text;
    key.ReadString(name, text, 4096);
    return text;
}

} // namespace

// The request is stored before the wake call, so the woken thread finds it. Account 2 is stored as
// 3.
void RequestCheck(int n) {
    g_mailCheckRequest = n + 1;
    WakeMailCheck();
}

// Drops a pending request for a single account in favour of the full pass. Run answers by
// forgetting when the mailboxes were last checked, which makes each enabled account due.
void RequestCheckAll() {
    g_checkAll = 1;
    g_mailCheckRequest = 0;
    WakeMailCheck();
}

// Taking the lock closes the gap between a waiter's test of its condition and its going to sleep.
// A notify in that gap would be lost, and the request would sit until the wait ran out.
void WakeMailCheck() {
    std::lock_guard lock(g_wakeMutex);
    g_wake.notify_all();
}

// Read anew for each check, so changed settings apply from the next one. If the root key cannot be
// opened, the other fields keep the defaults of MailCheckSettings beside the responder values
// already read.
MailCheckSettings ReadMailCheckSettings() {
    MailCheckSettings s;
    CSettingsKey accounts;
    if (accounts.Open(Hive::CurrentUser, kEmailAccountsKey)) {
        s.responderEnabled = accounts.Number(kResponderEnabledValue) != 0;
        s.responderDontDecrease = accounts.Number(kResponderDontDecreaseValue) != 0;
        s.responderDownloadBodies = accounts.Number(kResponderDownloadBodiesValue) != 0;
    }
    CSettingsKey root;
    if (!root.Open(Hive::CurrentUser, kSettingsRoot)) {
        return s;
    }
    // At least 8 seconds: a stored 3 gives 8, a stored 30 stays 30.
    s.timeoutSeconds = std::max<long>(8, root.Number(kNetworkTimeoutValue));
    s.filtersEnabled = root.Number(kFiltersEnabledValue) != 0;
    s.confirmDeletions = root.Number(kConfirmDeletionsValue) != 0;
    s.keepSpamCopy = root.Number(kKeepSpamCopyValue) != 0;
    s.spamSound = static_cast<int>(root.Number(kSpamSoundValue));
    s.spamSoundPath = RootText(root, kSpamSoundPathValue);
    s.spamLog = root.Number(kSpamLogValue) != 0;
    s.spamLogPath = RootText(root, kSpamLogPathValue);
    s.soundType = static_cast<int>(root.Number(kSoundTypeValue));
    s.soundPath = RootText(root, kSoundPathValue);
    s.readerType = static_cast<int>(root.Number(kReaderTypeValue));
    s.readerPath = RootText(root, kReaderPathValue);
    s.readerParam = RootText(root, kReaderParamValue);
    s.restoreWindow = root.Number(kRestoreWindowValue) != 0;
    s.noIcon = root.Number(kNoNewMailIconValue) != 0;
    s.noBalloon = root.Number(kNoNewMailBalloonValue) != 0;
    s.showBox = root.Number(kNewMailBoxValue) != 0;
    s.autoCloseBox = root.Number(kNewMailBoxAutoCloseValue) != 0;
    s.autoCloseSeconds = static_cast<int>(root.Number(kNewMailBoxSecondsValue));
    s.hideErrors = root.Number(kHideCheckErrorsValue) != 0;
    return s;
}

// Puts the newest line first. Past 7000 bytes the old end is cut off down to about 6000, so
// trimming happens now and then and not with each line. An empty text gives a blank line without a
// clock, which Run puts between checks.
void AppendStatus(const std::string& text) {
    // The clock form is read from the settings before the status lock is taken.
    std::string line = text.empty() ? "" : StatusClock() + "  " + text;
    line += "\r\n";
    {
        std::lock_guard lock(g_statusMutex);
        g_status.insert(0, line);
        if (g_status.size() > 7000) {
            g_status = CutUtf8Bytes(g_status, 6000);
            g_status += "[...]";
        }
    }
    // Sent after the status lock is released, so a listener can call MailStatusLog straight away.
    ProcessMessageLists().Notify(kMailEventStatus, 0);
}

std::string MailStatusLog() {
    std::lock_guard lock(g_statusMutex);
    return g_status;
}

int MailProgress() {
    return g_progress;
}

// The second figure is the total less the read ones: 10 messages with 7 read show 10 and 3.
// Ignored messages get a line only when there are some.
std::string MailIconTooltip(const MailTotals& totals) {
    std::string tip = L(147) + " " + std::to_string(totals.total) + "\n" + L(146) + " " +
                      std::to_string(totals.total - totals.read);
    if (totals.ignored > 0) {
        tip += "\n" + L(148) + " " + std::to_string(totals.ignored);
    }
    return CutUtf8(tip, kMailTipLimit);
}

// The checks use the wrappers made here and not the host and bridge passed in, because several
// check threads call them at the same time.
MailChecker::MailChecker(MailCheckHost& host, UiBridge& bridge, MailActions& actions,
                         std::string dataFolder)
    : host_(std::make_unique<SerialCheckHost>(host)),
      bridge_(std::make_unique<PromptTurns>(bridge)), actions_(actions),
      dataFolder_(std::move(dataFolder)) {
    ProcessMessageLists().SetDataFolder(dataFolder_);
}

// Defined here, where the types behind host_ and bridge_ are complete, as unique_ptr needs for
// deleting them.
MailChecker::~MailChecker() = default;

// An interval of 120 means due after more than 120000 ms. When the auto-responder is on both in
// the settings and for the account, the wait is ten times as long, here 1200 seconds, unless the
// settings say not to. A mailbox with no recorded check is due at once, and an interval below 1
// counts as 1.
bool MailChecker::IsDue(const MailAccount& a, const MailCheckSettings& s) const {
    std::lock_guard lock(scheduleMutex_);
    auto it = lastCheck_.find(MailboxIdentity(a));
    if (it == lastCheck_.end()) {
        return true;
    }
    long long threshold = std::max(1, a.m_nInterval);
    if (s.responderEnabled && a.m_bAutoResponder && !s.responderDontDecrease) {
        threshold *= 10;
    }
    return NowMs() - it->second > threshold * 1000;
}

// The recorded time is erased before the wake flag is set. The other way round, Run could wake,
// find the mailbox not yet due and go back to sleep.
void MailChecker::CheckSoon(const std::string& mailbox) {
    {
        std::lock_guard lock(scheduleMutex_);
        lastCheck_.erase(mailbox);
    }
    {
        std::lock_guard lock(g_wakeMutex);
        soon_ = true;
    }
    g_wake.notify_all();
}

void MailChecker::MarkChecked(const std::string& mailbox) {
    std::lock_guard lock(scheduleMutex_);
    lastCheck_[mailbox] = NowMs();
}

// Returns false when the program is stopping. soon_ is cleared under the same lock that CheckSoon
// sets it under, so a call made while Run is busy still ends the next wait at once.
bool MailChecker::WaitMs(int ms) {
    std::unique_lock lock(g_wakeMutex);
    g_wake.wait_for(lock, std::chrono::milliseconds(ms), [this] {
        return g_stopThreads != 0 || g_mailCheckRequest != 0 || g_checkAll != 0 || soon_;
    });
    soon_ = false;
    return g_stopThreads == 0;
}

// A requested account goes first, whatever its interval, and the loop then goes round without
// sleeping, so a further request is taken at once. Otherwise the enabled accounts that are due are
// started, and the loop sleeps for up to 2 seconds. Pausing holds back the timed checks, but a
// request for a single account gets through.
void MailChecker::Run() {
    ProcessMailAccounts().ClearBusyFlags();
    CSettingsKey root;
    if (root.Open(Hive::CurrentUser, kSettingsRoot) && root.Number(kNotifyAgainValue) != 0) {
        ProcessMessageLists().ForgetSeen();
    }
    CheckWorkers workers;
    // Starts the check of account n on its own thread.
    auto start = [&](int n, const MailAccount& a) {
        const std::string mailbox = MailboxIdentity(a);
        // Tested by mailbox and not by number: two accounts may name the same mailbox, and a check
        // may outlast its interval.
        if (workers.Running(mailbox)) {
            AppendStatus(Fill(Lang(1255), a.m_strEmail));
            ProcessMessageLists().Notify(kMailEventCheck, n);
            return;
        }
        // Not due again while its thread gets going.
        MarkChecked(mailbox);
        // The worker is given the number and not `a`, which refers into a list that is gone after
        // this round of the loop.
        workers.Start(mailbox, [this, n] {
            AppendStatus("");
            CheckAccount(n);
            SetProgress(0);
        });
    };
    while (g_stopThreads == 0) {
        workers.Reap();
        while (g_pauseBackground != 0 && g_mailCheckRequest == 0 && g_stopThreads == 0) {
            WaitMs(2000);
        }
        if (g_stopThreads != 0) {
            break;
        }
        std::vector<MailAccount> accounts = ProcessMailAccounts().Snapshot();
        std::vector<std::string> mailboxes;
        for (const MailAccount& a : accounts) {
            mailboxes.push_back(MailboxIdentity(a));
        }
        ProcessMessageLists().Retain(mailboxes);
        if (g_checkAll.exchange(0) != 0) {
            std::lock_guard lock(scheduleMutex_);
            lastCheck_.clear();
        }
        int request = g_mailCheckRequest.exchange(0);
        // A number beyond the list, such as that of an account deleted since, falls through to the
        // ordinary pass.
        if (request > 0 && request <= static_cast<int>(accounts.size())) {
            const MailAccount& a = accounts[request - 1];
            // A disabled account is checked on request only while the mail page is visible. The
            // request is used up either way.
            if (a.m_bEnabled || host_->MailPageVisible()) {
                start(request - 1, a);
            }
            continue;
        }
        MailCheckSettings s = ReadMailCheckSettings();
        for (size_t i = 0; i < accounts.size(); ++i) {
            if (accounts[i].m_bEnabled && IsDue(accounts[i], s) &&
                !workers.Running(MailboxIdentity(accounts[i]))) {
                start(static_cast<int>(i), accounts[i]);
            }
        }
        WaitMs(2000);
    }
    // The workers call into this object, so they must end before Run returns.
    workers.JoinAll();
}

// One pass over the accounts that are due, returning when the last check has ended. MarkChecked is
// left to CheckAccount here, and the test for a running worker keeps two accounts on one mailbox
// from being checked side by side.
std::map<int, CheckResult> MailChecker::CheckDueAccounts() {
    std::map<int, CheckResult> results;
    MailCheckSettings s = ReadMailCheckSettings();
    std::vector<MailAccount> accounts = ProcessMailAccounts().Snapshot();
    CheckWorkers workers;
    for (size_t i = 0; i < accounts.size() && g_stopThreads == 0; ++i) {
        const std::string mailbox = MailboxIdentity(accounts[i]);
        if (accounts[i].m_bEnabled && IsDue(accounts[i], s) && !workers.Running(mailbox)) {
            int n = static_cast<int>(i);
            // Each thread fills its own entry, made before any thread starts.
            CheckResult& slot = results[n];
            workers.Start(mailbox, [this, n, &slot] { slot = CheckAccount(n); });
        }
    }
    // Map entries stay in place while others are added, so each `slot` stays valid during the
    // loop. The threads must still be joined before the results are handed back.
    workers.JoinAll();
    return results;
}

namespace {

// The failure last shown in a box for each mailbox: the same failure of one
// account is shown once, until a check of that account succeeds again.
class ShownFailures {
public:
    // True when (line, code) is new for the mailbox, which it then remembers.
    bool Note(const std::string& mailbox, int line, int code) {
        std::lock_guard lock(mutex_);
        // try_emplace stores the pair only for a mailbox not yet known; a known one keeps its old
        // pair for the comparison. One failure is remembered per mailbox, so failure A, then B,
        // then A again is shown three times.
        auto [it, added] = shown_.try_emplace(mailbox, line, code);
        if (!added && it->second == std::pair(line, code)) {
            return false;
        }
        it->second = {line, code};
        return true;
    }
    void Clear(const std::string& mailbox) {
        std::lock_guard lock(mutex_);
        shown_.erase(mailbox);
    }

private:
    std::mutex mutex_; // guards shown_
    std::map<std::string, std::pair<int, int>> shown_;
};

ShownFailures& ProcessShownFailures() {
    static ShownFailures failures;
    return failures;
}

// The report of a failed connection or read: shown unless the check is
// being stopped, the user asked for quiet background errors and the window
// is hidden, or the same failure of the account was shown already (the
// status text says it every time).
void ReportError(MailCheckHost& host, UiBridge& bridge, int errorLine, const MailAccount& a,
                 const MailboxSession& session, const MailCheckSettings& s) {
    const int code = session.LastError();
    if (code == kNetAborted || g_stopThreads != 0) {
        return;
    }
    std::string text = L(errorLine) + " " + a.m_strEmail + "\n";
    if (!session.LastResponse().empty()) {
        text += L(440) + " " + ShownText(UndeclaredToUtf8(session.LastResponse()));
    }
    std::string reason = session.LastErrorText();
    if (std::string detail = ShownText(session.LastErrorDetail()); !detail.empty()) {
        reason += " (" + detail + ")";
    }
    text += "\n\n------\n" + reason;
    text += "\n\n------\n" + Fill(L(439), std::to_string(code));
    if (code == kNetHostNotFound) {
        text += "\n\n------\n" + L(436);
    } else if (code == kNetTimedOut) {
        text += "\n\n------\n" + L(437);
    } else if (code == kNetRefused) {
        text += "\n\n------\n" + L(438);
    }
    // A certificate the user may vouch for; never when verifying is off,
    // where nothing is rejected anyway.
    const std::string fingerprint = NormalisedSha256(session.PeerCertificateSha256());
    const bool offerTrust =
        code == kNetCertificateRejected && a.m_bVerifyCertificate && !fingerprint.empty();
    if (offerTrust) {
        text += "\n\n------\n" +
                OwnText(kLineCertificateFingerprint, {FingerprintText(fingerprint)}) + "\n" +
                OwnText(kLineTrustCertificateNote);
    }
    // Comes before the tests below, so the status text gets the reason even when no box appears.
    AppendStatus(reason);
    bool windowVisible = host.MainWindowVisible();
    // Returns before Note, so a failure kept quiet while the window was hidden does not count as
    // shown. If it happens again with the window open, the box still appears.
    if (s.hideErrors && !windowVisible) {
        return;
    }
    if (!ProcessShownFailures().Note(MailboxIdentity(a), errorLine, code)) {
        return;
    }
    if (!offerTrust) {
        bridge.ask(CheckErrorPrompt(text, windowVisible));
        return;
    }
    // Only answer 2 goes on to trust the certificate. The box may have been open for a long time,
    // so the stop flag is tested again.
    if (bridge.ask(CertificateErrorPrompt(text)) != 2 || g_stopThreads != 0) {
        return;
    }
    // The account is found again by its mailbox: the list may have been
    // renumbered while the box was open.
    MailAccountList& accounts = ProcessMailAccounts();
    const std::string mailbox = MailboxIdentity(a);
    int n = -1;
    std::vector<MailAccount> now = accounts.Snapshot();
    for (size_t i = 0; i < now.size(); ++i) {
        if (MailboxIdentity(now[i]) == mailbox) {
            n = static_cast<int>(i);
            break;
        }
    }
    // The account may have been removed meanwhile, or the settings may refuse the value. The user
    // is told in both cases, since the trust just given was not stored.
    if (n < 0 || !accounts.PinCertificate(n, fingerprint)) {
        bridge.ask(LocalStoreFailedPrompt(OwnText(kLinePinNotStored, {a.m_strEmail})));
        return;
    }
    // A later rejection (another certificate) is shown again.
    ProcessShownFailures().Clear(mailbox);
}

// Holds a share of the running flag for one check and tells the page when
// the check starts and ends.
class RunningFlag {
public:
    // share_ is a member and so is built before this body runs: a listener told here already finds
    // the check running.
    explicit RunningFlag(int n) : n_(n) { ProcessMessageLists().Notify(kMailEventCheck, n_); }
    // The share goes back before the notice, so the listener finds the check ended. After an
    // announcement this is the second Release on the same share, which RunningShare has to accept.
    ~RunningFlag() {
        share_.Release();
        ProcessMessageLists().Notify(kMailEventCheck, n_);
    }
    RunningFlag(const RunningFlag&) = delete;
    RunningFlag& operator=(const RunningFlag&) = delete;
    // The announcement's boxes do not count as checking.
    void Release() { share_.Release(); }

private:
    RunningShare share_;
    int n_;
};

// The steps of one account check with its session. Each step returns false
// when the check ends there; the result then says why.
class MailboxCheck {
public:
    // Account, settings, result and data folder are kept as references and must outlive this
    // object. In CheckAccount they are members or locals declared before it.
    MailboxCheck(MailCheckHost& host, UiBridge& bridge, MailActions& actions,
                 const std::string& dataFolder, int n, const MailAccount& account,
                 const MailCheckSettings& settings, CheckResult& result)
        : host_(host), bridge_(bridge), actions_(actions), dataFolder_(dataFolder), n_(n),
          a_(account), s_(settings), mailbox_(MailboxIdentity(account)), result_(result) {}

    bool Connect();
    // Empties the list and reads the message count; a failure brings the
    // previous list back.
    bool ReadStatus();
    bool ReadMessages();
    // The records still to announce, marked as announced.
    std::vector<MessageRecord> MarkAnnounced();
    // QUIT: deletions take effect now, and no session waits on the user's
    // boxes of the announcement.
    void Disconnect();

private:
    // Brings the header blocks of the whole mailbox in one pipelined run;
    // the per-message work then takes them in order. Without pipelining
    // each header block is read when its message's turn comes.
    bool PrefetchHeaders();
    bool ReadHeaders(int i, MessageRecord& r);
    bool ReuseOrFetchBody(int i, MessageRecord& r);
    bool FetchBody(int i, MessageRecord& r);
    // Ends the check after a failed step; `n` is the message it was about
    // (0: none).
    bool Lost(const char* step, int n = 0);
    std::string Position(int i) const {
        return std::to_string(i) + "/" + std::to_string(count_) + ".   " + a_.m_strEmail;
    }

    MailCheckHost& host_;
    UiBridge& bridge_;
    MailActions& actions_;
    const std::string& dataFolder_;
    int n_;
    const MailAccount& a_;
    const MailCheckSettings& s_;
    const std::string mailbox_;
    CheckResult& result_;
    MessageLists& lists_ = ProcessMessageLists();
    std::unique_ptr<MailboxSession> session_;
    // Owns the records that byKey_ and byMessageId_ point to, so it must not change once
    // ReadMessages has filled those maps.
    std::vector<MessageRecord> previous_;
    int count_ = 0;
    bool haveUidl_ = false;
    // What the previous check knew, to keep serials and reuse bodies.
    std::unordered_map<std::string, const MessageRecord*> byKey_;
    std::unordered_map<std::string, const MessageRecord*> byMessageId_;
    std::unordered_map<std::string, int> occurrences_;
    // Header blocks by message number, ascending, and the next one to take.
    std::vector<std::pair<int, std::string>> fetched_;
    size_t nextFetched_ = 0;
};

bool MailboxCheck::Connect() {
    AppendStatus(Lang(334) + " " + a_.m_strEmail);
    MailboxSessionOptions options;
    // Seconds in the settings, milliseconds in the session: the minimum of 8 becomes 8000.
    options.timeoutMs = s_.timeoutSeconds * 1000;
    options.abortFlag = &g_stopThreads;
    options.progress = [](int percent) { SetProgress(percent); };
    SetProgress(0);
    session_ = OpenMailboxSession(a_, std::move(options));
    if (!session_->Connected()) {
        AppendStatus(Lang(339) + "   " + a_.m_strEmail);
        ReportError(host_, bridge_, 441, a_, *session_, s_);
        session_->Quit();
        result_.error = session_->LastErrorText();
        return false;
    }
    result_.connected = true;
    return true;
}

// BeginCheck hands over the previous records. ReadMessages needs them for serials and bodies, and
// a failure or stop in this step moves them back with Restore, after which previous_ is not used
// again.
bool MailboxCheck::ReadStatus() {
    previous_ = lists_.BeginCheck(mailbox_);
    lists_.Notify(kMailEventListChanged, n_);
    AppendStatus(Lang(335) + "   " + a_.m_strEmail);
    uint64_t boxSize = 0;
    if (session_->Stat(count_, boxSize) != 1) {
        ReportError(host_, bridge_, 442, a_, *session_, s_);
        AppendStatus(Lang(339));
        session_->Quit();
        AppendStatus(OwnText(kLineRestoringMailbox));
        lists_.Restore(mailbox_, std::move(previous_));
        lists_.Notify(kMailEventListChanged, n_);
        result_.error = session_->LastErrorText();
        return false;
    }
    // A stop is no failure: the previous list comes back and result_.error stays empty.
    if (g_stopThreads != 0) {
        session_->Quit();
        lists_.Restore(mailbox_, std::move(previous_));
        return false;
    }
    return true;
}

// The error text names the step and, for n above 0, the place, as in "TOP: ... (message 5/12)".
// Unlike ReadStatus, this does not bring the previous list back: messages appended before the
// failure stay in the list.
bool MailboxCheck::Lost(const char* step, int n) {
    ReportError(host_, bridge_, 442, a_, *session_, s_);
    AppendStatus(Lang(339));
    session_->Quit();
    result_.error = std::string(step) + ": " + session_->LastErrorText();
    if (n > 0) {
        result_.error += " (message " + std::to_string(n) + "/" + std::to_string(count_) + ")";
    }
    return false;
}

// Takes the messages in server order, from 1 to count_. Each gets its headers, a body if wanted,
// the filters, the auto-responder and then its place in the list. A message that a filter deleted
// goes no further, so it is neither answered nor listed.
bool MailboxCheck::ReadMessages() {
    haveUidl_ = session_->Uidl() == 1;
    // UIDL is an optional POP3 command, so a server without it is still read and the message keys
    // are made with an empty id. The check ends here only when the connection is gone as well.
    if (!haveUidl_ && !session_->Connected()) {
        return Lost("UIDL");
    }
    const std::string epoch = haveUidl_ ? session_->UidEpoch() : std::string();
    const bool rebuilt = !epoch.empty() && lists_.UidEpochChanged(mailbox_, epoch);
    for (const MessageRecord& r : previous_) {
        // For equal keys the later record wins; for equal Message-IDs the first one stays, because
        // emplace does not overwrite.
        byKey_[r.m_strLogKey] = &r;
        if (!r.m_strMessageId.empty()) {
            byMessageId_.emplace(r.m_strMessageId, &r);
        }
    }
    // Bodies are fetched when the account asks for them, except where the auto-responder is on
    // both in the settings and for the account and its own setting for bodies is off.
    const bool bodyWanted = a_.m_bDownloadBodies && !(s_.responderEnabled && a_.m_bAutoResponder &&
                                                      !s_.responderDownloadBodies);
    const bool prefetched = session_->Pipelines();
    if (prefetched && !PrefetchHeaders()) {
        return false;
    }
    FilterActions filters(*session_, bridge_, host_, actions_, a_, n_, s_, dataFolder_);
    for (int i = 1; i <= count_; ++i) {
        MessageRecord r;
        if (!ReadHeaders(i, r)) {
            return Lost("TOP", i);
        }
        if (bodyWanted) {
            if (!ReuseOrFetchBody(i, r)) {
                return Lost("RETR", i);
            }
        } else if (!prefetched) {
            SetProgress(i * 100 / count_);
        }
        if (g_stopThreads != 0) {
            session_->Quit();
            return false;
        }
        // The callback lets the filters ask for the body of a message that so far has only its
        // headers. It works on the same r, so what it fetches also reaches the list.
        FilterOutcome filtered = filters.Apply(r, i, count_, [&] { return FetchBody(i, r); });
        if (filtered.lostAt != nullptr) {
            return Lost(filtered.lostAt, i);
        }
        if (filtered.deleted) {
            ++result_.deleted;
            continue;
        }
        // Has to come before Append, which moves r into the list.
        if (!r.m_bIgnored && a_.m_bAutoResponder) {
            r.m_strMailbox = mailbox_;
            actions_.AutoRespond(r, n_);
        }
        lists_.Append(mailbox_, std::move(r), rebuilt);
        ++result_.messages;
        lists_.Notify(kMailEventListChanged, n_);
    }
    if (g_stopThreads != 0) {
        session_->Quit();
        return false;
    }
    result_.complete = true;
    // The account works again: its next failure is news.
    ProcessShownFailures().Clear(mailbox_);
    return true;
}

bool MailboxCheck::PrefetchHeaders() {
    int lastPercent = -1;
    // A failure is not reported here: the messages before it are taken as
    // usual, and the one that failed ends the check where its turn comes.
    session_->TopRange(1, count_, [&](int n, const std::string& headers) {
        AppendStatus(Lang(333) + " " + Position(n));
        fetched_.emplace_back(n, headers);
        // Widened to long long because n * 100 no longer fits a 32-bit int from n = 21474837 on.
        int percent = static_cast<int>(static_cast<long long>(n) * 100 / count_);
        // Sends a notice only when the whole percent changes: 1000 messages give 101 notices (0 to
        // 100) and not 1000.
        if (percent != lastPercent) {
            SetProgress(percent);
            lastPercent = percent;
        }
        return g_stopThreads == 0;
    });
    if (g_stopThreads != 0) {
        session_->Quit();
        return false;
    }
    return true;
}

// fetched_ and i both run upwards, so one index is enough to match them. If prefetching stopped
// before message 7, then 7 finds no block and is read with Top, provided that the session is still
// connected. False makes ReadMessages end the check at this message.
bool MailboxCheck::ReadHeaders(int i, MessageRecord& r) {
    std::string headers;
    if (nextFetched_ < fetched_.size() && fetched_[nextFetched_].first == i) {
        headers = std::move(fetched_[nextFetched_++].second);
    } else {
        AppendStatus(Lang(333) + " " + Position(i));
        // A session lost while prefetching keeps its own reason.
        if (!session_->Connected() || session_->Top(i, headers) != 1) {
            return false;
        }
    }
    uint32_t size = 0;
    if (session_->Size(i, size) != 1) {
        return false;
    }
    MessageParts parts = SplitMessage(headers, false);
    r.m_strHeaders = std::string(parts.headers);
    // The first field of each name, as GetHeader finds it, from one parse.
    const std::string_view names[] = {"Message-ID", "Subject", "From", "Date"};
    std::string* values[] = {&r.m_strMessageId, &r.m_strSubjectRaw, &r.m_strSenderRaw,
                             &r.m_strDate};
    bool found[std::size(names)] = {};
    for (const HeaderField& f : ParseHeaderFields(SplitMessage(r.m_strHeaders).headers)) {
        for (size_t k = 0; k < std::size(names); ++k) {
            // `found` is set even when the value is empty, so a repeated field further down cannot
            // replace the first one.
            if (!found[k] && EqualsNoCase(f.name, names[k])) {
                *values[k] = UnfoldValue(f.rawValue);
                found[k] = true;
            }
        }
    }
    // Raw and decoded forms are both kept. The keys below use the raw ones, so a change in the
    // decoding does not make known messages look new.
    r.m_strSubject = r.m_strSubjectRaw;
    DecodeEncodedWords(r.m_strSubject);
    r.m_strSender = r.m_strSenderRaw;
    DecodeEncodedWords(r.m_strSender);
    r.m_nSize = size;
    r.m_nServerNumber = i;
    r.m_strUid = haveUidl_ ? session_->UidOf(i) : std::string();
    std::string base = MessageBaseKey(r.m_strUid, r.m_strHeaders, r.m_strSenderRaw, r.m_strDate,
                                      r.m_strSubjectRaw);
    // Messages with the same base key are numbered in mailbox order: the first gets occurrence 1,
    // a second copy 2, so the key can tell them apart.
    r.m_strLogKey = MessageLogKey(mailbox_, r.m_strUid, r.m_strHeaders, r.m_strSenderRaw,
                                  r.m_strDate, r.m_strSubjectRaw, ++occurrences_[base]);
    // A message known from the previous check keeps its serial, so something that refers to it by
    // serial still means the same message after the list was rebuilt.
    auto known = byKey_.find(r.m_strLogKey);
    r.m_nSerial = known != byKey_.end() ? known->second->m_nSerial : lists_.NextSerial();
    return true;
}

// A body the previous check downloaded is taken again by Message-ID.
bool MailboxCheck::ReuseOrFetchBody(int i, MessageRecord& r) {
    auto reuse =
        r.m_strMessageId.empty() ? byMessageId_.end() : byMessageId_.find(r.m_strMessageId);
    // An earlier record without a body is no use here: it leads to a download, as does a message
    // with no Message-ID.
    if (reuse != byMessageId_.end() && !reuse->second->m_strBody.empty()) {
        r.m_strBody = reuse->second->m_strBody;
        r.m_strReaderBody = r.m_strBody;
        return true;
    }
    return FetchBody(i, r);
}

// RETR brings the headers once more, and they replace those from TOP. The subject, sender, date
// and keys already taken from the TOP headers are not worked out again.
bool MailboxCheck::FetchBody(int i, MessageRecord& r) {
    AppendStatus(Lang(336) + " " + Position(i));
    std::string whole;
    if (session_->Retr(i, whole) != 1) {
        return false;
    }
    MessageParts p = SplitMessage(whole, false);
    r.m_strHeaders = std::string(p.headers);
    r.m_strBody = std::string(p.body);
    r.m_strReaderBody = r.m_strBody;
    return true;
}

// CheckAccount gets here only after all steps succeeded, so a check that broke off announces
// nothing.
std::vector<MessageRecord> MailboxCheck::MarkAnnounced() {
    std::vector<MessageRecord> fresh;
    lists_.MarkNotified(mailbox_, &fresh);
    lists_.CompleteCheck(mailbox_);
    result_.fresh = static_cast<int>(fresh.size());
    return fresh;
}

void MailboxCheck::Disconnect() {
    AppendStatus(Lang(340) + "   " + a_.m_strEmail);
    SetProgress(100);
    // A POP3 server removes the messages marked for deletion when it gets QUIT. A failed QUIT is
    // therefore an error after deletions and of no consequence without them.
    if (session_->Quit() != 1 && result_.deleted > 0) {
        result_.error = "QUIT: " + session_->LastErrorText();
    }
    SetProgress(0);
}

} // namespace

// Works on its own copies of the account and the settings, so a reload during the check does not
// change them underway.
CheckResult MailChecker::CheckAccount(int n) {
    CheckResult result;
    MailAccount a;
    if (!ProcessMailAccounts().Get(n, a)) {
        result.error = "no such account";
        return result;
    }
    const std::string mailbox = MailboxIdentity(a);
    MailCheckSettings s = ReadMailCheckSettings();
    // Done before the claim, so a mailbox found busy waits a full interval and is not tried again
    // on each pass.
    MarkChecked(mailbox);

    // Held until this function returns, and so through the boxes of the announcement too. Another
    // check of the mailbox in that time ends with "busy".
    MailboxClaim claim(mailbox);
    if (!claim.Held()) {
        AppendStatus(Fill(Lang(1255), a.m_strEmail));
        ProcessMessageLists().Notify(kMailEventCheck, n);
        result.error = "busy";
        return result;
    }
    RunningFlag running(n);
    // From here on this thread's status lines use the clock form read now, including those written
    // by Announce.
    CheckClockForm clock;
    MailboxCheck check(*host_, *bridge_, actions_, dataFolder_, n, a, s, result);
    // The step that fails has already closed the session. An empty error together with an unset
    // `complete` means that the check was stopped and did not fail.
    if (!check.Connect() || !check.ReadStatus() || !check.ReadMessages()) {
        return result;
    }
    std::vector<MessageRecord> fresh = check.MarkAnnounced();
    check.Disconnect();
    if (!fresh.empty()) {
        running.Release();
        Announce(a, s, fresh);
    }
    return result;
}

// The host, the window, the sound and the reader program come first, whatever page is open.
// Balloon, icon and box follow only when the mail page is not visible and something is unread.
void MailChecker::Announce(const MailAccount& a, const MailCheckSettings& s,
                           const std::vector<MessageRecord>& fresh) {
    MessageLists& lists = ProcessMessageLists();
    lists.Notify(kMailEventAnnounced, 0);
    AppendStatus(Lang(338) + "   " + a.m_strEmail);
    host_->Announced(a, fresh);
    if (s.restoreWindow) {
        host_->RestoreMailTab();
    }
    // Kind and wave path come from the same side: an own sound without a path does not fall back
    // to the general one.
    int kind = a.m_bOwnSound ? a.m_nOwnSoundKind : s.soundType;
    const std::string& wave = a.m_bOwnSound ? a.m_strOwnSoundPath : s.soundPath;
    if (kind == kSoundBeep) {
        host_->Beep();
    } else if (kind == kSoundWave) {
        host_->PlayWave(wave);
    }
    if (s.readerType == 1) {
        UiPrompt p;
        p.caption = L(211);
        p.text = L(210);
        p.iconKind = 64;
        p.buttons = {Lang(195), Lang(196)};
        p.cancelAnswer = 2;
        // The box can stay open until the program stops, so the flag is tested again after the
        // answer.
        if (bridge_->ask(p) == 1 && g_stopThreads == 0) {
            host_->StartReader(s.readerPath, s.readerParam);
        }
    } else if (s.readerType == 2) {
        host_->StartReader(s.readerPath, s.readerParam);
    }
    // Counted after the question above, since the user may have read the mail while it was open.
    MailTotals totals = lists.Totals();
    bool pageVisible = host_->MailPageVisible();
    if (pageVisible || totals.unread == 0 || g_stopThreads != 0) {
        return;
    }
    if (!s.noBalloon) {
        std::string text = L(1391) + "\n";
        // Lists the unread messages of each account, not just the fresh ones of this check.
        for (const MailAccount& account : ProcessMailAccounts().Snapshot()) {
            lists.Visit(MailboxIdentity(account), [&](const MessageRecord& r) {
                if (r.m_bRead) {
                    return;
                }
                std::string line = r.m_strSubject + "  -  " + r.m_strSender;
                // About 450 pixels of 14-pixel text.
                if (line.size() > 64) {
                    size_t cut = 64;
                    // UTF-8 continuation bytes have the form 10xxxxxx, so the cut moves back to
                    // the start of a character. If a two-byte character begins at byte 63, the cut
                    // goes from 64 to 63 and the character is left out whole.
                    while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) {
                        --cut;
                    }
                    line = line.substr(0, cut) + "(...)";
                }
                text += "\n" + line;
            });
        }
        // The last argument grows with the text: 100 bytes give (100 + 650) * 20 = 15000.
        host_->QueueBalloon(a, Lang(23), text, static_cast<unsigned>((text.size() + 650) * 20));
    }
    if (!s.noIcon) {
        host_->ShowMailIcon(MailIconTooltip(totals));
    }
    if (s.showBox) {
        bridge_->ask(NewMailPrompt(a.m_strEmail, s.autoCloseBox, s.autoCloseSeconds));
    }
    if (g_stopThreads == 0) {
        host_->AnnounceByCharacter();
    }
}

} // namespace mornbell::mail
