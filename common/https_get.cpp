/*
 * Makes one blocking HTTPS GET with libcurl and reports how it ended. HttpsGet keeps a Transfer on
 * its stack and hands its address to the callbacks, which run inside curl_easy_perform. OnHeader
 * records the status by which OnBody accepts or refuses the body, OnProgress ends the transfer
 * when a stop is asked for, and OnDebug turns libcurl's messages into progress lines. The
 * callbacks leave their reasons in the HttpsOutcome, and HttpsGet weighs these against curl's
 * result code at the end.
 */
#include "common/https_get.h"

#include "common/app_state.h"
#include "common/language_table.h"
#include "common/own_lines.h"

#include <curl/curl.h>
#include <openssl/ssl.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>

namespace mornbell {
namespace {

using Clock = std::chrono::steady_clock;

// curl_global_init has to come before the first handle. The HttpsSession constructor and HttpsGet
// both call this, as either can be first, and call_once makes threads that arrive together wait
// for the one run.
void InitCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The language file's pattern is text, never a format: its "%d" and "%.1f"
// are filled here and anything else stays as written.
std::string FillProgress(std::string pattern, int64_t bytes, const std::string& rate) {
    // Only the first of each placeholder is replaced: 2048 and "1.5" turn "%d bytes (%.1f)" into
    // "2048 bytes (1.5)". The inserted digits hold no "%", so they cannot disturb the second
    // search.
    size_t at = pattern.find("%d");
    if (at != std::string::npos) {
        pattern.replace(at, 2, std::to_string(bytes));
    }
    at = pattern.find("%.1f");
    if (at != std::string::npos) {
        pattern.replace(at, 4, rate);
    }
    return pattern;
}

// The state the callbacks share during one HttpsGet. It only refers to the request and the
// outcome, so it must not outlive that call.
struct Transfer {
    Transfer(const HttpsRequest& r, HttpsOutcome& o, std::string h)
        : request(r), out(o), host(std::move(h)) {}

    const HttpsRequest& request;
    HttpsOutcome& out;
    std::string host;
    bool sentShown = false;
    Clock::time_point start = Clock::now();
    Clock::time_point lastShown;
    char error[CURL_ERROR_SIZE] = {};

    void Show(const std::string& text) const {
        if (request.progress) {
            request.progress(text);
        }
    }
    double Seconds() const { return std::chrono::duration<double>(Clock::now() - start).count(); }
};

// A return other than n makes libcurl stop with CURLE_WRITE_ERROR. The flag set before returning
// 0, or else the bad status, tells HttpsGet why.
size_t OnBody(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    size_t n = size * count;
    if (t->out.status < 200 || t->out.status > 299) {
        return 0; // a body of a failure is never kept
    }
    // Tested before the sink sees the chunk, so a chunk that would cross the limit is refused
    // whole: with maxBody 1000 and 900 received, 200 more bytes exceed the 100 left. A maxBody
    // left at 0 refuses any body that has bytes.
    if (static_cast<int64_t>(n) > t->request.maxBody - t->out.received) {
        t->out.overLimit = true;
        return 0;
    }
    if (t->request.sink && !t->request.sink(data, n)) {
        t->out.sinkFailed = true;
        return 0;
    }
    t->out.received += static_cast<int64_t>(n);
    Clock::time_point now = Clock::now();
    if (now - t->lastShown > std::chrono::milliseconds(100)) {
        t->lastShown = now;
        t->Show(ProgressText(t->out.received, t->Seconds(), t->request.rateText));
    }
    return n;
}

// The status line of each response: the body callback needs the status of
// the response it is given.
size_t OnHeader(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    size_t n = size * count;
    std::string_view line(data, n);
    if (line.substr(0, 5) == "HTTP/") {
        size_t blank = line.find(' ');
        if (blank != std::string_view::npos) {
            // "HTTP/1.1 200 OK" has its first blank at 8, so the three characters from 9 give 200.
            // After a redirect the next status line overwrites this value.
            t->out.status =
                std::strtol(std::string(line.substr(blank + 1, 3)).c_str(), nullptr, 10);
        }
        t->Show(OwnText(kLineHttpResponseReceived));
    } else if (line.size() > 15 && t->request.announcedLength && t->out.status >= 200 &&
               t->out.status <= 299) {
        std::string name(line.substr(0, 15));
        for (char& c : name) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        if (name == "content-length:") {
            char* end = nullptr;
            std::string value(line.substr(15));
            long long length = std::strtoll(value.c_str(), &end, 10);
            // strtoll leaves end at the start when it finds no number. A length above maxBody is
            // merely not announced; OnBody enforces the limit.
            if (end != value.c_str() && length >= 0 && length <= t->request.maxBody) {
                t->request.announcedLength(length);
            }
        }
    }
    return n;
}

int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(user);
    // libcurl calls this also while no data arrives, so a stop is noticed during a stall too. A
    // nonzero return ends the transfer with CURLE_ABORTED_BY_CALLBACK.
    bool stop = g_stopThreads != 0 || (t->request.cancel != nullptr && t->request.cancel->load());
    if (stop) {
        t->out.cancelled = true;
    }
    return stop ? 1 : 0;
}

int OnDebug(CURL*, curl_infotype type, char* data, size_t size, void* user) {
    auto* t = static_cast<Transfer*>(user);
    std::string_view text(data, size);
    if (type == CURLINFO_TEXT) {
        // These are libcurl's own wordings. They only choose the line to show; the outcome does
        // not depend on them.
        if (text.substr(0, 7) == "Trying ") {
            t->Show(OwnText(kLineHttpResolved, {t->host}));
            t->Show(OwnText(kLineHttpConnecting));
        } else if (text.substr(0, 12) == "Connected to") {
            t->Show(OwnText(kLineHttpConnected));
        }
    } else if (type == CURLINFO_HEADER_OUT && !t->sentShown) {
        // A redirect sends a further request; the flag keeps these two lines to the first one.
        t->sentShown = true;
        t->Show(OwnText(kLineHttpSending));
        t->Show(OwnText(kLineHttpRequestSent));
    }
    return 0;
}

// The mail connections' trust store: OpenSSL's default file and folder.
CURLcode OnSslContext(CURL*, void* context, void*) {
    // HttpsGet clears libcurl's own CA file and folder, so the peer check relies on the roots
    // loaded here.
    SSL_CTX_set_default_verify_paths(static_cast<SSL_CTX*>(context));
    return CURLE_OK;
}

std::string HostOf(const std::string& url) {
    std::string host;
    CURLU* u = curl_url();
    if (u != nullptr && curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
        char* h = nullptr;
        if (curl_url_get(u, CURLUPART_HOST, &h, 0) == CURLUE_OK && h != nullptr) {
            host = h;
            curl_free(h);
        }
    }
    curl_url_cleanup(u);
    return host;
}

struct CurlDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};

} // namespace

HttpsSession::HttpsSession() {
    InitCurlOnce();
    handle_ = curl_easy_init();
}

HttpsSession::~HttpsSession() {
    if (handle_ != nullptr) {
        curl_easy_cleanup(static_cast<CURL*>(handle_));
    }
}

std::string ProgressText(int64_t bytes, double seconds, const std::string& pattern) {
    // Counted in units of 1024 bytes: 51200 bytes in 2 seconds give 25.0.
    double rate = seconds > 0.0 ? static_cast<double>(bytes) / 1024.0 / seconds : 0.0;
    char text[32];
    std::snprintf(text, sizeof(text), "%.1f", rate);
    return FillProgress(pattern.empty() ? Lang(1097) : pattern, bytes, text);
}

std::string ProgressTextWithoutRate(int64_t bytes, const std::string& pattern) {
    return FillProgress(pattern.empty() ? Lang(1098) : pattern, bytes, "");
}

bool AcceptableHttpsUrl(const std::string& url) {
    if (url.size() <= 8 || url.size() > 1024 || url.compare(0, 8, "https://") != 0) {
        return false;
    }
    for (unsigned char c : url) {
        if (c <= 0x20 || c == 0x7F) {
            return false;
        }
    }
    return true;
}

HttpsOutcome HttpsGet(const HttpsRequest& r, HttpsSession* session) {
    HttpsOutcome out;
    InitCurlOnce();
    // Filled only when no session lends a handle, so that a session's handle survives the return.
    std::unique_ptr<CURL, CurlDeleter> own;
    CURL* c = nullptr;
    if (session != nullptr && session->Handle() != nullptr) {
        c = static_cast<CURL*>(session->Handle());
        // Every option anew; the live connection stays.
        curl_easy_reset(c);
    } else {
        own.reset(curl_easy_init());
        c = own.get();
    }
    if (c == nullptr) {
        out.transportFailed = true;
        out.transportError = "curl_easy_init failed";
        return out;
    }
    // Has to live until curl_easy_perform returns, as the callbacks and the error buffer point
    // into it.
    Transfer t(r, out, HostOf(r.url));
    curl_easy_setopt(c, CURLOPT_URL, r.url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, r.connectTimeoutSeconds);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, r.stallSeconds);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, t.error);
    curl_easy_setopt(c, CURLOPT_USERAGENT, "Mornbell");
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    // libcurl's own bundle is not the store the rest of the program trusts
    // (it ignores SSL_CERT_FILE): the context callback loads that store.
    curl_easy_setopt(c, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(c, CURLOPT_CAPATH, nullptr);
    curl_easy_setopt(c, CURLOPT_SSL_CTX_FUNCTION, OnSslContext);
    if (r.proxyUse) {
        std::string proxy = !r.proxyServer.empty() && r.proxyPort > 0
                                ? r.proxyServer + ":" + std::to_string(r.proxyPort)
                                : std::string();
        // An empty string tells libcurl to use no proxy and to ignore the environment, whereas an
        // unset option would leave the environment's variables in force.
        curl_easy_setopt(c, CURLOPT_PROXY, proxy.c_str());
    }
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
    curl_easy_setopt(c, CURLOPT_DEBUGFUNCTION, OnDebug);
    curl_easy_setopt(c, CURLOPT_DEBUGDATA, &t);
    // The debug callback (the connection's steps) is called only in verbose
    // mode; it prints nothing itself. Without a progress field it is off.
    curl_easy_setopt(c, CURLOPT_VERBOSE, r.progress ? 1L : 0L);

    t.Show(r.connectingText.empty() ? Lang(1096) : r.connectingText);
    t.Show(OwnText(kLineHttpResolving, {t.host}));
    // Restarted so that the time spent showing the lines above does not lower the rate.
    t.start = Clock::now();
    CURLcode rc = curl_easy_perform(c);
    long code = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &code);
    if (code != 0) {
        out.status = code;
    }
    t.Show(OwnText(kLineHttpComplete));
    // A stop made by OnBody is not a connection failure: a 404 with a body ends in
    // CURLE_WRITE_ERROR but is reported by its status alone. A cancelled transfer does get
    // transportFailed as well, so a caller that tells the two apart must look at cancelled first.
    if (rc != CURLE_OK && !out.overLimit && !out.sinkFailed &&
        !(out.BadStatus() && rc == CURLE_WRITE_ERROR)) {
        out.transportFailed = true;
        out.transportError = t.error[0] != '\0' ? t.error : curl_easy_strerror(rc);
    }
    out.ok = rc == CURLE_OK && !out.BadStatus() && !out.overLimit && !out.sinkFailed;
    if (out.ok) {
        t.Show(ProgressTextWithoutRate(out.received, r.plainText));
    }
    return out;
}

} // namespace mornbell
