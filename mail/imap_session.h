#pragma once

#include "mail/imap_reply.h"
#include "mail/mailbox_session.h"
#include "mail/transport.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace mornbell::mail {

// Codes a session leaves as its last error, beside the connection's NetError.
enum ImapError : int {
    kImapBadArgument = 87,      // CR, LF or NUL in a user name, password or folder
    kImapLoginRejected = 1326,  // LOGIN or AUTHENTICATE answered NO
    kImapNoStartTls = 10903,    // STARTTLS asked for but not offered or refused
    kImapNoSuchMessage = 10905, // a number the listing does not hold, or a vanished message
    kImapNotOverTls = 10906,    // the login would travel unencrypted
    kImapSelectFailed = 10907,  // SELECT answered NO or BAD
    kImapNoLoginMethod = 10908, // neither LOGIN nor AUTHENTICATE PLAIN is allowed
};

struct ImapOptions {
    TlsMode security = TlsMode::Implicit;
    bool verifyCertificate = true;
    // The one certificate trusted for the account (see TransportOptions).
    std::string pinnedSha256;
    int timeoutMs = 10000; // inactivity time-out
    const std::atomic<int>* abortFlag = nullptr;
    // -1 hides the display; 100 when a body arrived.
    std::function<void(int percent)> progress;
    // Each step's text, never a password.
    std::function<void(const std::string& text)> trace;
    // A message larger than this is refused rather than read into memory.
    size_t maxMessageBytes = kImapMessageBytes;
    // The one folder this session selects.
    std::string folder = "INBOX";
};

// A blocking IMAP4rev1 client over one connection, with one folder
// selected. Messages are numbered 1..count in the order of their UIDs as
// the listing found them; the unique-id of a message is "UIDVALIDITY.UID",
// so a folder that was recreated shares no id with its old messages.
// Reading never sets \Seen; deleting flags \Deleted and, at Quit, removes
// exactly those messages with UID EXPUNGE where the server offers UIDPLUS
// (a bare EXPUNGE would also remove what other clients flagged).
class ImapSession final : public MailboxSession {
public:
    explicit ImapSession(ImapOptions options = {});
    ~ImapSession() override;
    ImapSession(const ImapSession&) = delete;
    ImapSession& operator=(const ImapSession&) = delete;

    int Connect(const std::string& host, const std::string& user, const std::string& password,
                int port);
    int Quit() override;
    // Loads the listing (one UID FETCH of sizes, flags and header blocks).
    int Stat(int& count, uint64_t& size) override;
    int List() override;
    int Size(int n, uint32_t& size) override;
    int Top(int n, std::string& headers) override;
    int TopRange(int first, int last,
                 const std::function<bool(int n, const std::string& headers)>& each) override;
    int Retr(int n, std::string& message) override;
    int Dele(int n) override;
    int Uidl() override;
    std::string UidOf(int n) const override;
    std::string UidEpoch() const override {
        return uidValidity_ != 0 ? std::to_string(uidValidity_) : std::string();
    }
    // Sets or clears \Seen of message n.
    int SetSeen(int n, bool seen);

    // Waits in IDLE until the server reports messages added or removed
    // (`changed`), maxMs pass, or keepWaiting() turns false (asked a few
    // times a second); then ends it with DONE. 1 when the conversation is
    // in step again; 0 on a failure, or with the session still Connected()
    // when the server refused IDLE.
    int Idle(int maxMs, const std::function<bool()>& keepWaiting, bool& changed);
    // NOOP, which brings the server's news of the folder (`changed`).
    int Noop(bool& changed);
    // The folder's message count as the server last reported it.
    uint32_t Exists() const { return exists_; }

    bool Connected() const override { return connected_; }
    // The listing brings every header block in one command.
    bool Pipelines() const override { return true; }
    bool HasCapability(std::string_view name) const;
    bool IsTls() const { return conn_.IsTls(); }
    uint32_t UidValidity() const { return uidValidity_; }
    // The server's UID of message n, 0 when the listing does not hold it.
    uint32_t ServerUid(int n) const;
    // \Seen of message n as the listing found it (and SetSeen left it).
    bool Seen(int n) const;

    int LastError() const override { return error_; }
    const std::string& LastResponse() const override { return lastResponse_; }
    std::string LastErrorText() const override;
    std::string LastErrorDetail() const override { return conn_.ErrorDetail(); }
    std::string PeerCertificateSha256() const override { return conn_.PeerFingerprint(); }

private:
    struct Entry {
        uint32_t uid = 0;
        uint32_t size = 0;
        bool seen = false;
        bool deleted = false; // by this session
        std::string headers;
    };
    using Untagged = std::function<bool(ImapReply& reply)>;

    int Fail(int code);
    int FailFromConnection();
    int FailProtocol(const std::string& why, const std::string& kept);
    void Trace(const std::string& text);
    // Reads one whole reply of at most maxBytes.
    bool ReadReply(ImapReply& out, size_t maxBytes);
    // Sends "tag command" and reads until its tagged reply, which is left in
    // `done`. Untagged replies go to `each` first (false: a protocol error);
    // those it leaves are taken for the session's state. At most maxUntagged
    // of them, each of at most replyBytes. On a continuation `more` gives
    // the next line to send (none: the command is cancelled).
    bool Run(const std::string& command, ImapReply& done, const Untagged& each = {},
             size_t replyBytes = kImapLineBytes, size_t maxUntagged = kImapUntaggedSlack,
             const std::function<bool(const ImapReply&, std::string&)>& more = {},
             const std::string& shown = {});
    // State carried by any untagged reply (EXISTS, CAPABILITY, a BYE).
    void TakeState(const ImapReply& reply);
    void TakeCapabilities(std::string_view words);
    bool Capability();
    bool Login(const std::string& user, const std::string& password);
    bool Select();
    bool LoadListing();
    // Replaces the server's stand-ins for NUL bytes in a fetched message by
    // the NULs, where the server can say which bytes they were.
    void TakeExactBytes(uint32_t uid, std::string& message);
    const Entry* Find(int n) const;
    // Notes what an untagged reply says of the folder's messages.
    void NoteChange(const ImapReply& reply, bool& changed) const;
    int Prepare(int n, const Entry*& entry);

    ImapOptions options_;
    Connection conn_;
    bool connected_ = false;
    bool listed_ = false;
    bool byeSeen_ = false;
    unsigned tagCounter_ = 0;
    uint32_t exists_ = 0;
    uint32_t uidValidity_ = 0;
    std::vector<std::string> capabilities_;
    std::vector<Entry> entries_;
    std::vector<uint32_t> toExpunge_;
    std::string lastResponse_;
    int error_ = 0;
};

} // namespace mornbell::mail
