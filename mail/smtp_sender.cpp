#include "mail/smtp_sender.h"

#include "common/language_table.h"
#include "common/own_lines.h"
#include "common/shown_text.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>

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

// The message data, made piece by piece while it goes out: texts, and
// files encoded in base64 as they are read.
class SmtpSender::Data {
public:
    // `copyOnly` leading bytes belong to the sent copy, not the wire.
    void AddText(std::string text, size_t copyOnly = 0) {
        wireSize_ += text.size() - copyOnly;
        copySize_ += text.size();
        size_t size = text.size();
        parts_.push_back({std::move(text), copyOnly, {}, nullptr, size});
    }

    // Opens the file now, so that one that cannot be read fails the send
    // before it starts; what is sent is what it holds at this moment.
    bool AddFile(const std::string& path) {
        auto in = std::make_unique<std::ifstream>(path, std::ios::binary);
        if (!*in) {
            return false;
        }
        in->seekg(0, std::ios::end);
        std::streamoff size = in->tellg();
        in->seekg(0, std::ios::beg);
        if (size < 0 || !*in) {
            return false;
        }
        size_t encoded = Base64Size(static_cast<size_t>(size));
        wireSize_ += encoded;
        copySize_ += encoded;
        parts_.push_back({{}, 0, path, std::move(in), static_cast<size_t>(size)});
        return true;
    }

    size_t WireSize() const { return wireSize_; }
    size_t CopySize() const { return copySize_; }
    bool AtEnd() const { return next_ >= parts_.size(); }

    // Appends the next piece to `out`; its first `copyOnly` bytes are for the
    // sent copy alone. False, with `failedPath`, when a file could not be
    // read to the size it had.
    bool Next(std::string& out, size_t& copyOnly) {
        copyOnly = 0;
        if (AtEnd()) {
            return true;
        }
        Part& part = parts_[next_];
        if (part.in == nullptr) {
            // A long text goes in slices too; the first piece of the message
            // holds its whole header block, for the sent copy's name.
            size_t n = std::min(kPiece, part.text.size() - part.done);
            if (next_ == 0 && part.done == 0) {
                size_t end = part.text.find("\r\n\r\n");
                n = end == std::string::npos ? part.text.size() : std::max(n, end + 4);
            }
            out.append(part.text, part.done, n);
            copyOnly = part.done == 0 ? part.copyOnly : 0;
            part.done += n;
            if (part.done == part.text.size()) {
                part.text = std::string();
                ++next_;
            }
            return true;
        }
        size_t want = std::min(kReadPiece, part.size - part.done);
        if (want > 0) {
            buffer_.resize(kReadPiece);
            part.in->read(buffer_.data(), static_cast<std::streamsize>(want));
            size_t got = static_cast<size_t>(part.in->gcount());
            if (got != want) {
                failedPath = part.path;
                return false;
            }
            AppendBase64(std::string_view(buffer_.data(), got), out, column_);
            part.done += got;
        }
        if (part.done == part.size) {
            part.in.reset();
            column_ = 0;
            ++next_;
        }
        return true;
    }

    std::string failedPath;

private:
    struct Part {
        std::string text;
        size_t copyOnly;
        std::string path;
        std::unique_ptr<std::ifstream> in; // null for a text
        size_t size;
        size_t done = 0; // bytes of the text or the file taken
    };
    std::vector<Part> parts_;
    size_t next_ = 0;
    size_t column_ = 0;
    size_t wireSize_ = 0;
    size_t copySize_ = 0;
    std::string buffer_;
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
    OutgoingHeaders headers{from, to, cc, subject};
    std::string bad = CheckOutgoingHeaders(headers);
    if (bad.empty()) {
        bad = CheckExtraFields(ExtraHeaders);
    }
    if (!bad.empty()) {
        return Fail(status, bad);
    }
    messageId_ = NewMessageId(from);
    std::string copy = "Return-Path: <" + from + ">\r\nDelivered-To: <" + to + ">\r\n";
    size_t copyOnly = copy.size();
    copy += BuildPlainContent(headers, body, BuildDateHeader(), messageId_, ExtraHeaders);
    Data data;
    data.AddText(std::move(copy), copyOnly);
    return Deliver(headers, server, status, data, "\r\n.\r\n", false);
}

bool SmtpSender::SendWithAttachments(const std::string& from, const std::string& to,
                                     const std::string& subject, const std::string& body,
                                     const SmtpServer& server,
                                     const std::vector<std::string>& paths, SmtpStatusSink* status,
                                     const std::string& cc) {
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
    Data data;
    data.AddText(BuildMultipartHead(headers, body, BuildDateHeader(), messageId_));
    for (const std::string& path : paths) {
        std::string name = BareFileName(path);
        data.AddText(AttachmentPartHead(name, ContentTypeTable::System().TypeOf(name)));
        // A file that cannot be read fails the send: sending the message
        // without it would report success for a message the user did not
        // write.
        if (!data.AddFile(path)) {
            return Fail(status, OwnText(kLineSmtpCannotReadAttachment, {path}));
        }
        data.AddText(std::string("\r\n\r\n") + kMultipartDelimiter);
    }
    data.AddText("--");
    if (!Deliver(headers, server, status, data, "\r\n\r\n.\r\n", true)) {
        return false;
    }
    if (status != nullptr) {
        status->ShowStatus(Lang(1281) + " (100 %)");
    }
    return true;
}

bool SmtpSender::Deliver(const OutgoingHeaders& headers, const SmtpServer& server,
                         SmtpStatusSink* status, Data& data, std::string_view terminator,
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
    if (!session.Expect("MAIL FROM:<" + headers.from + ">\r\n", "MAIL FROM", 2)) {
        return Fail(status, session.problem, false);
    }
    // One RCPT per address of To and Cc; any refusal ends the send.
    for (const std::string* list : {&headers.to, &headers.cc}) {
        for (const std::string& address : SplitRecipients(*list)) {
            if (!session.Expect("RCPT TO:<" + address + ">\r\n", "RCPT TO", 2)) {
                return Fail(status, session.problem, false);
            }
        }
    }
    // The body goes out only after the server said it will take it.
    if (!session.Expect("DATA\r\n", "DATA", 354)) {
        return Fail(status, session.problem, false);
    }
    // The copy is begun with the data; it is kept only once the server
    // accepted the message, and dropped on every way out before that.
    struct CopyScope {
        SentCopyKeeper* keeper;
        bool begun = false;
        ~CopyScope() {
            if (begun) {
                keeper->EndSentCopy(false);
            }
        }
    } copy{keeper_};
    auto t0 = std::chrono::steady_clock::now();
    size_t total = data.WireSize() + terminator.size();
    // Wire bytes made but not sent yet: wire.substr(sent). It is refilled
    // whenever less than a piece waits, so every piece but the last has
    // kPiece bytes, whatever sizes the data comes in.
    std::string wire;
    size_t sent = 0;
    std::string made;
    auto refill = [&]() {
        while (wire.size() - sent < kPiece && !data.AtEnd()) {
            wire.erase(0, sent);
            sent = 0;
            made.clear();
            size_t copyOnly = 0;
            if (!data.Next(made, copyOnly)) {
                return false;
            }
            if (copy.keeper != nullptr) {
                if (!copy.begun) {
                    copy.keeper->BeginSentCopy(data.CopySize(), made);
                    copy.begun = true;
                } else {
                    copy.keeper->AddToSentCopy(made);
                }
            }
            wire.append(made, copyOnly);
        }
        return true;
    };
    DotStuffer stuffer;
    std::string piece;
    piece.reserve(kPiece + kPiece / 16);
    for (size_t offset = 0;; offset += kPiece) {
        if (!refill()) {
            // Without the end-of-data line the server drops what it got.
            return Fail(status, OwnText(kLineSmtpCannotReadAttachment, {data.failedPath}));
        }
        if (sent == wire.size()) {
            break;
        }
        if (status != nullptr) {
            status->Pump();
        }
        piece.clear();
        size_t n = std::min(kPiece, wire.size() - sent);
        stuffer.Feed(std::string_view(wire).substr(sent, n), piece);
        sent += n;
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
    if (copy.begun) {
        copy.begun = false;
        copy.keeper->EndSentCopy(true);
    }
    return true;
}

} // namespace mornbell::mail
