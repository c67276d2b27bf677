#pragma once

#include "common/ui_bridge.h"
#include "mail/auto_reply.h"
#include "mail/mail_actions.h"
#include "mail/mobile_devices.h"
#include "mail/smtp_automatic.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace mornbell::mail {

// What became of one message handed to the auto-responder or a Reply filter.
struct ReplyReport {
    std::string account; // the address it was sent from
    std::string to;
    std::string subject;
    bool sent = false;
    std::string reason; // why it was not answered or not sent; empty when sent
};

// What became of one forwarded message.
struct ForwardReport {
    std::string device; // empty: the default device
    std::string log;    // the log file's name
    struct Part {
        std::string subject;
        bool sent = false;
    };
    std::vector<Part> parts;
    std::string reason; // why nothing (more) was sent
};

// Pauses of the workers (shorter in tests), and whether reports are kept.
struct AutomaticMailTiming {
    int sendFailurePauseMs = kSendOnceFailurePauseMs;
    int betweenPartsMs = 5000;
    // Keep what happened for TakeReplyReports and TakeForwardReports.
    bool keepReports = false;
};

// The automatic mail of the check cycle: the auto-responder, the replies of
// Reply filters and the forwarding of messages to phones. The check's
// threads queue; one worker per queue sends, one item after the other, with
// its boxes through the bridge. Queue locks are held only to take or add an
// item, never while sending or while a box is open.
class AutomaticMail final : public MailActions {
public:
    AutomaticMail(UiBridge& ui, std::string dataFolder, AutomaticMailTiming timing = {});

    void QueueForwarding(const MessageRecord& job) override;
    void FilterReply(const MessageRecord& record, int account) override;
    void AutoRespond(const MessageRecord& record, int account) override;

    // The worker bodies: serve their queue until g_stopThreads.
    void RunReplies();
    void RunForwarding();
    // Serves everything queued, on the calling thread (mornbellctl).
    void Drain();
    // Lets the workers see the stop flag at once.
    void Wake();

    // What happened since the last call (mornbellctl).
    std::vector<ReplyReport> TakeReplyReports();
    std::vector<ForwardReport> TakeForwardReports();

private:
    struct PendingReply {
        MessageRecord record;
        ReplyKind kind;
        std::string mailbox;
    };
    // What Queue needs of the settings and the accounts, read again when it
    // is more than a second old: a check hands on thousands of messages.
    struct Rules {
        bool enabled = false;
        int days = 0;
        ResponderRules rules;
        std::vector<std::pair<std::string, std::string>> addressOfMailbox;
        std::string htmlFiles;
        std::chrono::steady_clock::time_point read;
    };
    Rules CurrentRules();
    void Queue(const MessageRecord& record, int account, ReplyKind kind);
    bool ServeOneReply();
    bool ServeOneForward();
    void SendReply(const PendingReply& item);
    void Forward(MessageRecord job);
    void Report(ReplyReport report);
    void Report(ForwardReport report);
    // Waits `ms`, ending early at shutdown; false when the program stops.
    bool Pause(int ms);

    UiBridge& ui_;
    std::string dataFolder_;
    AutomaticMailTiming timing_;

    std::mutex replyMutex_; // guards replies_
    std::condition_variable replyWake_;
    std::deque<PendingReply> replies_;

    std::mutex forwardMutex_; // guards forwards_
    std::condition_variable forwardWake_;
    std::deque<MessageRecord> forwards_;

    std::mutex rulesMutex_; // guards rules_
    Rules rules_;
    bool haveRules_ = false;

    std::mutex reportMutex_; // guards replyReports_ and forwardReports_
    std::vector<ReplyReport> replyReports_;
    std::vector<ForwardReport> forwardReports_;

    std::mutex pauseMutex_; // for the waits of Pause
    std::condition_variable pauseWake_;
};

// The boxes of a Reply filter's answer.
UiPrompt FilterReplyAskPrompt(const std::string& to, const std::string& body);
UiPrompt FilterReplySuccessPrompt(const std::string& to, const std::string& body);
UiPrompt FilterReplyErrorPrompt(const std::string& to, const std::string& from,
                                const std::string& server, const std::string& error);

// Asks when `confirm` is set, sends once, reports success when `report` is
// set and the error unless errors are hidden.
bool SendFilterReply(UiBridge& ui, const AutoReply& reply, const std::string& from,
                     const SmtpServer& server, bool confirm, bool report,
                     int failurePauseMs = kSendOnceFailurePauseMs);

// The text to forward of a job, before the length rule: the body made
// plain, tags and blank lines removed and cut to the keyword context as the
// settings and the job say.
std::string ForwardBodyText(const MessageRecord& job, const ForwardShape& shape);

// The parts a job is sent as, with the device's address and maximum (or the
// default's); `unknownDevice` says that the job named a device that is not
// in the table.
struct ForwardPlan {
    std::string to;
    std::string log;
    bool unknownDevice = false;
    std::vector<ForwardPart> parts;
};
ForwardPlan PlanForwarding(const MessageRecord& job, const ForwardSettings& settings,
                           const std::vector<MobileDevice>& devices);

// The addresses of every account (never answered).
std::vector<std::string> OwnAddresses();

} // namespace mornbell::mail
