#pragma once

#include "mail/outgoing_message.h"
#include "mail/smtp_account.h"
#include "mail/smtp_reply.h"
#include "mail/smtp_status_sink.h"

#include <string>
#include <string_view>
#include <vector>

namespace mornbell::mail {

// Where a sent message is kept: the sent-mail folder of the local folders
// takes it. It gets the message in pieces while it goes out, never whole:
// the message as it went on the wire, without the end-of-data line and the
// stuffed periods (a plain message starts with its Return-Path and
// Delivered-To lines). Begin and End come in pairs, once the server takes
// the data.
class SentCopyKeeper {
public:
    virtual ~SentCopyKeeper() = default;
    // `size` is the copy's whole length; `head` its first piece, which holds
    // the whole header block.
    virtual void BeginSentCopy(size_t size, std::string_view head) = 0;
    virtual void AddToSentCopy(std::string_view piece) = 0;
    // The send is over; the copy is kept only when the server accepted the
    // message. Returns whether it was kept.
    virtual bool EndSentCopy(bool accepted) = 0;
};

// One SMTP send: create it, call one send operation, read ErrorText. Every
// wait is bounded by the server's time-out. Attachments are read, encoded
// and sent piece by piece, so that a send holds little more than one piece
// of any attachment.
class SmtpSender {
public:
    // Why the last send failed: the server's reply that did not fit, or what
    // went wrong with the connection. Never cleared by a send.
    std::string ErrorText;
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
    class Data;
    bool Fail(SmtpStatusSink* status, const std::string& text, bool show = true);
    bool Deliver(const OutgoingHeaders& headers, const SmtpServer& server, SmtpStatusSink* status,
                 Data& data, std::string_view terminator, bool withProgress);

    SentCopyKeeper* keeper_ = nullptr;
    std::string messageId_;
    size_t dataBytes_ = 0;
};

} // namespace mornbell::mail
