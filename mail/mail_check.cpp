#include "mail/mail_check.h"

#include "common/app_state.h"
#include "common/language_table.h"
#include "common/own_lines.h"
#include "common/settings_key.h"
#include "common/time_of_day.h"
#include "common/utf8_text.h"
#include "mail/local_folders.h"
#include "mail/mail_check_prompts.h"
#include "mail/message_lists.h"
#include "mail/message_log.h"
#include "mail/mime_header.h"
#include "mail/pop3_session.h"
#include "mail/spam_filter.h"

#include <unistd.h>

#include <chrono>
#include <ctime>
#include <unordered_map>

namespace mornbell::mail {

std::atomic<int> g_mailCheckRequest{0};

namespace {

std::mutex g_wakeMutex;
std::condition_variable g_wake;
std::atomic<int> g_checkAll{0};

std::mutex g_statusMutex;
std::string g_status;
std::atomic<int> g_progress{0};

long long NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Fills the first %s or %d of a language line.
std::string Fill(const std::string& line, const std::string& value) {
    std::string out = line;
    size_t at = out.find("%s");
    if (at == std::string::npos) {
        at = out.find("%d");
    }
    if (at != std::string::npos) {
        out.replace(at, 2, value);
    }
    return out;
}

std::string Unescape(std::string text) {
    size_t at = 0;
    while ((at = text.find("\\n", at)) != std::string::npos) {
        text.replace(at, 2, "\n");
        ++at;
    }
    return text;
}

std::string L(int line) {
    return Unescape(Lang(line));
}

std::string Count(int n, int count, const std::string& email) {
    return std::to_string(n) + "/" + std::to_string(count) + ".   " + email;
}

void SetProgress(int percent) {
    g_progress = percent;
    ProcessMessageLists().Notify(kMailEventProgress, percent);
}

std::string RootText(CSettingsKey& key, const char* name) {
    std::string text;
    key.ReadString(name, text, 4096);
    return text;
}

} // namespace

void RequestCheck(int n) {
    g_mailCheckRequest = n + 1;
    WakeMailCheck();
}

void RequestCheckAll() {
    g_checkAll = 1;
    g_mailCheckRequest = 0;
    WakeMailCheck();
}

void WakeMailCheck() {
    std::lock_guard lock(g_wakeMutex);
    g_wake.notify_all();
}

MailActionHooks& MailHooks() {
    static MailActionHooks hooks;
    return hooks;
}

MailCheckSettings ReadMailCheckSettings() {
    MailCheckSettings s;
    CSettingsKey accounts;
    if (accounts.Open(Hive::CurrentUser, kEmailAccountsKey)) {
        s.responderEnabled = accounts.Number("_AUTO_RESPONDER_ENABLED") != 0;
        s.responderDontDecrease =
            accounts.Number("AUTO_RESPONDER_DONT_DECREASE_FREQUENCY_OF_MAIL_CHECK") != 0;
        s.responderDownloadBodies =
            accounts.Number("AUTO_RESPONDER_DOWNLOAD_BODY_OF_MESSAGES") != 0;
    }
    CSettingsKey root;
    if (!root.Open(Hive::CurrentUser, kSettingsRoot)) {
        return s;
    }
    s.timeoutSeconds = std::max<long>(8, root.Number("_Setup_Email_Network_TimeOut"));
    s.filtersEnabled = root.Number("_Setup_Email_Filters_bEnable") != 0;
    s.confirmDeletions = root.Number("_Setup_Email_Filters_Confirm_Deletions") != 0;
    s.keepSpamCopy = root.Number("_Setup_Email_Filters_Keep_copy_of_spam") != 0;
    s.spamSound = static_cast<int>(root.Number("_Setup_Email_Filters_PlaySound"));
    s.spamSoundPath = RootText(root, "_Setup_Email_Filters_PlaySound_path");
    s.spamLog = root.Number("_Setup_Email_Filters_Enable_log") != 0;
    s.spamLogPath = RootText(root, "_Setup_Email_Filters_log_path");
    s.soundType = static_cast<int>(root.Number("_Setup_Email_Sounds_Type"));
    s.soundPath = RootText(root, "_Setup_Email_Sounds_wavPath");
    s.readerType = static_cast<int>(root.Number("_Setup_Email_Sounds_ReaderType"));
    s.readerPath = RootText(root, "_Setup_Email_Sounds_readerPath");
    s.readerParam = RootText(root, "_Setup_Email_Sounds_readerParam");
    s.restoreWindow = root.Number("_Setup_Email_More_RestoreWindowOnNewMail") != 0;
    s.noIcon = root.Number("_Setup_Email_DONOT_ShowNewMailIcon") != 0;
    s.noBalloon = root.Number("_Setup_Email_DONOT_ShowNewMailBalloon") != 0;
    s.showBox = root.Number("_Setup_Email_BOX_notify_show") != 0;
    s.autoCloseBox = root.Number("_Setup_Email_BOX_notify_AutoCloseBox") != 0;
    s.autoCloseSeconds = static_cast<int>(root.Number("_Setup_Email_BOX_notify_AutoCloseBox_time"));
    s.hideErrors = root.Number("_Setup_Email_Network_DONOT_ShowErrors") != 0;
    return s;
}

void AppendStatus(const std::string& text) {
    // The clock form is read from the settings before the status lock is taken.
    std::string line = text.empty() ? "" : FormatTimeOfDay(0, 0, 0, true, true) + "  " + text;
    line += "\r\n";
    {
        std::lock_guard lock(g_statusMutex);
        g_status.insert(0, line);
        if (g_status.size() > 7000) {
            g_status = CutUtf8Bytes(g_status, 6000);
            g_status += "[...]";
        }
    }
    ProcessMessageLists().Notify(kMailEventStatus, 0);
}

std::string MailStatusLog() {
    std::lock_guard lock(g_statusMutex);
    return g_status;
}

int MailProgress() {
    return g_progress;
}

std::string MailIconTooltip(const MailTotals& totals) {
    std::string tip = L(147) + " " + std::to_string(totals.total) + "\n" + L(146) + " " +
                      std::to_string(totals.total - totals.read);
    if (totals.ignored > 0) {
        tip += "\n" + L(148) + " " + std::to_string(totals.ignored);
    }
    return CutUtf8(tip, kMailTipLimit);
}

MailChecker::MailChecker(MailCheckHost& host, UiBridge& bridge, std::string dataFolder)
    : host_(host), bridge_(bridge), dataFolder_(std::move(dataFolder)) {
    ProcessMessageLists().SetDataFolder(dataFolder_);
}

bool MailChecker::IsDue(const MailAccount& a, const MailCheckSettings& s) const {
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

void MailChecker::MarkChecked(const std::string& mailbox) {
    lastCheck_[mailbox] = NowMs();
}

bool MailChecker::WaitMs(int ms) {
    std::unique_lock lock(g_wakeMutex);
    g_wake.wait_for(lock, std::chrono::milliseconds(ms), [] {
        return g_stopThreads != 0 || g_mailCheckRequest != 0 || g_checkAll != 0;
    });
    return g_stopThreads == 0;
}

void MailChecker::Run() {
    ProcessMailAccounts().ClearBusyFlags();
    CSettingsKey root;
    if (root.Open(Hive::CurrentUser, kSettingsRoot) &&
        root.Number("_Setup_Email_DONOT_NotifyOnlyOnce") != 0) {
        ProcessMessageLists().ForgetSeen();
    }
    while (g_stopThreads == 0) {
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
            lastCheck_.clear();
        }
        int request = g_mailCheckRequest.exchange(0);
        if (request > 0 && request <= static_cast<int>(accounts.size())) {
            const MailAccount& a = accounts[request - 1];
            if (a.m_bEnabled || host_.MailPageVisible()) {
                AppendStatus("");
                CheckAccount(request - 1);
            }
            continue;
        }
        MailCheckSettings s = ReadMailCheckSettings();
        int due = -1;
        for (size_t i = 0; i < accounts.size(); ++i) {
            if (accounts[i].m_bEnabled && IsDue(accounts[i], s)) {
                due = static_cast<int>(i);
                break;
            }
        }
        if (due < 0) {
            WaitMs(2000);
            continue;
        }
        AppendStatus("");
        CheckAccount(due);
        SetProgress(0);
    }
}

std::map<int, CheckResult> MailChecker::CheckDueAccounts() {
    std::map<int, CheckResult> results;
    MailCheckSettings s = ReadMailCheckSettings();
    std::vector<MailAccount> accounts = ProcessMailAccounts().Snapshot();
    for (size_t i = 0; i < accounts.size() && g_stopThreads == 0; ++i) {
        if (accounts[i].m_bEnabled && IsDue(accounts[i], s)) {
            results[static_cast<int>(i)] = CheckAccount(static_cast<int>(i));
        }
    }
    return results;
}

CheckResult MailChecker::CheckAccount(int n) {
    CheckResult result;
    MessageLists& lists = ProcessMessageLists();
    MailAccount a;
    if (!ProcessMailAccounts().Get(n, a)) {
        result.error = "no such account";
        return result;
    }
    const std::string mailbox = MailboxIdentity(a);
    MailCheckSettings s = ReadMailCheckSettings();
    MarkChecked(mailbox);

    MailboxClaim claim(mailbox);
    if (!claim.Held()) {
        AppendStatus(Fill(Lang(1255), a.m_strEmail));
        lists.Notify(kMailEventCheck, n);
        result.error = "busy";
        return result;
    }
    g_mailCheckRunning = 1;
    lists.Notify(kMailEventCheck, n);
    struct Running {
        MessageLists& lists;
        int n;
        ~Running() {
            g_mailCheckRunning = 0;
            lists.Notify(kMailEventCheck, n);
        }
    } running{lists, n};

    AppendStatus(Lang(334) + " " + a.m_strEmail);
    Pop3Options options;
    options.security = a.m_nSecurity;
    options.verifyCertificate = a.m_bVerifyCertificate;
    options.timeoutMs = s.timeoutSeconds * 1000;
    options.abortFlag = &g_stopThreads;
    options.progress = [](int percent) { SetProgress(percent); };
    Pop3Session session(options);
    SetProgress(0);
    if (session.Connect(a.m_strPop3Server, a.m_strLogin, a.m_strPassword, a.m_nPort) != 1) {
        AppendStatus(Lang(339) + "   " + a.m_strEmail);
        ReportError(441, a, session.LastError(), session.LastResponse(), s);
        session.Quit();
        result.error = Pop3ErrorText(session.LastError());
        return result;
    }
    result.connected = true;

    std::vector<MessageRecord> previous = lists.BeginCheck(mailbox);
    lists.Notify(kMailEventListChanged, n);
    AppendStatus(Lang(335) + "   " + a.m_strEmail);
    int count = 0;
    uint64_t boxSize = 0;
    if (session.Stat(count, boxSize) != 1) {
        ReportError(442, a, session.LastError(), session.LastResponse(), s);
        AppendStatus(Lang(339));
        session.Quit();
        AppendStatus(OwnText(kLineRestoringMailbox));
        lists.Restore(mailbox, std::move(previous));
        lists.Notify(kMailEventListChanged, n);
        result.error = Pop3ErrorText(session.LastError());
        return result;
    }
    if (g_stopThreads != 0) {
        session.Quit();
        lists.Restore(mailbox, std::move(previous));
        return result;
    }
    bool haveUidl = session.Uidl() == 1;
    std::vector<LoadedFilter> filters;
    if (s.filtersEnabled) {
        filters = LoadFilters(dataFolder_);
    }
    bool bodyWanted = a.m_bDownloadBodies &&
                      !(s.responderEnabled && a.m_bAutoResponder && !s.responderDownloadBodies);

    // What the previous check knew, to keep serials and reuse bodies.
    std::unordered_map<std::string, const MessageRecord*> byKey;
    std::unordered_map<std::string, const MessageRecord*> byMessageId;
    for (const MessageRecord& r : previous) {
        byKey[r.m_strLogKey] = &r;
        if (!r.m_strMessageId.empty()) {
            byMessageId.emplace(r.m_strMessageId, &r);
        }
    }
    std::unordered_map<std::string, int> occurrences;

    auto fail = [&](const char* what) {
        ReportError(442, a, session.LastError(), session.LastResponse(), s);
        AppendStatus(Lang(339));
        session.Quit();
        result.error = std::string(what) + ": " + Pop3ErrorText(session.LastError());
        return result;
    };

    int total = count;
    for (int i = 1; i <= total; ++i) {
        AppendStatus(Lang(333) + " " + Count(i, total, a.m_strEmail));
        std::string headers;
        uint32_t size = 0;
        if (session.Top(i, headers) != 1 || session.Size(i, size) != 1) {
            return fail("TOP");
        }
        MessageParts parts = SplitMessage(headers, false);
        MessageRecord r;
        r.m_strHeaders = std::string(parts.headers);
        r.m_strMessageId = GetMessageId(r.m_strHeaders);
        r.m_strSubjectRaw = GetSubject(r.m_strHeaders);
        r.m_strSubject = DecodedHeader(r.m_strHeaders, "Subject");
        r.m_strSenderRaw = GetFrom(r.m_strHeaders);
        r.m_strSender = DecodedHeader(r.m_strHeaders, "From");
        r.m_strDate = GetDate(r.m_strHeaders);
        r.m_nSize = size;
        r.m_nServerNumber = i;
        r.m_strUid = haveUidl ? session.UidOf(i) : std::string();
        std::string base = MessageBaseKey(r.m_strUid, r.m_strHeaders, r.m_strSenderRaw, r.m_strDate,
                                          r.m_strSubjectRaw);
        r.m_strLogKey = MessageLogKey(mailbox, r.m_strUid, r.m_strHeaders, r.m_strSenderRaw,
                                      r.m_strDate, r.m_strSubjectRaw, ++occurrences[base]);
        auto known = byKey.find(r.m_strLogKey);
        r.m_nSerial = known != byKey.end() ? known->second->m_nSerial : lists.NextSerial();

        auto fetchBody = [&]() -> bool {
            AppendStatus(Lang(336) + " " + Count(i, total, a.m_strEmail));
            std::string whole;
            if (session.Retr(i, whole) != 1) {
                return false;
            }
            MessageParts p = SplitMessage(whole, false);
            r.m_strHeaders = std::string(p.headers);
            r.m_strBody = std::string(p.body);
            r.m_strReaderBody = r.m_strBody;
            return true;
        };
        if (bodyWanted) {
            auto reuse =
                r.m_strMessageId.empty() ? byMessageId.end() : byMessageId.find(r.m_strMessageId);
            if (reuse != byMessageId.end() && !reuse->second->m_strBody.empty()) {
                r.m_strBody = reuse->second->m_strBody;
                r.m_strReaderBody = r.m_strBody;
            } else if (!fetchBody()) {
                return fail("RETR");
            }
        } else {
            SetProgress(total > 0 ? i * 100 / total : 100);
        }
        if (g_stopThreads != 0) {
            session.Quit();
            return result;
        }

        bool deleted = false;
        if (!filters.empty()) {
            std::vector<FilterHit> hits;
            MatchFilters(r, filters, std::time(nullptr), hits);
            for (FilterHit& hit : hits) {
                if (hit.action == kFilterIgnore) {
                    r.m_bIgnored = true;
                } else if (hit.action == kFilterDelete) {
                    if (s.confirmDeletions) {
                        if (bridge_.ask(SpamDeletionPrompt(r)) != 1 || g_stopThreads != 0) {
                            continue;
                        }
                    }
                    std::string storedCopy;
                    if (s.keepSpamCopy) {
                        // The copy is whole: fetch the body first when the
                        // check did not, and keep the message on the server
                        // unless the copy is safely stored.
                        if (r.m_strBody.empty() && !fetchBody()) {
                            return fail("RETR");
                        }
                        StoreResult stored =
                            StoreMessage(dataFolder_, r.m_strHeaders + "\r\n\r\n" + r.m_strBody,
                                         true, a.m_strEmail, a.m_strShortName, kSpamFolder);
                        if (stored.path.empty()) {
                            AppendStatus(stored.error);
                            continue;
                        }
                        storedCopy = stored.path;
                    }
                    AppendStatus(Lang(337) + " " + Count(i, total, a.m_strEmail));
                    if (session.Dele(i) != 1) {
                        if (!storedCopy.empty()) {
                            unlink(storedCopy.c_str());
                        }
                        if (!session.Connected()) {
                            return fail("DELE");
                        }
                        UiPrompt p;
                        p.caption = Lang(45);
                        p.text = L(435) + "\n\n" + L(108) + " " + r.m_strSender + "\n" + L(110) +
                                 " " + r.m_strDate + "\n" + L(109) + " " + r.m_strSubject;
                        p.iconKind = 16;
                        p.buttons = {Lang(50)};
                        p.cancelAnswer = 1;
                        bridge_.ask(p);
                        continue;
                    }
                    if (s.spamSound == 1) {
                        host_.Beep();
                    } else if (s.spamSound == 2) {
                        host_.PlayWave(s.spamSoundPath);
                    }
                    deleted = true;
                    ++result.deleted;
                    if (s.spamLog && !s.spamLogPath.empty()) {
                        AppendSpamLog(s.spamLogPath, a.m_strShortName, a.m_strEmail, r);
                    }
                } else if (hit.action == kFilterForward) {
                    if (MailHooks().queueMailForwarding) {
                        MailHooks().queueMailForwarding(hit.record);
                    }
                } else if (hit.action == kFilterReply) {
                    if (MailHooks().filterReply) {
                        MailHooks().filterReply(hit.record, n);
                    }
                }
            }
        }
        if (!r.m_bIgnored && !deleted && a.m_bAutoResponder && MailHooks().autoRespond) {
            MailHooks().autoRespond(r, n);
        }
        if (!deleted) {
            lists.Append(mailbox, std::move(r));
            ++result.messages;
            lists.Notify(kMailEventListChanged, n);
        }
    }
    if (g_stopThreads != 0) {
        session.Quit();
        return result;
    }
    result.complete = true;

    // The records still to announce, before they are marked.
    std::vector<MessageRecord> fresh;
    for (const MessageRecord& r : lists.Snapshot(mailbox).records) {
        if (!r.m_bNotified && !r.m_bIgnored) {
            fresh.push_back(r);
        }
    }
    lists.MarkNotified(mailbox);
    lists.CompleteCheck(mailbox);
    result.fresh = static_cast<int>(fresh.size());

    // QUIT before the announcement: deletions take effect now, and no
    // session waits on the user's boxes.
    AppendStatus(Lang(340) + "   " + a.m_strEmail);
    SetProgress(100);
    if (session.Quit() != 1 && result.deleted > 0) {
        result.error = "QUIT: " + Pop3ErrorText(session.LastError());
    }
    SetProgress(0);
    if (!fresh.empty()) {
        g_mailCheckRunning = 0;
        Announce(a, s, fresh);
    }
    return result;
}

void MailChecker::Announce(const MailAccount& a, const MailCheckSettings& s,
                           const std::vector<MessageRecord>& fresh) {
    MessageLists& lists = ProcessMessageLists();
    lists.Notify(kMailEventAnnounced, 0);
    AppendStatus(Lang(338) + "   " + a.m_strEmail);
    host_.Announced(a, fresh);
    if (s.restoreWindow) {
        host_.RestoreMailTab();
    }
    int kind = a.m_bOwnSound ? a.m_nOwnSoundKind : s.soundType;
    const std::string& wave = a.m_bOwnSound ? a.m_strOwnSoundPath : s.soundPath;
    if (kind == kSoundBeep) {
        host_.Beep();
    } else if (kind == kSoundWave) {
        host_.PlayWave(wave);
    }
    if (s.readerType == 1) {
        UiPrompt p;
        p.caption = L(211);
        p.text = L(210);
        p.iconKind = 64;
        p.buttons = {Lang(195), Lang(196)};
        p.cancelAnswer = 2;
        if (bridge_.ask(p) == 1 && g_stopThreads == 0) {
            host_.StartReader(s.readerPath, s.readerParam);
        }
    } else if (s.readerType == 2) {
        host_.StartReader(s.readerPath, s.readerParam);
    }
    MailTotals totals = lists.Totals();
    bool pageVisible = host_.MailPageVisible();
    if (pageVisible || totals.unread == 0 || g_stopThreads != 0) {
        return;
    }
    if (!s.noBalloon) {
        std::string text = L(1391) + "\n";
        for (const MailAccount& account : ProcessMailAccounts().Snapshot()) {
            for (const MessageRecord& r : lists.Snapshot(MailboxIdentity(account)).records) {
                if (r.m_bRead) {
                    continue;
                }
                std::string line = r.m_strSubject + "  -  " + r.m_strSender;
                // About 450 pixels of 14-pixel text.
                if (line.size() > 64) {
                    size_t cut = 64;
                    while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) {
                        --cut;
                    }
                    line = line.substr(0, cut) + "(...)";
                }
                text += "\n" + line;
            }
        }
        host_.QueueBalloon(Lang(23), text, static_cast<unsigned>((text.size() + 650) * 20));
    }
    if (!s.noIcon) {
        host_.ShowMailIcon(MailIconTooltip(totals));
    }
    if (s.showBox) {
        bridge_.ask(NewMailPrompt(a.m_strEmail, s.autoCloseBox, s.autoCloseSeconds));
    }
}

void MailChecker::ReportError(int errorLine, const MailAccount& a, int code,
                              const std::string& lastResponse, const MailCheckSettings& s) {
    if (code == kNetAborted || g_stopThreads != 0) {
        return;
    }
    std::string text = L(errorLine) + " " + a.m_strEmail + "\n";
    if (!lastResponse.empty()) {
        text += L(440) + " " + lastResponse;
    }
    text += "\n\n------\n" + Pop3ErrorText(code);
    text += "\n\n------\n" + Fill(L(439), std::to_string(code));
    if (code == kNetHostNotFound) {
        text += "\n\n------\n" + L(436);
    } else if (code == kNetTimedOut) {
        text += "\n\n------\n" + L(437);
    } else if (code == kNetRefused) {
        text += "\n\n------\n" + L(438);
    }
    AppendStatus(Pop3ErrorText(code));
    // Background errors stay quiet when the user asked so and the window
    // is hidden.
    bool windowVisible = host_.MainWindowVisible();
    if (s.hideErrors && !windowVisible) {
        return;
    }
    bridge_.ask(CheckErrorPrompt(text, windowVisible));
}

} // namespace mornbell::mail
