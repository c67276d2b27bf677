#include "plugins/catalogue_client.h"

#include "common/app_state.h"
#include "common/language_table.h"
#include "common/own_lines.h"
#include "common/path_case.h"
#include "common/settings_key.h"

#include <archive.h>
#include <archive_entry.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

namespace mornbell::plugins {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kCatalogueFile = "plugins.dat";

void InitCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The language file's pattern is text, never a format: its "%d" and "%.1f"
// are filled here and anything else stays as written.
std::string FillProgress(std::string pattern, int64_t bytes, const std::string& rate) {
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

std::string Hex(const unsigned char* bytes, size_t n) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

// One transfer: its limits, where the bytes go, and what went wrong.
struct Transfer {
    Transfer(const HttpSettings& s, const ProgressFn& p, const std::atomic<bool>* c)
        : settings(s), progress(p), cancel(c) {}

    const HttpSettings& settings;
    const ProgressFn& progress;
    const std::atomic<bool>* cancel;
    int64_t limit = 0;
    std::function<bool(const char*, size_t)> sink;

    int64_t received = 0;
    long status = 0;
    bool overLimit = false;
    bool sinkFailed = false;
    Clock::time_point start = Clock::now();
    Clock::time_point lastShown;
    char error[CURL_ERROR_SIZE] = {};

    void Show(const std::string& text) const {
        if (progress) {
            progress(text);
        }
    }
    double Seconds() const { return std::chrono::duration<double>(Clock::now() - start).count(); }
};

size_t OnBody(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    size_t n = size * count;
    if (t->status < 200 || t->status > 299) {
        return 0; // a body of a failure is never kept
    }
    if (static_cast<int64_t>(n) > t->limit - t->received) {
        t->overLimit = true;
        return 0;
    }
    if (!t->sink(data, n)) {
        t->sinkFailed = true;
        return 0;
    }
    t->received += static_cast<int64_t>(n);
    Clock::time_point now = Clock::now();
    if (now - t->lastShown > std::chrono::milliseconds(100)) {
        t->lastShown = now;
        t->Show(ProgressText(t->received, t->Seconds()));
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
            t->status = std::strtol(std::string(line.substr(blank + 1, 3)).c_str(), nullptr, 10);
        }
        t->Show(OwnText(kLineResponseReceived));
    }
    return n;
}

int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(user);
    bool stop = g_stopThreads != 0 || (t->cancel != nullptr && t->cancel->load());
    return stop ? 1 : 0;
}

int OnDebug(CURL*, curl_infotype type, char*, size_t, void* user) {
    auto* t = static_cast<Transfer*>(user);
    if (type == CURLINFO_HEADER_OUT) {
        t->Show(OwnText(kLineRequestSent));
    }
    return 0;
}

// SHA-256 on a thread of its own, so that hashing overlaps the wait for
// the next bytes. At most kHashQueueLimit bytes wait; the receiving side
// blocks beyond that.
class PipelinedDigest {
public:
    PipelinedDigest() : md_(EVP_MD_CTX_new(), EVP_MD_CTX_free) {
        EVP_DigestInit_ex(md_.get(), EVP_sha256(), nullptr);
        thread_ = std::thread([this] { Run(); });
    }
    ~PipelinedDigest() { Finish(); }

    void Add(const char* p, size_t n) {
        std::unique_lock<std::mutex> lock(lock_);
        room_.wait(lock, [this] { return queued_ < kHashQueueLimit; });
        queue_.emplace_back(p, n);
        queued_ += n;
        ready_.notify_one();
    }

    std::string Finish() {
        {
            std::lock_guard<std::mutex> guard(lock_);
            done_ = true;
        }
        ready_.notify_one();
        if (thread_.joinable()) {
            thread_.join();
            unsigned char digest[EVP_MAX_MD_SIZE];
            unsigned int size = 0;
            EVP_DigestFinal_ex(md_.get(), digest, &size);
            hex_ = Hex(digest, size);
        }
        return hex_;
    }

private:
    static constexpr size_t kHashQueueLimit = 8u << 20;

    void Run() {
        std::unique_lock<std::mutex> lock(lock_);
        while (true) {
            ready_.wait(lock, [this] { return done_ || !queue_.empty(); });
            if (queue_.empty()) {
                return;
            }
            std::string chunk = std::move(queue_.front());
            queue_.pop_front();
            queued_ -= chunk.size();
            room_.notify_one();
            lock.unlock();
            EVP_DigestUpdate(md_.get(), chunk.data(), chunk.size());
            lock.lock();
        }
    }

    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> md_;
    std::mutex lock_; // guards queue_, queued_ and done_
    std::condition_variable ready_;
    std::condition_variable room_;
    std::deque<std::string> queue_;
    size_t queued_ = 0;
    bool done_ = false;
    std::string hex_;
    std::thread thread_;
};

struct CurlDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};

// Runs one GET of `url`; false with the result's error set on failure.
bool Perform(Transfer& t, const std::string& url, std::string& error, bool& connectionError,
             HttpSession* session) {
    InitCurlOnce();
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
        error = "curl_easy_init failed";
        return false;
    }
    const HttpSettings& s = t.settings;
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, s.connectTimeoutSeconds);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, s.stallSeconds);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, t.error);
    curl_easy_setopt(c, CURLOPT_USERAGENT, "Mornbell");
    // libcurl reads the system's store, not SSL_CERT_FILE: honour it as
    // every other TLS client of the program does.
    if (const char* ca = std::getenv("SSL_CERT_FILE"); ca != nullptr && *ca != '\0') {
        curl_easy_setopt(c, CURLOPT_CAINFO, ca);
    }
    if (s.proxyUse) {
        // On with a server and a port: that proxy; on without a port: none,
        // not even the environment's.
        std::string proxy = !s.proxyServer.empty() && s.proxyPort > 0
                                ? s.proxyServer + ":" + std::to_string(s.proxyPort)
                                : std::string();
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
    curl_easy_setopt(c, CURLOPT_VERBOSE, t.progress ? 1L : 0L);

    t.Show(Lang(1096));
    t.start = Clock::now();
    CURLcode rc = curl_easy_perform(c);
    long code = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &code);
    if (code != 0) {
        t.status = code;
    }
    bool badStatus = t.status != 0 && (t.status < 200 || t.status > 299);
    // A refused redirect ends with the redirect's status: libcurl's reason
    // says more then.
    if (badStatus && (rc == CURLE_OK || rc == CURLE_WRITE_ERROR)) {
        error = OwnText(kLinePluginHttpStatus, {std::to_string(t.status)});
        return false;
    }
    if (t.overLimit) {
        error = OwnText(kLinePluginMismatch, {"> " + std::to_string(t.limit) + " bytes"});
        return false;
    }
    if (t.sinkFailed) {
        error = OwnText(kLineCannotCreateLocalFile);
        return false;
    }
    if (rc != CURLE_OK) {
        error = t.error[0] != '\0' ? t.error : curl_easy_strerror(rc);
        connectionError = true;
        return false;
    }
    t.Show(FillProgress(Lang(1098), t.received, ""));
    return true;
}

bool PlainComponent(std::string_view c) {
    if (c.empty() || c == "." || c == "..") {
        return false;
    }
    for (char ch : c) {
        bool ok = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') ||
                  (ch >= '0' && ch <= '9') || ch == '.' || ch == '_' || ch == '-' || ch == ' ' ||
                  ch == '+';
        if (!ok) {
            return false;
        }
    }
    return true;
}

// Creates the folders of `relative` below `root` (each a fresh folder or
// one made before by this unpacking).
bool MakeFolders(const std::string& root, const std::string& relative) {
    std::string path = root;
    size_t start = 0;
    while (start < relative.size()) {
        size_t slash = relative.find('/', start);
        std::string part = relative.substr(start, slash - start);
        path += "/" + part;
        if (mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) {
            return false;
        }
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            return false;
        }
        if (slash == std::string::npos) {
            break;
        }
        start = slash + 1;
    }
    return true;
}

// Moves what `from` holds into `to` without replacing anything there: a
// plug-in's data folder keeps the user's files.
void MoveMissing(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(to, ec))) {
        fs::rename(from, to, ec);
        return;
    }
    if (!fs::is_directory(fs::symlink_status(to, ec))) {
        return;
    }
    for (const fs::directory_entry& e : fs::directory_iterator(from, ec)) {
        fs::path target = to / e.path().filename();
        if (e.is_directory(ec)) {
            MoveMissing(e.path(), target);
        } else if (!fs::exists(fs::symlink_status(target, ec))) {
            fs::rename(e.path(), target, ec);
        }
    }
}

} // namespace

HttpSession::HttpSession() {
    InitCurlOnce();
    handle_ = curl_easy_init();
}

HttpSession::~HttpSession() {
    if (handle_ != nullptr) {
        curl_easy_cleanup(static_cast<CURL*>(handle_));
    }
}

HttpSettings ReadHttpSettings() {
    HttpSettings s;
    CSettingsKey root;
    if (root.Open(Hive::CurrentUser, kSettingsRoot)) {
        std::string url;
        if (root.ReadText(kCatalogueUrlValue, url) && AcceptableBaseUrl(url)) {
            s.baseUrl = NormalisedBaseUrl(url);
        }
        s.proxyUse = root.Number("PROXY_USE") != 0;
        s.proxyServer = root.Text("PROXY_SERVER");
        s.proxyPort = root.Number("PROXY_PORT");
    }
    return s;
}

bool AcceptableBaseUrl(const std::string& url) {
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

std::string NormalisedBaseUrl(const std::string& url) {
    return url.back() == '/' ? url : url + "/";
}

std::string ProgressText(int64_t bytes, double seconds) {
    double rate = seconds > 0.0 ? static_cast<double>(bytes) / 1024.0 / seconds : 0.0;
    char text[32];
    std::snprintf(text, sizeof(text), "%.1f", rate);
    return FillProgress(Lang(1097), bytes, text);
}

FetchResult FetchCatalogue(const HttpSettings& settings, const ProgressFn& progress,
                           const std::atomic<bool>* cancel, HttpSession* session) {
    FetchResult r;
    Transfer t(settings, progress, cancel);
    t.limit = kMaxCatalogueBody;
    t.sink = [&r](const char* p, size_t n) {
        r.body.append(p, n);
        return true;
    };
    r.ok = Perform(t, NormalisedBaseUrl(settings.baseUrl) + kCatalogueFile, r.error,
                   r.connectionError, session);
    r.status = t.status;
    if (!r.ok) {
        r.body.clear();
    }
    return r;
}

DownloadResult DownloadPlugin(const HttpSettings& settings, const CatalogueRecord& record,
                              const std::string& pluginsFolder, const ProgressFn& progress,
                              const std::atomic<bool>* cancel, HttpSession* session) {
    DownloadResult r;
    r.error = DownloadRefusal(record);
    if (!r.error.empty()) {
        return r;
    }
    const std::string name = PluginBaseName(record.file);
    const bool archive =
        record.file.size() > 7 && record.file.compare(record.file.size() - 7, 7, ".tar.gz") == 0;
    const std::string library = ResolveName(pluginsFolder, name + ".so");
    if (FileExists(library)) {
        r.alreadyInstalled = true;
        r.error = Lang(408);
        return r;
    }
    std::string temp = JoinPath(pluginsFolder, ".download-XXXXXX");
    int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        r.error = OwnText(kLineCannotCreateLocalFile);
        return r;
    }
    PipelinedDigest digest;
    Transfer t(settings, progress, cancel);
    t.limit = record.size;
    t.sink = [fd, &digest](const char* p, size_t n) {
        digest.Add(p, n);
        while (n > 0) {
            ssize_t w = write(fd, p, n);
            if (w < 0 && errno == EINTR) {
                continue;
            }
            if (w <= 0) {
                return false;
            }
            p += w;
            n -= static_cast<size_t>(w);
        }
        return true;
    };
    std::string url = NormalisedBaseUrl(settings.baseUrl) + record.file;
    bool fetched = Perform(t, url, r.error, r.connectionError, session);
    bool synced = fetched && fsync(fd) == 0;
    close(fd);
    auto refuse = [&](std::string error) {
        unlink(temp.c_str());
        r.ok = false;
        r.error = std::move(error);
        return r;
    };
    if (!fetched) {
        return refuse(r.error);
    }
    r.size = t.received;
    r.sha256 = digest.Finish();
    if (!synced) {
        return refuse(OwnText(kLineCannotCreateLocalFile));
    }
    if (r.size != record.size || r.sha256 != record.sha256) {
        return refuse(
            OwnText(kLinePluginMismatch, {std::to_string(r.size) + " bytes, sha256 " + r.sha256}));
    }
    std::string target = JoinPath(pluginsFolder, name + ".so");
    if (!archive) {
        chmod(temp.c_str(), 0644);
        // link() never replaces: a library that appeared meanwhile stays.
        if (link(temp.c_str(), target.c_str()) != 0) {
            r.alreadyInstalled = errno == EEXIST;
            return refuse(r.alreadyInstalled ? Lang(408) : OwnText(kLineCannotCreateLocalFile));
        }
        unlink(temp.c_str());
        r.ok = true;
        r.installed = target;
        return r;
    }
    std::string unpacked = JoinPath(pluginsFolder, ".unpack-XXXXXX");
    if (mkdtemp(unpacked.data()) == nullptr) {
        return refuse(OwnText(kLineCannotCreateLocalFile));
    }
    std::string refusal = UnpackPluginArchive(temp, name, unpacked);
    std::error_code ec;
    if (!refusal.empty()) {
        fs::remove_all(unpacked, ec);
        return refuse(OwnText(kLinePluginBadArchive, {refusal}));
    }
    std::string unpackedLibrary = unpacked + "/" + name + ".so";
    if (link(unpackedLibrary.c_str(), target.c_str()) != 0) {
        r.alreadyInstalled = errno == EEXIST;
        fs::remove_all(unpacked, ec);
        return refuse(r.alreadyInstalled ? Lang(408) : OwnText(kLineCannotCreateLocalFile));
    }
    fs::path data = fs::path(unpacked) / (name + "_plugin_");
    if (fs::exists(data, ec)) {
        MoveMissing(data, fs::path(pluginsFolder) / (name + "_plugin_"));
    }
    fs::remove_all(unpacked, ec);
    unlink(temp.c_str());
    r.ok = true;
    r.installed = target;
    return r;
}

std::string UnpackPluginArchive(const std::string& file, const std::string& name,
                                const std::string& into) {
    std::unique_ptr<archive, int (*)(archive*)> a(archive_read_new(), archive_read_free);
    archive_read_support_filter_gzip(a.get());
    archive_read_support_format_tar(a.get());
    if (archive_read_open_filename(a.get(), file.c_str(), 16384) != ARCHIVE_OK) {
        return archive_error_string(a.get()) != nullptr ? archive_error_string(a.get()) : file;
    }
    const std::string library = name + ".so";
    const std::string dataFolder = name + "_plugin_";
    size_t entries = 0;
    int64_t total = 0;
    bool sawLibrary = false;
    archive_entry* entry = nullptr;
    int rc;
    std::vector<char> buffer(65536);
    while ((rc = archive_read_next_header(a.get(), &entry)) == ARCHIVE_OK) {
        const char* raw = archive_entry_pathname(entry);
        std::string path = raw != nullptr ? raw : "";
        std::string shown = path.substr(0, 200);
        if (++entries > kMaxArchiveEntries) {
            return shown;
        }
        if (path.compare(0, 2, "./") == 0) {
            path.erase(0, 2);
        }
        mode_t type = archive_entry_filetype(entry);
        bool folder = type == AE_IFDIR;
        if (folder && !path.empty() && path.back() == '/') {
            path.pop_back();
        }
        if (archive_entry_hardlink(entry) != nullptr || archive_entry_symlink(entry) != nullptr ||
            (type != AE_IFREG && type != AE_IFDIR) || path.empty() || path[0] == '/') {
            return shown;
        }
        for (size_t start = 0; start <= path.size();) {
            size_t slash = path.find('/', start);
            if (!PlainComponent(std::string_view(path).substr(
                    start, slash == std::string::npos ? std::string::npos : slash - start))) {
                return shown;
            }
            if (slash == std::string::npos) {
                break;
            }
            start = slash + 1;
        }
        bool inData =
            path == dataFolder || path.compare(0, dataFolder.size() + 1, dataFolder + "/") == 0;
        bool isLibrary = path == library && !folder;
        if (!inData && !isLibrary) {
            return shown;
        }
        if (path == dataFolder && !folder) {
            return shown;
        }
        if (folder) {
            if (!MakeFolders(into, path)) {
                return shown;
            }
            continue;
        }
        int64_t declared = archive_entry_size(entry);
        if (declared < 0 || declared > kMaxArchiveUnpacked - total) {
            return shown;
        }
        size_t slash = path.rfind('/');
        if (slash != std::string::npos && !MakeFolders(into, path.substr(0, slash))) {
            return shown;
        }
        std::string target = into + "/" + path;
        int out = open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (out < 0) {
            return shown;
        }
        bool ok = true;
        ssize_t n;
        while ((n = archive_read_data(a.get(), buffer.data(), buffer.size())) > 0) {
            total += n;
            if (total > kMaxArchiveUnpacked ||
                write(out, buffer.data(), static_cast<size_t>(n)) != n) {
                ok = false;
                break;
            }
        }
        if (n < 0) {
            ok = false;
        }
        ok = fsync(out) == 0 && ok;
        close(out);
        if (!ok) {
            return shown;
        }
        sawLibrary = sawLibrary || isLibrary;
    }
    if (rc != ARCHIVE_EOF) {
        return archive_error_string(a.get()) != nullptr ? archive_error_string(a.get()) : file;
    }
    return sawLibrary ? std::string() : library;
}

} // namespace mornbell::plugins
