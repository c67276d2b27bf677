#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace mornbell::mail {

struct MailAccount;

// The distinct result of Size, Top and Retr for a number that the mailbox's
// listing does not hold ("all bits set").
inline constexpr int kNoSuchMessage = -1;

// One logged-in conversation with a mailbox, whatever the protocol. Messages
// are numbered 1..count as the last Stat found them. Operations return 1 on
// success and 0 on failure (Size, Top and Retr also kNoSuchMessage); after a
// failure LastError() holds the code and LastResponse() what the server said.
class MailboxSession {
public:
    virtual ~MailboxSession() = default;

    // The number of messages and their total size.
    virtual int Stat(int& count, uint64_t& size) = 0;
    // Loads the size of every message.
    virtual int List() = 0;
    virtual int Size(int n, uint32_t& size) = 0;
    // The header block of message n.
    virtual int Top(int n, std::string& headers) = 0;
    // The header blocks of messages first..last, in order, handed to `each`
    // (which may return false to stop).
    virtual int TopRange(int first, int last,
                         const std::function<bool(int n, const std::string& headers)>& each) = 0;
    // The whole message as the server holds it.
    virtual int Retr(int n, std::string& message) = 0;
    // Marks message n deleted; the deletion takes effect with a clean Quit.
    virtual int Dele(int n) = 0;
    // Loads the unique-ids; 0 when the server does not offer them.
    virtual int Uidl() = 0;
    // Unique-id of message n after Uidl(), else empty.
    virtual std::string UidOf(int n) const = 0;
    // Where unique-ids are "epoch.number" (IMAP's UIDVALIDITY and UID), the
    // epoch; empty for a protocol whose ids carry no such part.
    virtual std::string UidEpoch() const { return {}; }
    // Ends the conversation; 1 when the server confirmed it.
    virtual int Quit() = 0;

    virtual bool Connected() const = 0;
    // True when TopRange sends its commands ahead of the replies.
    virtual bool Pipelines() const { return false; }
    virtual int LastError() const = 0;
    virtual const std::string& LastResponse() const = 0;
    // English text of LastError().
    virtual std::string LastErrorText() const = 0;
    // The system's own words for the failure ("Connection refused",
    // "certificate has expired"), empty when it gave none.
    virtual std::string LastErrorDetail() const { return {}; }
    // Lower-case hex SHA-256 of the server's certificate as last seen (also
    // after it was rejected); empty without TLS or a certificate.
    virtual std::string PeerCertificateSha256() const { return {}; }
};

struct MailboxSessionOptions {
    int timeoutMs = 10000; // inactivity time-out
    const std::atomic<int>* abortFlag = nullptr;
    // Percent of a long transfer; -1 hides the display.
    std::function<void(int percent)> progress;
};

// Opens a session with the account's mailbox in the account's protocol,
// security and certificate rule, and logs in. Never null: when connecting
// or logging in fails, the session is not Connected() and its LastError()
// and LastResponse() say why.
std::unique_ptr<MailboxSession> OpenMailboxSession(const MailAccount& account,
                                                   MailboxSessionOptions options);

} // namespace mornbell::mail
