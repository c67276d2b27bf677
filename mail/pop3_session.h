#pragma once

#include "mail/mailbox_session.h"
#include "mail/pop3_limits.h"
#include "mail/pop3_reply.h"
#include "mail/transport.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

namespace mornbell::mail {

// Codes a session leaves as its last error, beside the connection's NetError.
enum Pop3Error : int {
    kPop3BadArgument = 87,      // CR, LF or NUL in a user name or password
    kPop3UserRejected = 1316,   // USER answered -ERR
    kPop3PassRejected = 1326,   // PASS answered -ERR
    kPop3NoStls = 10903,        // STLS asked for but not offered or refused
    kPop3NoSuchMessage = 10905, // a number the server's listing does not hold
};

// English text of a session's error code (POP3 codes and NetError).
std::string Pop3ErrorText(int code);

struct Pop3Options {
    TlsMode security = TlsMode::Implicit;
    bool verifyCertificate = true;
    // The one certificate trusted for the account (see TransportOptions).
    std::string pinnedSha256;
    int timeoutMs = 10000; // inactivity time-out
    const std::atomic<int>* abortFlag = nullptr;
    // Percent of a transfer above 3000 bytes; -1 hides the display.
    std::function<void(int percent)> progress;
    // The trace switch: each step's text, never a password.
    std::function<void(const std::string& text)> trace;
    // A message larger than this is refused rather than read into memory.
    size_t maxMessageBytes = kPop3MessageBytes;
};

// A blocking POP3 client over one connection. Operations return 1 on
// success and 0 on failure (Size, Top and Retr also kNoSuchMessage); after a
// failure LastError() holds the code and LastResponse() what was read.
class Pop3Session final : public MailboxSession {
public:
    explicit Pop3Session(Pop3Options options = {});
    ~Pop3Session() override;
    Pop3Session(const Pop3Session&) = delete;
    Pop3Session& operator=(const Pop3Session&) = delete;

    int Connect(const std::string& host, const std::string& user, const std::string& password,
                int port);
    int Quit() override;
    int Stat(int& count, uint64_t& size) override;
    int List() override;
    int Size(int n, uint32_t& size) override;
    int Top(int n, std::string& headers) override;
    int Retr(int n, std::string& message) override;
    int Dele(int n) override;
    // Loads the unique-ids; 0 when the server does not offer UIDL.
    int Uidl() override;

    // The TOP commands are sent ahead of their replies when the server
    // announces PIPELINING, bounded by the bytes of the replies in flight
    // (see pop3_limits.h).
    int TopRange(int first, int last,
                 const std::function<bool(int n, const std::string& headers)>& each) override;

    bool Connected() const override { return connected_; }
    bool Pipelines() const override { return HasCapability("PIPELINING"); }
    bool HasCapability(std::string_view name) const;
    bool IsTls() const { return conn_.IsTls(); }
    int Count() const { return count_; }
    std::string UidOf(int n) const override;
    const NumberTable<uint32_t>& Sizes() const { return sizes_; }

    int LastError() const override { return error_; }
    const std::string& LastResponse() const override { return lastResponse_; }
    std::string LastErrorText() const override { return Pop3ErrorText(error_); }
    std::string LastErrorDetail() const override { return conn_.ErrorDetail(); }
    std::string PeerCertificateSha256() const override { return conn_.PeerFingerprint(); }
    void SetTimeout(int ms) { options_.timeoutMs = ms; }

private:
    int Fail(int code);
    // Both end the conversation: the rest of the reply is still coming.
    int FailFromConnection();
    int FailOverBudget(std::string_view line);
    void Trace(const std::string& text, const std::string& detail = {});
    bool SendCommand(const std::string& verb, std::string_view argument = {});
    // Reads one status line; false on a network failure or a negative reply.
    bool ReadStatus(std::string& line);
    // Reads the lines behind a positive status line up to the lone ".".
    bool ReadBody(std::string& out, size_t expected, ReplyBudget budget, bool withProgress);
    bool ReadListing(ReplyBudget budget, const std::function<void(std::string_view)>& each);
    int Capa();
    // The reply of CAPA after the command was sent.
    int ReadCapa();
    // The replies of LIST and UIDL after their command was sent.
    int ReadSizes();
    int ReadUids();
    int PrepareMessage(int n, uint32_t& size);

    Pop3Options options_;
    Connection conn_;
    int count_ = 0;
    bool sizesLoaded_ = false;
    bool countKnown_ = false;
    bool connected_ = false;
    bool capaAnswered_ = false;
    bool uidlLoaded_ = false;
    std::vector<std::string> capabilities_;
    NumberTable<uint32_t> sizes_;
    NumberTable<std::string> uids_;
    std::string lastResponse_;
    int error_ = 0;
};

} // namespace mornbell::mail
