#include "mail/smtp_sender.h"

#include "common/language_table.h"
#include "common/own_lines.h"
#include "common/shown_text.h"

#include <chrono>
#include <cstdio>
#include <fstream>

namespace mornbell::mail {
namespace {

// Message data goes out in pieces of this size; only the last one waits for
// a reply.
constexpr size_t kPiece = 64 * 1024;
// Attachments are read and encoded in pieces of whole base64 lines.
constexpr size_t kReadPiece = 57 * 1024;

std::string WithoutLineBreaks(std::string text) {
    std::string out;
    for (char c : text) {
        if (c != '\r' && c != '\n') {
            out += c;
        }
    }
    return out;
}

double SecondsSince(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

} // namespace

// The command dialogue over one connection.
class SmtpSender::Session {
public:
    Session(const SmtpServer& server) : server_(server) {}

    Connection& Link() { return link_; }

    // Why the last step failed, for ErrorText.
    std::string problem;

    bool ReadReply(SmtpReply& reply, const std::string& waitingFor) {
        SmtpReplyParser parser;
        std::string_view line;
        while (parser.Current() == SmtpReplyParser::State::NeedMore) {
            if (!link_.ReadLine(line, kSmtpReplyLineMax)) {
                problem = LinkProblem(waitingFor);
                return false;
            }
            parser.Feed(line);
        }
        reply = parser.Reply();
        if (parser.Current() == SmtpReplyParser::State::Failed) {
            problem = OwnText(kLineSmtpWrongResponse, {ShownText(reply.Text())}) + " (" +
                      parser.Problem() + ")";
            return false;
        }
        return true;
    }

    // Sends a command and reads its whole reply; `shown` names the command
    // in error texts (AUTH lines carry secrets and are never shown).
    bool Command(const std::string& text, const std::string& shown, SmtpReply& reply) {
        if (!link_.Send(text)) {
            problem = LinkProblem(shown);
            return false;
        }
        return ReadReply(reply, shown);
    }

    // The same, and the reply must have the code `want` (or any 2xx for 2).
    bool Expect(const std::string& text, const std::string& shown, int want) {
        SmtpReply reply;
        if (!Command(text, shown, reply)) {
            return false;
        }
        bool ok = want < 10 ? reply.code / 100 == want : reply.code == want;
        if (!ok) {
            problem = ShownText(reply.Text());
        }
        return ok;
    }

    std::string LinkProblem(const std::string& waitingFor) const {
        int code = link_.LastError();
        if (code == kNetTimedOut) {
            return OwnText(kLineSmtpNoAnswerWithin,
                           {std::to_string(server_.timeoutMs / 1000), waitingFor});
        }
        std::string text = NetErrorText(code);
        if (!link_.ErrorDetail().empty()) {
            text += " (" + WithoutLineBreaks(link_.ErrorDetail()) + ")";
        }
        return text + " [" + waitingFor + "]";
    }

private:
    const SmtpServer& server_;
    Connection link_;
};

bool SmtpSender::Fail(SmtpStatusSink* status, const std::string& text, bool show) {
    ErrorText = text;
    if (status != nullptr && show) {
        status->ShowStatus(text);
    }
    return false;
}

bool SmtpSender::SendPlain(const std::string& from, const std::string& to,
                           const std::string& subject, const std::string& body,
                           const SmtpServer& server, SmtpStatusSink* status,
                           const std::string& cc) {
    SentCopy.clear();
    OutgoingHeaders headers{from, to, cc, subject};
    std::string bad = CheckOutgoingHeaders(headers);
    if (bad.empty()) {
        bad = CheckExtraFields(ExtraHeaders);
    }
    if (!bad.empty()) {
        return Fail(status, bad);
    }
    messageId_ = NewMessageId(from);
    std::string content =
        BuildPlainContent(headers, body, BuildDateHeader(), messageId_, ExtraHeaders);
    SentCopy = "Return-Path: <" + from + ">\r\nDelivered-To: <" + to + ">\r\n";
    size_t start = SentCopy.size();
    SentCopy += content;
    content = std::string();
    return Deliver(headers, server, status, std::string_view(SentCopy).substr(start), "\r\n.\r\n",
                   false);
}

bool SmtpSender::AppendAttachment(const std::string& path, SmtpStatusSink* status) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    in.seekg(0, std::ios::end);
    std::streamoff size = in.tellg();
    in.seekg(0, std::ios::beg);
    if (size < 0) {
        return false;
    }
    std::string name = BareFileName(path);
    size_t rollback = SentCopy.size();
    SentCopy += AttachmentPartHead(name, ContentTypeTable::System().TypeOf(name));
    SentCopy.reserve(SentCopy.size() + Base64Size(static_cast<size_t>(size)) + 64);
    std::string piece(kReadPiece, '\0');
    size_t column = 0;
    size_t done = 0;
    std::string shown;
    for (;;) {
        in.read(piece.data(), static_cast<std::streamsize>(piece.size()));
        size_t got = static_cast<size_t>(in.gcount());
        if (got == 0) {
            break;
        }
        if (status != nullptr) {
            char percent[32];
            std::snprintf(percent, sizeof percent, "  (%d %%)",
                          size > 0 ? static_cast<int>(done * 100 / static_cast<size_t>(size)) : 0);
            std::string text = Lang(1314) + " " + name + percent;
            if (text != shown) {
                status->ShowStatus(text);
                shown = text;
            }
            status->Pump();
        }
        AppendBase64(std::string_view(piece.data(), got), SentCopy, column);
        done += got;
        if (got < piece.size()) {
            break;
        }
    }
    if (in.bad()) {
        SentCopy.resize(rollback);
        return false;
    }
    SentCopy += "\r\n\r\n";
    SentCopy += kMultipartDelimiter;
    return true;
}

bool SmtpSender::SendWithAttachments(const std::string& from, const std::string& to,
                                     const std::string& subject, const std::string& body,
                                     const SmtpServer& server,
                                     const std::vector<std::string>& paths, SmtpStatusSink* status,
                                     const std::string& cc) {
    SentCopy.clear();
    if (status != nullptr) {
        status->ShowStatus(Lang(1314));
    }
    OutgoingHeaders headers{from, to, cc, subject};
    std::string bad = CheckOutgoingHeaders(headers);
    for (const std::string& path : paths) {
        if (bad.empty() && HasLineBreak(BareFileName(path))) {
            bad = OwnText(kLineSmtpLineBreakInAttachmentName, {WithoutLineBreaks(path)});
        }
    }
    if (!bad.empty()) {
        return Fail(status, bad);
    }
    messageId_ = NewMessageId(from);
    SentCopy = BuildMultipartHead(headers, body, BuildDateHeader(), messageId_);
    for (const std::string& path : paths) {
        // A file that cannot be read fails the send: sending the message
        // without it would report success for a message the user did not
        // write.
        if (!AppendAttachment(path, status)) {
            SentCopy.clear();
            SentCopy.shrink_to_fit();
            return Fail(status, OwnText(kLineSmtpCannotReadAttachment, {path}));
        }
    }
    SentCopy += "--";
    if (!Deliver(headers, server, status, SentCopy, "\r\n\r\n.\r\n", true)) {
        return false;
    }
    if (status != nullptr) {
        status->ShowStatus(Lang(1281) + " (100 %)");
    }
    return true;
}

bool SmtpSender::Deliver(const OutgoingHeaders& headers, const SmtpServer& server,
                         SmtpStatusSink* status, std::string_view data, std::string_view terminator,
                         bool withProgress) {
    dataBytes_ = 0;
    if (HasLineBreak(server.host) || server.host.empty()) {
        return Fail(status, OwnText(kLineSmtpBadServerName));
    }
    if (status != nullptr) {
        status->ShowStatus(Lang(334) + " " + server.host);
    }
    Session session(server);
    Connection& link = session.Link();
    TransportOptions options;
    options.timeoutMs = server.timeoutMs;
    options.verifyCertificate = server.verifyCertificate;
    TlsMode mode = server.security == TlsMode::Implicit ? TlsMode::Implicit : TlsMode::None;
    if (!link.Open(server.host, server.port, mode, options)) {
        std::string text = Lang(441) + " " + server.host + ": " + NetErrorText(link.LastError());
        if (!link.ErrorDetail().empty()) {
            text += " (" + WithoutLineBreaks(link.ErrorDetail()) + ")";
        }
        return Fail(status, text);
    }
    if (status != nullptr) {
        status->ShowStatus(Lang(1281));
    }
    SmtpReply reply;
    if (!session.ReadReply(reply, OwnText(kLineSmtpWaitingForGreeting))) {
        return Fail(status, session.problem);
    }
    if (reply.code != 220) {
        return Fail(status, OwnText(kLineSmtpWrongResponse, {ShownText(reply.Text())}));
    }
    // EHLO first; a server that refuses it gets HELO and no extensions.
    SmtpCapabilities caps;
    auto hello = [&]() {
        if (!session.Command("EHLO " + server.host + "\r\n", "EHLO", reply)) {
            return false;
        }
        if (reply.code == 250) {
            caps = SmtpCapabilities::FromEhlo(reply);
            return true;
        }
        caps = SmtpCapabilities();
        return session.Expect("HELO " + server.host + "\r\n", "HELO", 250);
    };
    if (!hello()) {
        return Fail(status, session.problem);
    }
    if (server.security == TlsMode::Upgrade) {
        // Never fall back to the clear: the user asked for encryption.
        if (!caps.startTls) {
            return Fail(status, OwnText(kLineSmtpNoStartTls, {server.host}));
        }
        if (!session.Expect("STARTTLS\r\n", "STARTTLS", 220)) {
            return Fail(status, session.problem);
        }
        if (!link.StartTls()) {
            return Fail(status, session.LinkProblem(OwnText(kLineSmtpWaitingForTls)));
        }
        if (!hello()) {
            return Fail(status, session.problem);
        }
    }
    // The password only ever travels encrypted.
    if (!server.login.empty() && !server.password.empty() && caps.auth && link.IsTls()) {
        if (caps.authPlain) {
            std::string token = Base64Plain(std::string(1, '\0') + server.login +
                                            std::string(1, '\0') + server.password);
            if (!session.Expect("AUTH PLAIN " + token + "\r\n", "AUTH", 235)) {
                return Fail(status, OwnText(kLineSmtpAuthFailed, {session.problem}));
            }
        } else if (caps.authLogin) {
            if (!session.Expect("AUTH LOGIN\r\n", "AUTH", 334) ||
                !session.Expect(Base64Plain(server.login) + "\r\n", "AUTH", 334) ||
                !session.Expect(Base64Plain(server.password) + "\r\n", "AUTH", 235)) {
                return Fail(status, OwnText(kLineSmtpAuthFailed, {session.problem}));
            }
        }
    }
    if (!session.Expect("MAIL FROM:<" + headers.from + ">\r\n", "MAIL FROM", 2) ||
        !session.Expect("RCPT TO:<" + headers.to + ">\r\n", "RCPT TO", 2) ||
        (!headers.cc.empty() &&
         !session.Expect("RCPT TO:<" + headers.cc + ">\r\n", "RCPT TO", 2))) {
        return Fail(status, session.problem, false);
    }
    // The body goes out only after the server said it will take it.
    if (!session.Expect("DATA\r\n", "DATA", 354)) {
        return Fail(status, session.problem, false);
    }
    auto t0 = std::chrono::steady_clock::now();
    size_t total = data.size() + terminator.size();
    DotStuffer stuffer;
    std::string piece;
    piece.reserve(kPiece + kPiece / 16);
    for (size_t offset = 0; offset < data.size(); offset += kPiece) {
        if (status != nullptr) {
            status->Pump();
        }
        piece.clear();
        stuffer.Feed(data.substr(offset, kPiece), piece);
        if (!link.Send(piece)) {
            return Fail(status, session.LinkProblem(OwnText(kLineSmtpWaitingForData)), false);
        }
        dataBytes_ += piece.size();
        if (withProgress && status != nullptr) {
            char text[64];
            std::snprintf(text, sizeof text, " (%.1f %%", offset * 100.0 / total);
            std::string line = Lang(1281) + text;
            double seconds = SecondsSince(t0);
            if (seconds >= 1.0) {
                std::snprintf(text, sizeof text, "  -  %.2f ", offset / seconds / 1024);
                line += text + Lang(1316) + ")";
            } else {
                line += ")";
            }
            status->ShowStatus(line);
        }
    }
    if (!link.Send(terminator)) {
        return Fail(status, session.LinkProblem(OwnText(kLineSmtpWaitingForDataEnd)), false);
    }
    dataBytes_ += terminator.size();
    if (!session.ReadReply(reply, OwnText(kLineSmtpWaitingForDataEnd))) {
        return Fail(status, session.problem, false);
    }
    if (!reply.Positive()) {
        return Fail(status, ShownText(reply.Text()), false);
    }
    // A polite goodbye; the message is already accepted, so its answer does
    // not matter.
    link.Send("QUIT\r\n");
    link.Close();
    if (keeper_ != nullptr) {
        keeper_->KeepSentCopy(SentCopy);
    }
    return true;
}

} // namespace mornbell::mail
