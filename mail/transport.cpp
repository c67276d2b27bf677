/*
 * Runs one non-blocking TCP connection, plain or under OpenSSL, with its time limits, abort checks
 * and line buffering. Open resolves the host, tries the addresses through ConnectTo and, for
 * implicit TLS, goes on to Handshake; StartTls reaches the same Handshake later on a plain socket.
 * Received bytes land in buffer_ between start_ and end_, put there by Fill or ReadAvailable and
 * taken out by ReadLine and ReadExact. When the socket isn't ready, connecting, handshaking,
 * sending and Fill all wait in WaitFor, which measures from lastActivityMs_ and from the reply
 * deadline set by StartReply. Failures go through Fail, which stores the code and detail that the
 * caller reads after a false return.
 */
#include "mail/transport.h"

#include "common/app_state.h"
#include "common/hex_text.h"
#include "common/own_lines.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <ctime>

namespace mornbell::mail {
namespace {

// The least free space MakeRoom leaves behind the received bytes, and so the least room a single
// read is offered.
constexpr size_t kChunk = 64 * 1024;
// Slice of each poll, so that the abort switches are seen promptly.
constexpr int kAbortSliceMs = 100;

// Taken from the steady clock, so a change of the system time can't stretch or cut a time-out. The
// value has no meaning as a date; only differences between two calls count.
long long NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool IsAddressLiteral(const std::string& host) {
    unsigned char buf[sizeof(in6_addr)];
    return inet_pton(AF_INET, host.c_str(), buf) == 1 ||
           inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

// Empties this thread's OpenSSL error queue, oldest entry first, and joins the entries with "; ".
// Because reading removes them, a second call straight after gives an empty string. Each entry is
// cut to fit 256 bytes.
std::string TlsErrorQueueText() {
    std::string text;
    unsigned long e;
    while ((e = ERR_get_error()) != 0) {
        char buf[256];
        ERR_error_string_n(e, buf, sizeof buf);
        if (!text.empty()) {
            text += "; ";
        }
        text += buf;
    }
    return text;
}

// The TLS library writes with write(), which raises SIGPIPE when the peer
// has gone. Block it on this thread for the call and swallow one that is
// left pending, so a dropped connection is an error, not the end of the
// program.
class SigpipeGuard {
public:
    SigpipeGuard() {
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        // A SIGPIPE that was pending before the guard belongs to someone else, so the destructor
        // must then leave it pending and not swallow it.
        wasPending_ = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &pipe, &old_);
    }
    ~SigpipeGuard() {
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        if (!wasPending_) {
            timespec zero{0, 0};
            // With a zero time-out sigtimedwait takes a pending signal or returns -1 at once. This
            // has to come before the old mask is restored, or the pending signal would be
            // delivered at that moment.
            while (sigtimedwait(&pipe, nullptr, &zero) > 0) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    }

private:
    sigset_t old_;
    bool wasPending_ = false;
};

// Hashes the certificate's DER form. A null certificate or a failed digest gives an empty string,
// which can't equal a 64-digit pin, so a pinned handshake then ends in a rejection.
std::string CertificateSha256(X509* cert) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (cert == nullptr || X509_digest(cert, EVP_sha256(), md, &len) != 1) {
        return {};
    }
    return HexOf(md, len);
}

} // namespace

// The length is checked before anything else, so a fingerprint written with colons gives an empty
// result too. Handshake relies on the lower-case form, since it compares the pin with the peer's
// fingerprint as plain strings.
std::string NormalisedSha256(std::string_view hex) {
    if (hex.size() != 64) {
        return {};
    }
    std::string out;
    for (char c : hex) {
        if (c >= 'A' && c <= 'F') {
            c = static_cast<char>(c - 'A' + 'a');
        }
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return {};
        }
        out += c;
    }
    return out;
}

std::string FingerprintText(std::string_view hex) {
    std::string text;
    for (size_t i = 0; i < hex.size(); ++i) {
        // A colon goes before each even position but the first: "ab12cd" becomes "AB:12:CD".
        if (i > 0 && i % 2 == 0) {
            text += ':';
        }
        char c = hex[i];
        text += c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    }
    return text;
}

// Owns the OpenSSL objects of one session. Either pointer may still be null when Handshake gives
// up half-way, so the destructor tests both. The socket is not owned here: SSL_set_fd leaves it
// open when the SSL is freed, and Close closes it.
struct Connection::Tls {
    SSL_CTX* ctx = nullptr;
    SSL* ssl = nullptr;
    ~Tls() {
        if (ssl != nullptr) {
            SSL_free(ssl);
        }
        if (ctx != nullptr) {
            SSL_CTX_free(ctx);
        }
    }
};

std::string NetErrorText(int code) {
    switch (code) {
    case kNetOk:
        return OwnText(kLineNetOk);
    case kNetAborted:
        return OwnText(kLineNetAborted);
    // Also serves kNetHostNotFound, which has the same number; a case of its own would be a
    // duplicate and not compile.
    case kNetInvalidArgument:
        return OwnText(kLineNetInvalidArgument);
    case kNetLineTooLong:
        return OwnText(kLineNetLineTooLong);
    case kNetBadReply:
        return OwnText(kLineNetBadReply);
    case kNetClosed:
        return OwnText(kLineNetClosed);
    case kNetTimedOut:
        return OwnText(kLineNetTimedOut);
    case kNetRefused:
        return OwnText(kLineNetRefused);
    case kNetTlsFailed:
        return OwnText(kLineNetTlsFailed);
    case kNetCertificateRejected:
        return OwnText(kLineNetCertificateRejected);
    case kNetTooSlow:
        return OwnText(kLineNetTooSlow);
    default:
        return OwnText(kLineNetOther, {std::to_string(code)});
    }
}

Connection::Connection() = default;

Connection::~Connection() {
    Close();
}

bool Connection::IsTls() const {
    return tls_ != nullptr;
}

// Returns false in every case, so that callers can write "return Fail(...)". It replaces both code
// and detail, and a call without a detail clears the former one. Successful sends and reads don't
// reset the code; only Open does.
bool Connection::Fail(int code, std::string detail) {
    error_ = code;
    detail_ = std::move(detail);
    return false;
}

// options_ holds a copy of the pointer, not of the flag, so the atomic must live as long as the
// connection uses these options.
bool Connection::Aborted() const {
    return g_stopThreads.load() != 0 ||
           (options_.abortFlag != nullptr && options_.abortFlag->load() != 0);
}

// The deadline stays in force until the next StartReply or Open. Waits of a later send count
// against it as well, because they too go through WaitFor.
void Connection::StartReply() {
    replyStartMs_ = NowMs();
    replyBytes_ = 0;
}

// The allowance grows with what has arrived. With a deadline of 60000 ms, a low speed of 1000
// bytes per second and 5000 bytes received, the reply may take 60000 + 5000 * 1000 / 1000 = 65000
// ms. Zero or less means the time is used up.
long long Connection::ReplyTimeLeftMs() const {
    if (replyStartMs_ < 0 || options_.replyDeadlineMs <= 0) {
        return LLONG_MAX;
    }
    long long allowed = options_.replyDeadlineMs;
    if (options_.lowSpeedBytesPerSecond > 0) {
        // Bytes beyond a terabyte earn nothing more; the product stays in range.
        unsigned long long bytes = std::min<unsigned long long>(replyBytes_, 1ULL << 40);
        allowed += static_cast<long long>(bytes * 1000 / options_.lowSpeedBytesPerSecond);
    }
    return replyStartMs_ + allowed - NowMs();
}

// The inactivity limit runs from lastActivityMs_, which the caller must have set when its
// operation began; a stale value would time out at once. With 250 ms left and no event, the polls
// last about 100, 100 and 50 ms, with the abort switches tested before each. An interrupted poll
// just goes round again.
bool Connection::WaitFor(short events, short* revents) {
    for (;;) {
        if (Aborted()) {
            return Fail(kNetAborted);
        }
        long long deadline = ReplyTimeLeftMs();
        if (deadline <= 0) {
            return Fail(kNetTooSlow);
        }
        long long left = options_.timeoutMs - (NowMs() - lastActivityMs_);
        if (left <= 0) {
            return Fail(kNetTimedOut);
        }
        pollfd p{fd_, events, 0};
        int r = poll(&p, 1, static_cast<int>(std::min<long long>({left, deadline, kAbortSliceMs})));
        if (r > 0) {
            // Errors and hang-ups are reported by the following read or write.
            if (revents != nullptr) {
                *revents = p.revents;
            }
            return true;
        }
        if (r < 0 && errno != EINTR) {
            return Fail(kNetClosed, std::strerror(errno));
        }
    }
}

// Each failure path leaves fd_ at -1 with the socket closed, so that Open can try the next address
// with the same members.
bool Connection::ConnectTo(const addrinfo* ai) {
    fd_ = socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
    if (fd_ < 0) {
        return Fail(kNetClosed, std::strerror(errno));
    }
    lastActivityMs_ = NowMs();
    if (connect(fd_, ai->ai_addr, ai->ai_addrlen) != 0) {
        if (errno != EINPROGRESS) {
            // close() may change errno, so the reason is saved first.
            int e = errno;
            close(fd_);
            fd_ = -1;
            return Fail(e == ECONNREFUSED ? kNetRefused : kNetClosed, std::strerror(e));
        }
        if (!WaitFor(POLLOUT)) {
            close(fd_);
            fd_ = -1;
            return false;
        }
        // A writable socket only tells that the attempt has ended, not how; SO_ERROR holds the
        // outcome, with 0 for connected.
        int soError = 0;
        socklen_t len = sizeof soError;
        getsockopt(fd_, SOL_SOCKET, SO_ERROR, &soError, &len);
        if (soError != 0) {
            close(fd_);
            fd_ = -1;
            return Fail(soError == ECONNREFUSED ? kNetRefused : kNetClosed, std::strerror(soError));
        }
    }
    int one = 1;
    // Commands are small and each one waits for its reply.
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    lastActivityMs_ = NowMs();
    return true;
}

// Drops any earlier connection first and resets the error, the fingerprint and the reply deadline,
// so connecting isn't charged to an old reply. TlsMode::Upgrade gives a plain connection here, on
// which the caller has to call StartTls itself.
bool Connection::Open(const std::string& host, int port, TlsMode mode,
                      const TransportOptions& options) {
    Close();
    options_ = options;
    error_ = kNetOk;
    detail_.clear();
    peerFingerprint_.clear();
    host_ = host;
    replyStartMs_ = -1;
    // The view is given its length of 4 because the set begins with a NUL. A NUL inside the host
    // would end c_str() early, and a shorter name than the one given would be looked up.
    if (host.empty() || port <= 0 || port > 65535 ||
        host.find_first_of(std::string_view("\0\r\n ", 4)) != std::string::npos) {
        return Fail(kNetHostNotFound, OwnText(kLineNetBadHostOrPort));
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_ADDRCONFIG;
    addrinfo* list = nullptr;
    // The resolver has its own time-outs; it cannot be polled.
    int rc = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &list);
    if (rc != 0) {
        return Fail(kNetHostNotFound, gai_strerror(rc));
    }
    bool connected = false;
    for (const addrinfo* ai = list; ai != nullptr && !connected; ai = ai->ai_next) {
        connected = ConnectTo(ai);
        // An abort ends the whole attempt, while other failures move on to the next address. When
        // none connects, the error left is that of the last address tried.
        if (!connected && (error_ == kNetAborted)) {
            break;
        }
    }
    freeaddrinfo(list);
    if (!connected) {
        return false;
    }
    // An address that failed before the successful one has left its code behind.
    error_ = kNetOk;
    detail_.clear();
    if (mode == TlsMode::Implicit && !Handshake()) {
        int code = error_;
        std::string detail = detail_;
        // Close doesn't touch peerFingerprint_, so the fingerprint of a rejected certificate can
        // still be read after Open has failed.
        Close();
        return Fail(code, detail);
    }
    return true;
}

// Unlike Open, a failed handshake here leaves the socket open with tls_ empty, and Send would then
// write in the clear. A false return therefore has to be followed by Close.
bool Connection::StartTls() {
    if (fd_ < 0 || tls_ != nullptr) {
        return Fail(kNetTlsFailed, OwnText(kLineNoPlainConnection));
    }
    if (start_ < end_) {
        return Fail(kNetBadReply, OwnText(kLineNetDataBeforeTls));
    }
    start_ = end_ = 0;
    return Handshake();
}

bool Connection::Handshake() {
    // SSL_get_error looks at this thread's error queue, so entries left from earlier calls could
    // be taken for a failure of this handshake.
    ERR_clear_error();
    tls_ = std::make_unique<Tls>();
    tls_->ctx = SSL_CTX_new(TLS_client_method());
    if (tls_->ctx == nullptr) {
        tls_.reset();
        return Fail(kNetTlsFailed, TlsErrorQueueText());
    }
    SSL_CTX_set_min_proto_version(tls_->ctx, TLS1_2_VERSION);
    const std::string pin = NormalisedSha256(options_.pinnedSha256);
    // A pin counts only while verification is on. One that NormalisedSha256 turns into an empty
    // string is treated as absent, and the ordinary check of chain and host name applies.
    const bool pinned = options_.verifyCertificate && !pin.empty();
    peerFingerprint_.clear();
    if (pinned) {
        // The chain is not judged; the leaf is compared with the pin below.
        SSL_CTX_set_verify(tls_->ctx, SSL_VERIFY_NONE, nullptr);
    } else if (options_.verifyCertificate) {
        SSL_CTX_set_default_verify_paths(tls_->ctx);
        // The callback keeps the leaf's fingerprint even when the chain fails.
        SSL_CTX_set_verify(tls_->ctx, SSL_VERIFY_PEER, &Connection::OnVerify);
    } else {
        SSL_CTX_set_verify(tls_->ctx, SSL_VERIFY_NONE, nullptr);
    }
    tls_->ssl = SSL_new(tls_->ctx);
    if (tls_->ssl == nullptr || SSL_set_fd(tls_->ssl, fd_) != 1) {
        tls_.reset();
        return Fail(kNetTlsFailed, TlsErrorQueueText());
    }
    // A pipelined write may stop part-way and resume from a buffer that
    // has grown (and moved) since.
    SSL_set_mode(tls_->ssl, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    // OnVerify is static and finds its connection through this pointer. It stays valid because the
    // SSL is owned by tls_, a member of the same object, which can't be copied.
    SSL_set_app_data(tls_->ssl, this);
    bool literal = IsAddressLiteral(host_);
    if (!literal) {
        SSL_set_tlsext_host_name(tls_->ssl, host_.c_str());
    }
    if (options_.verifyCertificate && !pinned) {
        X509_VERIFY_PARAM* param = SSL_get0_param(tls_->ssl);
        int ok = literal ? X509_VERIFY_PARAM_set1_ip_asc(param, host_.c_str())
                         : X509_VERIFY_PARAM_set1_host(param, host_.c_str(), 0);
        if (ok != 1) {
            tls_.reset();
            return Fail(kNetTlsFailed, OwnText(kLineNoHostToVerify));
        }
    }
    SigpipeGuard guard;
    for (;;) {
        int r = SSL_connect(tls_->ssl);
        if (r == 1) {
            lastActivityMs_ = NowMs();
            // Already filled if OnVerify has run. With verification off or a pin set there is no
            // callback, so the leaf is read here.
            if (peerFingerprint_.empty()) {
                peerFingerprint_ = CertificateSha256(SSL_get0_peer_certificate(tls_->ssl));
            }
            if (pinned && peerFingerprint_ != pin) {
                // Nothing has been sent over the session yet.
                SSL_shutdown(tls_->ssl);
                tls_.reset();
                return Fail(kNetCertificateRejected, OwnText(kLineNotThePinnedCertificate));
            }
            return true;
        }
        // WANT_READ and WANT_WRITE are no failures: the socket isn't ready yet, and SSL_connect
        // continues where it stopped once WaitFor returns.
        int e = SSL_get_error(tls_->ssl, r);
        if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) {
            if (!WaitFor(e == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT)) {
                tls_.reset();
                return false;
            }
            continue;
        }
        // Both the verdict and the queue are read before tls_ is reset, since the verdict is
        // stored in the SSL that the reset frees.
        long verify = SSL_get_verify_result(tls_->ssl);
        std::string queue = TlsErrorQueueText();
        tls_.reset();
        if (options_.verifyCertificate && !pinned && verify != X509_V_OK) {
            return Fail(kNetCertificateRejected, X509_verify_cert_error_string(verify));
        }
        // Without a queued reason the code alone tells what failed.
        return Fail(kNetTlsFailed, queue);
    }
}

// OpenSSL may call this several times in one handshake, for different certificates of the chain.
// The store's get0_cert gives the leaf each time, so the first call is enough. Returning
// preverifyOk unchanged leaves the verdict to OpenSSL.
int Connection::OnVerify(int preverifyOk, X509_STORE_CTX* store) {
    auto* ssl =
        static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
    auto* self = ssl != nullptr ? static_cast<Connection*>(SSL_get_app_data(ssl)) : nullptr;
    if (self != nullptr && self->peerFingerprint_.empty()) {
        self->peerFingerprint_ = CertificateSha256(X509_STORE_CTX_get0_cert(store));
    }
    return preverifyOk;
}

// May be called repeatedly and on a connection that was never opened. The TLS goodbye is written
// to the socket, so it has to come before close(). The last error is kept, but a view from
// ReadLine is no longer valid afterwards.
void Connection::Close() {
    if (tls_ != nullptr) {
        SigpipeGuard guard;
        // One attempt at a polite close; never wait for the peer's answer.
        SSL_shutdown(tls_->ssl);
        tls_.reset();
    }
    if (fd_ >= 0) {
        close(fd_);
        fd_ = -1;
    }
    buffer_.clear();
    start_ = end_ = 0;
}

// Returns true only when all bytes have been handed over. On a failure part of them may have gone
// out, and the caller isn't told how many. Nothing is read into the line buffer meanwhile;
// SendReading does that.
bool Connection::Send(std::string_view bytes) {
    if (fd_ < 0) {
        return Fail(kNetClosed, OwnText(kLineNotConnected));
    }
    lastActivityMs_ = NowMs();
    size_t done = 0;
    if (tls_ != nullptr) {
        SigpipeGuard guard;
        while (done < bytes.size()) {
            if (Aborted()) {
                return Fail(kNetAborted);
            }
            size_t n = 0;
            int r = SSL_write_ex(tls_->ssl, bytes.data() + done, bytes.size() - done, &n);
            if (r == 1) {
                done += n;
                lastActivityMs_ = NowMs();
                continue;
            }
            int e = SSL_get_error(tls_->ssl, r);
            // A TLS write may have to read first, to process a message of the protocol itself, so
            // the direction to wait for comes from OpenSSL.
            if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) {
                if (!WaitFor(e == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT)) {
                    return false;
                }
                continue;
            }
            return Fail(kNetClosed, TlsErrorQueueText());
        }
        return true;
    }
    while (done < bytes.size()) {
        if (Aborted()) {
            return Fail(kNetAborted);
        }
        // MSG_NOSIGNAL suppresses SIGPIPE for this call, so the plain path needs no SigpipeGuard.
        ssize_t n = send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n > 0) {
            done += static_cast<size_t>(n);
            lastActivityMs_ = NowMs();
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!WaitFor(POLLOUT)) {
                return false;
            }
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            return Fail(kNetClosed, std::strerror(errno));
        }
    }
    return true;
}

// Moves the unread bytes to the front before it grows the buffer. With 65536 bytes allocated,
// start_ 200 and end_ 1000, 800 bytes move to the front; 64736 free bytes are still fewer than
// kChunk, so the size doubles to 131072. Either step invalidates pointers and views into buffer_.
void Connection::MakeRoom() {
    if (start_ == end_) {
        start_ = end_ = 0;
    }
    if (buffer_.size() - end_ < kChunk) {
        if (start_ > 0) {
            std::memmove(buffer_.data(), buffer_.data() + start_, end_ - start_);
            end_ -= start_;
            start_ = 0;
        }
        if (buffer_.size() - end_ < kChunk) {
            buffer_.resize(std::max(buffer_.size() * 2, end_ + kChunk));
        }
    }
}

// True means only that nothing failed; there may be no new bytes, as when the socket had nothing
// ready. Callers look at start_ and end_ to see whether something came.
bool Connection::ReadAvailable() {
    MakeRoom();
    char* into = buffer_.data() + end_;
    size_t room = buffer_.size() - end_;
    if (tls_ != nullptr) {
        size_t n = 0;
        int r = SSL_read_ex(tls_->ssl, into, room, &n);
        if (r == 1) {
            end_ += n;
            received_ += n;
            replyBytes_ += n;
            lastActivityMs_ = NowMs();
            return true;
        }
        int e = SSL_get_error(tls_->ssl, r);
        if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) {
            return true;
        }
        if (e == SSL_ERROR_ZERO_RETURN || e == SSL_ERROR_SYSCALL) {
            return Fail(kNetClosed, OwnText(kLineNetServerClosed));
        }
        return Fail(kNetTlsFailed, TlsErrorQueueText());
    }
    ssize_t n = recv(fd_, into, room, 0);
    if (n > 0) {
        end_ += static_cast<size_t>(n);
        received_ += static_cast<size_t>(n);
        replyBytes_ += static_cast<size_t>(n);
        lastActivityMs_ = NowMs();
        return true;
    }
    if (n == 0) {
        return Fail(kNetClosed, OwnText(kLineNetServerClosed));
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
        return true;
    }
    return Fail(kNetClosed, std::strerror(errno));
}

bool Connection::SendReading(std::string_view bytes, size_t readAhead, size_t& written) {
    written = 0;
    if (fd_ < 0) {
        return Fail(kNetClosed, OwnText(kLineNotConnected));
    }
    lastActivityMs_ = NowMs();
    SigpipeGuard guard;
    // An alias of the caller's variable, so the count is right on each way out, failures included.
    size_t& done = written;
    while (done < bytes.size()) {
        if (Aborted()) {
            return Fail(kNetAborted);
        }
        short want = POLLOUT;
        if (tls_ != nullptr) {
            size_t n = 0;
            int r = SSL_write_ex(tls_->ssl, bytes.data() + done, bytes.size() - done, &n);
            if (r == 1) {
                done += n;
                lastActivityMs_ = NowMs();
                continue;
            }
            int e = SSL_get_error(tls_->ssl, r);
            if (e == SSL_ERROR_WANT_READ) {
                want = POLLIN;
            } else if (e != SSL_ERROR_WANT_WRITE) {
                return Fail(kNetClosed, TlsErrorQueueText());
            }
        } else {
            ssize_t n = send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n > 0) {
                done += static_cast<size_t>(n);
                lastActivityMs_ = NowMs();
                continue;
            }
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
                return Fail(kNetClosed, std::strerror(errno));
            }
        }
        // With the read-ahead full the caller takes replies first; waiting
        // here for the peer to read could wait for ever.
        if (end_ - start_ >= readAhead) {
            return true;
        }
        short revents = 0;
        // Readability is watched even when only writing is wanted, because the peer may stop
        // reading until its own replies are taken.
        if (!WaitFor(static_cast<short>(want | POLLIN), &revents)) {
            return false;
        }
        // Hang-ups and errors are sent through a read as well, which turns them into a proper
        // error code.
        if ((revents & (POLLIN | POLLHUP | POLLERR)) != 0 && !ReadAvailable()) {
            return false;
        }
    }
    return true;
}

// Unlike ReadAvailable, returns true only after at least one new byte was added. MakeRoom runs
// once before the loop, and `into` stays valid since WaitFor doesn't touch the buffer.
bool Connection::Fill() {
    if (fd_ < 0) {
        return Fail(kNetClosed, OwnText(kLineNotConnected));
    }
    MakeRoom();
    char* into = buffer_.data() + end_;
    size_t room = buffer_.size() - end_;
    for (;;) {
        if (Aborted()) {
            return Fail(kNetAborted);
        }
        // A peer that always has a little more ready never reaches the poll.
        if (ReplyTimeLeftMs() <= 0) {
            return Fail(kNetTooSlow);
        }
        if (tls_ != nullptr) {
            size_t n = 0;
            int r = SSL_read_ex(tls_->ssl, into, room, &n);
            if (r == 1) {
                end_ += n;
                received_ += n;
                replyBytes_ += n;
                lastActivityMs_ = NowMs();
                return true;
            }
            int e = SSL_get_error(tls_->ssl, r);
            if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) {
                if (!WaitFor(e == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT)) {
                    return false;
                }
                continue;
            }
            if (e == SSL_ERROR_ZERO_RETURN || e == SSL_ERROR_SYSCALL) {
                return Fail(kNetClosed, OwnText(kLineNetServerClosed));
            }
            return Fail(kNetTlsFailed, TlsErrorQueueText());
        }
        ssize_t n = recv(fd_, into, room, 0);
        if (n > 0) {
            end_ += static_cast<size_t>(n);
            received_ += static_cast<size_t>(n);
            replyBytes_ += static_cast<size_t>(n);
            lastActivityMs_ = NowMs();
            return true;
        }
        if (n == 0) {
            return Fail(kNetClosed, OwnText(kLineNetServerClosed));
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (!WaitFor(POLLIN)) {
                return false;
            }
        } else if (errno != EINTR) {
            return Fail(kNetClosed, std::strerror(errno));
        }
    }
}

// Bytes already buffered give 1 even when an abort switch is set. An ms of 0 or less returns
// without polling the socket. Neither the inactivity time-out nor the reply deadline is consulted
// here.
int Connection::WaitReadable(int ms) {
    if (fd_ < 0) {
        Fail(kNetClosed, "not connected");
        return -1;
    }
    const long long until = NowMs() + ms;
    for (;;) {
        if (end_ > start_) {
            return 1;
        }
        if (Aborted()) {
            Fail(kNetAborted);
            return -1;
        }
        // Bytes the TLS layer decrypted already never wake a poll.
        if (tls_ != nullptr && SSL_pending(tls_->ssl) > 0) {
            if (!ReadAvailable()) {
                return -1;
            }
            continue;
        }
        long long left = until - NowMs();
        if (left <= 0) {
            return 0;
        }
        pollfd p{fd_, POLLIN, 0};
        int r = poll(&p, 1, static_cast<int>(std::min<long long>(left, kAbortSliceMs)));
        if (r > 0) {
            // A TLS record without data (a session ticket) leaves nothing.
            if (!ReadAvailable()) {
                return -1;
            }
        } else if (r < 0 && errno != EINTR) {
            Fail(kNetClosed, std::strerror(errno));
            return -1;
        }
    }
}

bool Connection::ReadLine(std::string_view& line, size_t maxLength) {
    // The time-out counts from the start of each read, not from the last
    // byte of a previous reply.
    lastActivityMs_ = NowMs();
    // Counts from start_, not from the beginning of buffer_, so it stays right when Fill moves the
    // unread bytes. Only newly arrived bytes are searched, which keeps a long line from being
    // scanned again after each read.
    size_t scanned = 0;
    for (;;) {
        const char* base = buffer_.data() + start_;
        size_t have = end_ - start_;
        const void* nl =
            have > scanned ? std::memchr(base + scanned, '\n', have - scanned) : nullptr;
        if (nl != nullptr) {
            size_t len = static_cast<const char*>(nl) - base;
            // For "+OK\r\n" the LF is at 4 and the CR at 3, so the view has 3 characters and
            // start_ moves on by 5. An empty line is a success with an empty view.
            size_t textLen = len > 0 && base[len - 1] == '\r' ? len - 1 : len;
            if (textLen > maxLength) {
                return Fail(kNetLineTooLong);
            }
            line = std::string_view(base, textLen);
            start_ += len + 1;
            return true;
        }
        scanned = have;
        // Room for a CR that may belong to the line end.
        if (have > maxLength + 1) {
            return Fail(kNetLineTooLong);
        }
        if (!Fill()) {
            return false;
        }
    }
}

// Uses up buffered bytes before reading more, so it can directly follow ReadLine. Bytes beyond n
// stay buffered for the next call. On a failure `out` keeps the part that did arrive, and with n
// at 0 it succeeds without reading.
bool Connection::ReadExact(std::string& out, size_t n) {
    lastActivityMs_ = NowMs();
    for (;;) {
        size_t take = std::min(n, end_ - start_);
        out.append(buffer_.data() + start_, take);
        start_ += take;
        n -= take;
        if (n == 0) {
            return true;
        }
        if (!Fill()) {
            return false;
        }
    }
}

// Returns a copy and consumes nothing, so the text outlives later reads. It has to be fetched
// before Close, which empties the buffer.
std::string Connection::PendingText(size_t maxBytes) const {
    return start_ < end_ ? std::string(buffer_.data() + start_, std::min(end_ - start_, maxBytes))
                         : std::string();
}

} // namespace mornbell::mail
