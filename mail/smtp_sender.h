#pragma once

#include "mail/outgoing_message.h"
#include "mail/smtp_account.h"
#include "mail/smtp_reply.h"
#include "mail/smtp_status_sink.h"

#include <string>
#include <vector>

namespace mornbell::mail {

// Where a sent message is kept: the sent-mail folder of the local folders
// takes it. Called once after the server accepted the message.
class SentCopyKeeper {
public:
    virtual ~SentCopyKeeper() = default;
    virtual bool KeepSentCopy(const std::string& sentCopy) = 0;
};

// One SMTP send: create it, call one send operation, read ErrorText and
// SentCopy. Every wait is bounded by the server's time-out.
class SmtpSender {
public:
    // Why the last send failed: the server's reply that did not fit, or what
    // went wrong with the connection. Never cleared by a send.
    std::string ErrorText;
    // The message as it went on the wire, without the end-of-data line.
    std::string SentCopy;
    // Further header fields of the next plain send ("Name: value").
    std::vector<std::string> ExtraHeaders;

    void SetSentCopyKeeper(SentCopyKeeper* keeper) { keeper_ = keeper; }

    bool SendPlain(const std::string& from, const std::string& to, const std::string& subject,
                   const std::string& body, const SmtpServer& server, SmtpStatusSink* status,
                   const std::string& cc = {});
    bool SendWithAttachments(const std::string& from, const std::string& to,
                             const std::string& subject, const std::string& body,
                             const SmtpServer& server, const std::vector<std::string>& paths,
                             SmtpStatusSink* status, const std::string& cc = {});

    // The same, for a bare server name (see FindSmtpServer).
    bool SendPlain(const std::string& from, const std::string& to, const std::string& subject,
                   const std::string& body, const std::string& server, SmtpStatusSink* status,
                   const std::string& cc = {}) {
        return SendPlain(from, to, subject, body, FindSmtpServer(server), status, cc);
    }

    const std::string& MessageId() const { return messageId_; }
    // Bytes of message data put on the wire by the last send.
    size_t DataBytesSent() const { return dataBytes_; }

private:
    class Session;
    bool Fail(SmtpStatusSink* status, const std::string& text, bool show = true);
    bool Deliver(const OutgoingHeaders& headers, const SmtpServer& server, SmtpStatusSink* status,
                 std::string_view data, std::string_view terminator, bool withProgress);
    bool AppendAttachment(const std::string& path, SmtpStatusSink* status);

    SentCopyKeeper* keeper_ = nullptr;
    std::string messageId_;
    size_t dataBytes_ = 0;
};

} // namespace mornbell::mail
