#pragma once

#include "mail/pop3_reply.h"
#include "mail/transport.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

namespace mornbell::mail {

// Codes a session leaves as its last error, beside the connection's NetError.
enum Pop3Error : int {
    kPop3BadArgument = 87,    // CR, LF or NUL in a user name or password
    kPop3UserRejected = 1316, // USER answered -ERR
    kPop3PassRejected = 1326, // PASS answered -ERR
    kPop3NoStls = 10903,      // STLS asked for but not offered or refused
};

// English text of a session's error code (POP3 codes and NetError).
std::string Pop3ErrorText(int code);

// The distinct result of Size, Top and Retr for a number that the server's
// listing does not hold ("all bits set").
inline constexpr int kNoSuchMessage = -1;

struct Pop3Options {
    TlsMode security = TlsMode::Implicit;
    bool verifyCertificate = true;
    int timeoutMs = 10000; // inactivity time-out
    const std::atomic<int>* abortFlag = nullptr;
    // Percent of a transfer above 3000 bytes; -1 hides the display.
    std::function<void(int percent)> progress;
    // The trace switch: each step's text, never a password.
    std::function<void(const std::string& text)> trace;
    // A message larger than this is refused rather than read into memory.
    size_t maxMessageBytes = size_t{512} << 20;
};

// A blocking POP3 client over one connection. Operations return 1 on
// success and 0 on failure (Size, Top and Retr also kNoSuchMessage); after a
// failure LastError() holds the code and LastResponse() what was read.
class Pop3Session {
public:
    explicit Pop3Session(Pop3Options options = {});
    ~Pop3Session();
    Pop3Session(const Pop3Session&) = delete;
    Pop3Session& operator=(const Pop3Session&) = delete;

    int Connect(const std::string& host, const std::string& user, const std::string& password,
                int port);
    int Quit();
    int Stat(int& count, uint64_t& size);
    int List();
    int Size(int n, uint32_t& size);
    int Top(int n, std::string& headers);
    int Retr(int n, std::string& message);
    int Dele(int n);
    // Loads the unique-ids; 0 when the server does not offer UIDL.
    int Uidl();

    // The headers of messages first..last, in order, handed to `each`
    // (which may return false to stop). The TOP commands are sent ahead of
    // their replies when the server announces PIPELINING.
    int TopRange(int first, int last,
                 const std::function<bool(int n, const std::string& headers)>& each);

    bool Connected() const { return connected_; }
    bool HasCapability(std::string_view name) const;
    bool IsTls() const { return conn_.IsTls(); }
    int Count() const { return count_; }
    // Unique-id of message n after Uidl(), else empty.
    std::string UidOf(int n) const;
    const NumberTable<uint32_t>& Sizes() const { return sizes_; }

    int LastError() const { return error_; }
    const std::string& LastResponse() const { return lastResponse_; }
    void SetTimeout(int ms) { options_.timeoutMs = ms; }

private:
    int Fail(int code);
    int FailFromConnection();
    void Trace(const std::string& text, const std::string& detail = {});
    bool SendCommand(const std::string& verb, std::string_view argument = {});
    // Reads one status line; false on a network failure or a negative reply.
    bool ReadStatus(std::string& line);
    // Reads the lines behind a positive status line up to the lone ".".
    bool ReadBody(std::string& out, size_t expected, bool withProgress);
    bool ReadListing(const std::function<void(std::string_view)>& each);
    int Capa();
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
