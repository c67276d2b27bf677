#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

struct addrinfo;
struct x509_store_ctx_st;
using X509_STORE_CTX = x509_store_ctx_st;

namespace mornbell::mail {

// How a connection protects itself: in the clear, upgraded after the
// greeting (POP3 STLS, SMTP STARTTLS), or TLS from the first byte. The
// numbers are stored in the account values.
enum class TlsMode { None = 0, Upgrade = 1, Implicit = 2 };

// Codes a connection leaves as its last error. The numbers are fixed: the
// error boxes and the logs show them, and users quote them.
enum NetError : int {
    kNetOk = 0,
    kNetAborted = 10004,             // stop flag or abort switch
    kNetInvalidArgument = 10022,     // also: host name not found
    kNetLineTooLong = 10040,         // a line or reply above its limit
    kNetBadReply = 10043,            // the peer said no, or nonsense
    kNetClosed = 10054,              // the peer closed or reset the connection
    kNetTimedOut = 10060,            // no activity within the time-out
    kNetRefused = 10061,             // nothing listens on that port
    kNetHostNotFound = 10022,        // the same number as kNetInvalidArgument
    kNetTlsFailed = 10901,           // TLS could not be set up
    kNetCertificateRejected = 10902, // the peer's certificate did not verify
    kNetTooSlow = 10904              // a reply passed its overall deadline
};

// English text of a code for error reports and traces.
std::string NetErrorText(int code);

// A SHA-256 fingerprint as stored: 64 hex digits in lower case. Other
// text (a damaged or hand-edited value) gives an empty string, which pins
// nothing.
std::string NormalisedSha256(std::string_view hex);
// "AA:BB:..." for showing a fingerprint to the user.
std::string FingerprintText(std::string_view hex);

struct TransportOptions {
    // Longest wait for any progress (connect, handshake, each read and write).
    int timeoutMs = 10000;
    // Verify the peer's certificate against the system's trust store and the
    // host name. Only the user turns this off, per account.
    bool verifyCertificate = true;
    // Lower-case hex of the SHA-256 over the DER of the one certificate the
    // user trusts for this account. When set (and verifying), the peer is
    // accepted only with exactly that leaf certificate: the trust store and
    // the host name are not asked, since the user vouched for the key.
    std::string pinnedSha256;
    // An extra abort switch (the mail page's Abort); g_stopThreads is always
    // honoured as well. Any non-zero value aborts the wait.
    const std::atomic<int>* abortFlag = nullptr;
    // Besides the inactivity time-out: a reply begun with StartReply() fails
    // with kNetTooSlow once it has taken longer than replyDeadlineMs plus one
    // second for every lowSpeedBytesPerSecond bytes received since. A peer
    // that sends a byte now and then is given up on all the same. 0: none.
    long long replyDeadlineMs = 0;
    size_t lowSpeedBytesPerSecond = 0;
};

// One TCP connection to a mail server, optionally under TLS, with buffered
// line reading. Every wait is a poll() bounded by the time-out and broken by
// the abort switches, so a silent peer never blocks a thread for longer than
// the time-out and shutdown is never held up. Used by the POP3 and SMTP
// clients; all operations return true on success and leave a NetError
// otherwise.
class Connection {
public:
    Connection();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Resolves `host` (name or address, IPv4 or IPv6), tries each address in
    // turn and, for TlsMode::Implicit, runs the TLS handshake at once.
    bool Open(const std::string& host, int port, TlsMode mode, const TransportOptions& options);
    // Starts TLS on an open plain connection (after STLS / STARTTLS was
    // accepted). Bytes already buffered from the plain part are refused: a
    // peer that sends them is trying to inject data into the TLS session.
    bool StartTls();
    void Close();

    bool IsOpen() const { return fd_ >= 0; }
    bool IsTls() const;

    bool Send(std::string_view bytes);
    // For pipelined commands: writes while reading whatever the peer sends
    // into the line buffer, so that a peer answering the commands already
    // written never waits on us while we wait on it. Returns once all bytes
    // are written, or early once the socket takes no more and `readAhead`
    // unread bytes wait in the buffer; `written` says how many went out.
    // After an early return the rest must be offered again, starting at the
    // same byte (TLS resumes a write it began).
    bool SendReading(std::string_view bytes, size_t readAhead, size_t& written);

    // Starts the overall deadline of the next reply (see TransportOptions).
    void StartReply();

    // One line without its CR LF (a bare LF also ends a line). The view is
    // valid until the next read. A line longer than maxLength fails with
    // kNetLineTooLong and the connection stays usable only for Close().
    bool ReadLine(std::string_view& line, size_t maxLength);

    // Waits at most ms for bytes to read without counting the wait as a
    // time-out (an IMAP IDLE): 1 when bytes are buffered, 0 when none came,
    // -1 on a failure (the peer closed, an abort switch), left as the error.
    int WaitReadable(int ms);

    // Appends exactly n more bytes to `out` (an IMAP literal), reading them
    // as they come: `out` grows with what arrived, never ahead of it.
    bool ReadExact(std::string& out, size_t n);

    // Bytes received since the last ReadLine started (for progress).
    size_t BytesReceived() const { return received_; }

    int LastError() const { return error_; }
    // Detail for the last error (the resolver's or TLS library's own words).
    const std::string& ErrorDetail() const { return detail_; }
    // Lower-case hex SHA-256 of the peer's leaf certificate as the last
    // handshake saw it (kept after a rejection, so the user can be shown
    // it); empty when none was received.
    const std::string& PeerFingerprint() const { return peerFingerprint_; }
    // What was received of an unfinished line when a read failed (its
    // first maxBytes).
    std::string PendingText(size_t maxBytes = std::string::npos) const;

private:
    bool Fail(int code, std::string detail = {});
    bool Aborted() const;
    // Milliseconds left of the reply's deadline; LLONG_MAX without one.
    long long ReplyTimeLeftMs() const;
    // Waits until the socket is readable (events = POLLIN) or writable
    // (POLLOUT), at most until the deadline counted from the last progress.
    bool WaitFor(short events, short* revents = nullptr);
    bool Fill();
    // Makes room for one more read at the end of the line buffer.
    void MakeRoom();
    // One read without waiting; false only on a failure (the peer closed
    // counts as one).
    bool ReadAvailable();
    bool Handshake();
    bool ConnectTo(const ::addrinfo* ai);
    static int OnVerify(int preverifyOk, X509_STORE_CTX* store);

    struct Tls;
    int fd_ = -1;
    std::unique_ptr<Tls> tls_;
    std::string host_;
    TransportOptions options_;
    std::string buffer_;
    size_t start_ = 0; // first unread byte of buffer_
    size_t end_ = 0;   // one past the last received byte
    size_t received_ = 0;
    int error_ = kNetOk;
    std::string detail_;
    std::string peerFingerprint_;
    long long lastActivityMs_ = 0;
    long long replyStartMs_ = -1; // -1: no reply timed
    size_t replyBytes_ = 0;
};

} // namespace mornbell::mail
