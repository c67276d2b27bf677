#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

namespace mornbell {

// One GET over HTTPS, as every download of the programs makes it: https only,
// also after redirects; the server's certificate verified against the same
// trust store as the mail connections (OpenSSL's default paths, which honour
// SSL_CERT_FILE and SSL_CERT_DIR); the environment's proxy variables unless
// a proxy of our own is set; bounded waits and a bounded body.
struct HttpsRequest {
    std::string url;
    // A proxy is used only when on with a server and a port other than 0;
    // on without them: none, not even the environment's.
    bool proxyUse = false;
    std::string proxyServer;
    long proxyPort = 0;
    long connectTimeoutSeconds = 20;
    // A transfer slower than one byte a second for this long is given up.
    long stallSeconds = 30;
    int64_t maxBody = 0;
    // Receives the body of a 2xx response; false stops the transfer.
    std::function<bool(const char*, size_t)> sink;
    // The length a 2xx response announces, when within maxBody: a sink that
    // keeps the body in memory takes its room once.
    std::function<void(int64_t)> announcedLength;
    // The steps of the connection and the progress, on the calling thread.
    std::function<void(const std::string&)> progress;
    const std::atomic<bool>* cancel = nullptr;
    // The patterns of language lines 1096, 1097 and 1098, for a program
    // whose language file may lack them; empty: those lines.
    std::string connectingText;
    std::string rateText;
    std::string plainText;
};

struct HttpsOutcome {
    bool ok = false;
    long status = 0;
    int64_t received = 0;
    bool overLimit = false;
    bool sinkFailed = false;
    bool cancelled = false;
    // The connection failed (no answer, TLS, a refused redirect): the text
    // is libcurl's own.
    bool transportFailed = false;
    std::string transportError;
    bool BadStatus() const { return status != 0 && (status < 200 || status > 299); }
};

// One connection kept between the transfers of a task. Used by one thread
// at a time.
class HttpsSession {
public:
    HttpsSession();
    ~HttpsSession();
    HttpsSession(const HttpsSession&) = delete;
    HttpsSession& operator=(const HttpsSession&) = delete;
    void* Handle() const { return handle_; }

private:
    void* handle_;
};

HttpsOutcome HttpsGet(const HttpsRequest& request, HttpsSession* session = nullptr);

// "Read %d bytes (%.1f Kb/s)" of the language file (or `pattern`); a rate
// of 0 when no time has passed.
std::string ProgressText(int64_t bytes, double seconds, const std::string& pattern = {});
// "Read %d bytes".
std::string ProgressTextWithoutRate(int64_t bytes, const std::string& pattern = {});

// True for an https:// address without blanks or control characters.
bool AcceptableHttpsUrl(const std::string& url);

} // namespace mornbell
