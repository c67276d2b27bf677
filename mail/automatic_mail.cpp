/*
 * Sends automatic replies and forwards messages from two queues. The queueing calls decide on the
 * caller's thread whether a message qualifies, using the refusal rules and the logs, and store
 * what passes; the Run loops take items out one at a time and send them with the account and
 * settings of that moment. Each queue has its own mutex and condition variable, and neither mutex
 * is held during a send. g_stopThreads ends the loops and pauses, and Wake is to be called after
 * it is set, so that sleeping threads notice at once. Results are kept as reports when the timing
 * asks for them.
 */
#include "mail/automatic_mail.h"

#include "common/app_state.h"
#include "common/atomic_file.h"
#include "common/language_table.h"
#include "common/own_lines.h"
#include "common/path_case.h"
#include "common/settings_key.h"
#include "mail/html_text.h"
#include "mail/key_log.h"
#include "mail/mail_account.h"
#include "mail/mail_check_prompts.h"
#include "mail/mail_settings.h"
#include "mail/message_lists.h"
#include "mail/mime_extract.h"
#include "mail/smtp_account.h"

#include <chrono>
#include <ctime>
#include <utility>

namespace mornbell::mail {
namespace {

inline constexpr const char* kReplyTextFileName = "auto_responder.txt";
inline constexpr const char* kSenderLogName = "auto_responder_senders.log";

// Box heights by the length of their text.
int EnlargeSteps(const std::string& text, int longest) {
    // Lengths 0 to 399 give 13, 400 to 699 give 19, and from 700 on the caller's own value is
    // used.
    return text.size() < 400 ? 13 : text.size() < 700 ? 19 : longest;
}

std::string Fill(const std::string& line, const std::string& value) {
    std::string out = line;
    size_t at = out.find("%s");
    if (at != std::string::npos) {
        out.replace(at, 2, value);
    }
    return out;
}

std::string ToLine(const std::string& to) {
    return Lang(990) + " " + to;
}

// Answers count from 1 in the order of `buttons`, so `cancel` 2 on a two-button box is the second
// one.
UiPrompt Box(const std::string& caption, int icon, const std::string& text,
             std::vector<std::string> buttons, int cancel) {
    UiPrompt p;
    p.caption = caption;
    p.iconKind = icon;
    p.text = text;
    p.buttons = std::move(buttons);
    p.cancelAnswer = cancel;
    return p;
}

// Copies caption, text and icon from `p`, so call it once they are final.
ConfirmSetup Confirm(const UiPrompt& p, const char* valueName, int checkLine, int buttons,
                     int countdown, int enlarge) {
    ConfirmSetup c;
    c.valueName = valueName;
    c.title = p.caption;
    c.message = p.text;
    c.iconKind = p.iconKind;
    c.buttonSet = buttons;
    c.checkText = Lang(checkLine);
    c.countdownSeconds = countdown;
    c.countdownPressesFirst = true;
    c.enlargeSteps = enlarge;
    return c;
}

bool Suppressed(const char* valueName) {
    ConfirmSetup setup;
    setup.valueName = valueName;
    return ConfirmationSuppressed(setup);
}

// The number of the account that checks `mailbox` now, or -1.
int AccountOfMailbox(const std::string& mailbox) {
    std::vector<MailAccount> accounts = ProcessMailAccounts().Snapshot();
    for (size_t i = 0; i < accounts.size(); ++i) {
        if (MailboxIdentity(accounts[i]) == mailbox) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

std::string MailboxOfAccount(int n) {
    MailAccount a;
    return ProcessMailAccounts().Get(n, a) ? MailboxIdentity(a) : std::string();
}

} // namespace

std::vector<std::string> OwnAddresses() {
    std::vector<std::string> out;
    for (const MailAccount& a : ProcessMailAccounts().Snapshot()) {
        out.push_back(a.m_strEmail);
    }
    return out;
}

UiPrompt FilterReplyAskPrompt(const std::string& to, const std::string& body) {
    UiPrompt p = Box(Lang(403), kIconQuestion, Lang(589) + "\r\n" + ToLine(to) + "\r\n\r\n" + body,
                     {Lang(195), Lang(196)}, 2);
    // Bound to no value: the check box is shown disabled.
    p.confirm = Confirm(p, "", 429, kButtonsYesNo, 60, EnlargeSteps(p.text, 26));
    return p;
}

UiPrompt FilterReplySuccessPrompt(const std::string& to, const std::string& body) {
    UiPrompt p = Box(Lang(404), kIconInformation,
                     Lang(588) + "\r\n" + ToLine(to) + "\r\n\r\n" + body, {Lang(50)}, 1);
    p.confirm = Confirm(p, "", 427, kButtonsOk, 60, 0);
    return p;
}

UiPrompt FilterReplyErrorPrompt(const std::string& to, const std::string& from,
                                const std::string& server, const std::string& error) {
    UiPrompt p = AutomaticErrorPrompt(to, from, server, error);
    // Bound to the value that Suppressed tests before an error box is shown, so a tick here also
    // hides the later ones, those of forwarding included.
    p.confirm = Confirm(p, kHideSendErrorsValue, 428, kButtonsOk, 30, 13);
    return p;
}

bool SendFilterReply(UiBridge& ui, const AutoReply& reply, const std::string& from,
                     const SmtpServer& server, bool confirm, bool report, int failurePauseMs) {
    // The box may be answered after a shutdown began, so the stop flag is tested once ask has
    // returned, and a stop counts as no. When `confirm` is off, neither test is made.
    if (confirm && (ui.ask(FilterReplyAskPrompt(reply.to, reply.body)) != 1 || g_stopThreads)) {
        return false;
    }
    std::string error;
    if (SendOnce(reply.to, reply.body, from, server, reply.subject, error, failurePauseMs,
                 reply.extraHeaders)) {
        if (report) {
            ui.ask(FilterReplySuccessPrompt(reply.to, reply.body));
        }
        return true;
    }
    if (!Suppressed(kHideSendErrorsValue)) {
        ui.ask(FilterReplyErrorPrompt(reply.to, from, server.host, error));
    }
    return false;
}

std::string ForwardBodyText(const MessageRecord& job, const ForwardShape& shape) {
    std::string body = job.m_strBody;
    if (!job.m_options.m_bOriginalForm) {
        ExtractPlainText(body, job.m_strHeaders);
        if (body.find("<HTML>") != std::string::npos || body.find("<html>") != std::string::npos) {
            HtmlToText(body);
        }
    }
    if (shape.parseBody) {
        RemoveTaggedSpans(body, shape.tag1, shape.tag2);
    }
    if (shape.removeSpaces) {
        CollapseBlankLines(body);
    }
    // Runs last, so that the character counts around the keyword refer to the text left by the
    // steps above, with tags and surplus blank lines already gone where that was asked for.
    if (job.m_options.m_bBodyPartOnly) {
        KeywordContext c;
        c.keyword = job.m_options.m_strExcerpt;
        c.caseSensitive = job.m_options.m_bExcerptCase;
        c.everyOccurrence = job.m_options.m_bEveryOccurrence;
        c.before = job.m_options.m_nCharsBefore;
        c.after = job.m_options.m_nCharsAfter;
        KeepKeywordContext(body, c);
    }
    return body;
}

ForwardPlan PlanForwarding(const MessageRecord& job, const ForwardSettings& s,
                           const std::vector<MobileDevice>& devices) {
    ForwardPlan plan;
    plan.to = s.to;
    int maxChars = s.maxChars;
    const std::string& name = job.m_options.m_strMobileDevice;
    plan.log = ForwardingLogName("default");
    // A device name that matches none keeps the default address, length limit and log set above;
    // unknownDevice tells Forward to warn about it. The first device with the exact name supplies
    // all three.
    if (!name.empty()) {
        plan.unknownDevice = true;
        for (const MobileDevice& d : devices) {
            if (d.name == name) {
                plan.to = d.email;
                maxChars = d.maxChars;
                plan.log = ForwardingLogName(d.name);
                plan.unknownDevice = false;
                break;
            }
        }
    }
    std::string header = ForwardHeaderText(s.shape, job.m_strDate, job.m_strSender,
                                           job.m_strSubject, Lang(110), Lang(108), Lang(109));
    plan.parts =
        CutForwardText(header, ForwardBodyText(job, s.shape), maxChars, job.m_options.m_bSplit,
                       job.m_options.m_nMessageLimit, s.shape.subject);
    return plan;
}

AutomaticMail::AutomaticMail(UiBridge& ui, std::string dataFolder, AutomaticMailTiming timing)
    : ui_(ui), dataFolder_(std::move(dataFolder)), timing_(timing) {}

void AutomaticMail::AutoRespond(const MessageRecord& record, int account) {
    Queue(record, account, ReplyKind::Auto);
}

void AutomaticMail::FilterReply(const MessageRecord& record, int account) {
    Queue(record, account, ReplyKind::Filter);
}

// Reads settings and accounts at most once a second, so a mail check that brings many messages
// does not reopen the key for each. steady_clock is used because a change of the system time must
// not stretch or cut that second. The mutex stays locked during the read, so threads arriving
// together wait for one read, and the returned copy can be used without the lock.
AutomaticMail::Rules AutomaticMail::CurrentRules() {
    std::lock_guard guard(rulesMutex_);
    auto now = std::chrono::steady_clock::now();
    if (haveRules_ && now - rules_.read < std::chrono::seconds(1)) {
        return rules_;
    }
    Rules r;
    r.read = now;
    CSettingsKey key;
    if (key.Open(Hive::CurrentUser, kEmailAccountsKey)) {
        r.enabled = key.Number(kResponderEnabledValue) != 0;
        key.ReadString(kResponderIgnoreListValue, r.rules.ignoreList, 1u << 20);
        r.days = static_cast<int>(key.Number(kResponderDaysPerSenderValue));
    }
    for (const MailAccount& a : ProcessMailAccounts().Snapshot()) {
        r.rules.ownAddresses.push_back(a.m_strEmail);
        r.addressOfMailbox.emplace_back(MailboxIdentity(a), a.m_strEmail);
    }
    r.htmlFiles = HtmlFilesFolder(dataFolder_);
    // The logs that Queue opens lie in this folder, and opening a file to append does not create
    // its folder.
    EnsureFolder(r.htmlFiles);
    rules_ = r;
    haveRules_ = true;
    return r;
}

void AutomaticMail::Queue(const MessageRecord& record, int account, ReplyKind kind) {
    Rules rules = CurrentRules();
    // The switch is for the auto-responder; replies asked for by a filter pass even when it is
    // off. A message stopped here leaves no report.
    if (kind == ReplyKind::Auto && !rules.enabled) {
        return;
    }
    ReplyReport report;
    report.to = ReplyAddress(record);
    report.subject = "RE:" + BlankControls(record.m_strSubject);
    // The record's own mailbox comes first; the account number is used when it has none. The
    // result is stored with the queued item, because SendReply finds the account by it.
    std::string mailbox =
        record.m_strMailbox.empty() ? MailboxOfAccount(account) : record.m_strMailbox;
    for (const auto& [box, address] : rules.addressOfMailbox) {
        if (box == mailbox) {
            report.account = address;
        }
    }
    report.reason = ReplyRefusal(record, kind, rules.rules);
    const char* log = kind == ReplyKind::Auto ? kAutoResponderLogName : kReplyFilterLogName;
    if (report.reason.empty() &&
        KeyLogged(JoinPath(rules.htmlFiles, log), MessageIdLogKey(record.m_strHeaders))) {
        report.reason = "answered before";
    }
    // Last of the checks because RepliedWithin writes the sender down when it returns false: run
    // earlier, it would record a reply for a message that another check then turns down.
    if (report.reason.empty() && kind == ReplyKind::Auto &&
        SenderReplyLog(JoinPath(rules.htmlFiles, kSenderLogName))
            .RepliedWithin(report.to, rules.days, std::time(nullptr))) {
        report.reason = "sender answered within " + std::to_string(rules.days) + " days";
    }
    if (!report.reason.empty()) {
        Report(std::move(report));
        return;
    }
    {
        std::lock_guard guard(replyMutex_);
        replies_.push_back({record, kind, mailbox});
    }
    replyWake_.notify_one();
}

void AutomaticMail::QueueForwarding(const MessageRecord& job) {
    ForwardReport report;
    report.device = job.m_options.m_strMobileDevice;
    bool known = false;
    if (!report.device.empty()) {
        for (const MobileDevice& d : LoadMobileDevices()) {
            known = known || d.name == report.device;
        }
    }
    // The same choice as in PlanForwarding: an unknown device falls back to the default log, so
    // while the device list stays the same, the test here and the later plan name the same file.
    report.log = ForwardingLogName(known ? report.device : "default");
    std::string folder = HtmlFilesFolder(dataFolder_);
    EnsureFolder(folder);
    if (KeyLogged(JoinPath(folder, report.log), MessageIdLogKey(job.m_strHeaders))) {
        report.reason =
            MessageIdLogKey(job.m_strHeaders).empty() ? "no Message-ID" : "forwarded before";
        Report(std::move(report));
        return;
    }
    {
        std::lock_guard guard(forwardMutex_);
        forwards_.push_back(job);
    }
    forwardWake_.notify_one();
}

void AutomaticMail::RunReplies() {
    while (g_stopThreads == 0) {
        if (!ServeOneReply()) {
            std::unique_lock lock(replyMutex_);
            // The wait ends on a new item, on a stop or after 500 ms. The limit matters because
            // Wake notifies without taking this mutex, so its call could fall between the test and
            // the sleep and go unheard.
            replyWake_.wait_for(lock, std::chrono::milliseconds(500),
                                [&] { return g_stopThreads != 0 || !replies_.empty(); });
        }
    }
}

void AutomaticMail::RunForwarding() {
    while (g_stopThreads == 0) {
        if (!ServeOneForward()) {
            std::unique_lock lock(forwardMutex_);
            forwardWake_.wait_for(lock, std::chrono::milliseconds(500),
                                  [&] { return g_stopThreads != 0 || !forwards_.empty(); });
        }
    }
}

void AutomaticMail::Drain() {
    // The right side of || runs when no reply is waiting, so replies go first, and the loop ends
    // once both queues are empty. The sending happens on the caller's thread.
    while (g_stopThreads == 0 && (ServeOneReply() || ServeOneForward())) {
    }
}

void AutomaticMail::Wake() {
    replyWake_.notify_all();
    forwardWake_.notify_all();
    pauseWake_.notify_all();
}

bool AutomaticMail::Pause(int ms) {
    std::unique_lock lock(pauseMutex_);
    // A stop set before the call ends the wait at once, because the condition is tested first. The
    // result is true when no stop is set and the sender may go on.
    pauseWake_.wait_for(lock, std::chrono::milliseconds(ms), [] { return g_stopThreads != 0; });
    return g_stopThreads == 0;
}

bool AutomaticMail::ServeOneReply() {
    PendingReply item;
    {
        std::lock_guard guard(replyMutex_);
        if (replies_.empty()) {
            return false;
        }
        // Taken out before it is sent and not put back when sending fails. The inner block frees
        // the mutex first, which lets Queue add items during a slow send.
        item = std::move(replies_.front());
        replies_.pop_front();
    }
    SendReply(item);
    return true;
}

void AutomaticMail::SendReply(const PendingReply& item) {
    ReplyReport report;
    report.to = ReplyAddress(item.record);
    report.subject = "RE:" + BlankControls(item.record.m_strSubject);
    // The account is found by its mailbox: the numbers may have moved since
    // the message was queued.
    int n = AccountOfMailbox(item.mailbox);
    SmtpAccount account;
    std::string error;
    if (n < 0 || !ReadSmtpAccount(n, account, error)) {
        report.reason = n < 0 ? "account gone" : error;
        Report(std::move(report));
        return;
    }
    report.account = account.email;
    std::string text;
    if (item.kind == ReplyKind::Auto) {
        std::string path = ResolveName(HtmlFilesFolder(dataFolder_), kReplyTextFileName);
        // An unreadable file does not stop the reply: the text is empty and the body is a single
        // line end. The file is read for each reply, so edits take effect without a restart.
        if (!ReadWholeFile(path, text)) {
            text.clear();
        }
    } else {
        text = item.record.m_options.m_strReplyText;
    }
    AutoReply reply = BuildAutoReply(item.record, item.kind, text);
    if (reply.to.find('@') == std::string::npos) {
        report.reason = "no address";
        Report(std::move(report));
        return;
    }
    if (item.kind == ReplyKind::Auto) {
        report.sent = SendAutomaticMessage(ui_, reply.to, reply.body, account.email, account.server,
                                           reply.subject, false, timing_.sendFailurePauseMs,
                                           reply.extraHeaders);
    } else {
        report.sent = SendFilterReply(
            ui_, reply, account.email, account.server, item.record.m_options.m_bConfirmReply,
            item.record.m_options.m_bReportReply, timing_.sendFailurePauseMs);
    }
    if (!report.sent) {
        // The flag is read after the send, so a reply that failed while a stop was set is reported
        // as shutdown.
        report.reason = g_stopThreads != 0 ? "shutdown" : "not sent";
    }
    Report(std::move(report));
}

bool AutomaticMail::ServeOneForward() {
    MessageRecord job;
    {
        std::lock_guard guard(forwardMutex_);
        if (forwards_.empty()) {
            return false;
        }
        job = std::move(forwards_.front());
        forwards_.pop_front();
    }
    Forward(std::move(job));
    return true;
}

void AutomaticMail::Forward(MessageRecord job) {
    ForwardSettings s = ReadForwardSettings();
    ForwardPlan plan = PlanForwarding(job, s, LoadMobileDevices());
    ForwardReport report;
    report.device = job.m_options.m_strMobileDevice;
    report.log = plan.log;
    const bool hideErrors = Suppressed(kHideSendErrorsValue);
    // A warning, not a stop: the message then goes to the default address. Shown even when error
    // boxes are hidden.
    if (plan.unknownDevice) {
        UiPrompt p =
            Box(Lang(46), kIconWarning, Fill(UnescapedLine(1211), report.device), {Lang(50)}, 1);
        p.confirm = Confirm(p, "", 427, kButtonsOk, 120, 0);
        ui_.ask(p);
    }
    // Ends the job: `report` is moved away, so each caller returns at once. Parts already tried
    // are in the report, as when the hourly limit is met at the third part.
    auto fail = [&](const std::string& reason, const std::string& text) {
        if (!hideErrors && g_stopThreads == 0) {
            UiPrompt p = Box(Lang(45), kIconError, text, {Lang(50)}, 1);
            p.confirm = Confirm(p, kHideSendErrorsValue, 428, kButtonsOk, 120, 0);
            ui_.ask(p);
        }
        report.reason = reason;
        Report(std::move(report));
    };
    if (plan.to.find('@') == std::string::npos) {
        return fail("no destination address", UnescapedLine(486));
    }
    if (s.server.empty() || s.from.empty()) {
        return fail("no SMTP server or sender", OwnText(kLineForwardNoServer));
    }
    SmtpServer server = FindSmtpServer(s.server);
    for (size_t k = 0; k < plan.parts.size(); ++k) {
        const ForwardPart& part = plan.parts[k];
        // The pause comes before the allowance, so a stop during it uses none up. The first part
        // goes out without a pause.
        if (k > 0 && !Pause(timing_.betweenPartsMs)) {
            report.reason = "shutdown";
            break;
        }
        // Asked once per part: a message cut into three parts asks three times.
        if (!TakeForwardingAllowance(s.perHour)) {
            return fail("hourly limit",
                        OwnText(kLineForwardCapReached, {std::to_string(s.perHour)}));
        }
        bool sent = SendAutomaticMessage(ui_, plan.to, part.text, s.from, server, part.subject,
                                         true, timing_.sendFailurePauseMs);
        report.parts.push_back({part.subject, sent});
        if (!sent) {
            report.reason = g_stopThreads != 0 ? "shutdown" : "not sent";
            break;
        }
    }
    Report(std::move(report));
}

void AutomaticMail::Report(ReplyReport report) {
    // Reports stay in the list until they are taken, so keeping them when no one collects would
    // let it grow for as long as the program runs.
    if (!timing_.keepReports) {
        return;
    }
    std::lock_guard guard(reportMutex_);
    replyReports_.push_back(std::move(report));
}

void AutomaticMail::Report(ForwardReport report) {
    if (!timing_.keepReports) {
        return;
    }
    std::lock_guard guard(reportMutex_);
    forwardReports_.push_back(std::move(report));
}

std::vector<ReplyReport> AutomaticMail::TakeReplyReports() {
    std::lock_guard guard(reportMutex_);
    // Hands the list over and leaves an empty one under the same lock, so a report is returned
    // once and none is lost between reading and clearing.
    return std::exchange(replyReports_, {});
}

std::vector<ForwardReport> AutomaticMail::TakeForwardReports() {
    std::lock_guard guard(reportMutex_);
    return std::exchange(forwardReports_, {});
}

} // namespace mornbell::mail
