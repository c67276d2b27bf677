#include "mail/key_log.h"

#include "common/path_case.h"
#include "mail/auto_reply.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <unordered_set>

namespace mornbell::mail {
namespace {

// What one log held when it was last read: its identity and size, and the
// keys of the bytes read so far.
struct CachedLog {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::string tail; // bytes after the last CR LF read
    std::unordered_set<std::string> keys;
};

std::mutex g_logsMutex; // guards g_logs and every append
std::map<std::string, CachedLog>& Logs() {
    static std::map<std::string, CachedLog> logs;
    return logs;
}

void TakeKeys(CachedLog& log, std::string_view bytes) {
    std::string text = log.tail;
    text.append(bytes);
    size_t start = 0;
    for (size_t end = text.find("\r\n"); end != std::string::npos; end = text.find("\r\n", start)) {
        log.keys.emplace(text.substr(start, end + 2 - start));
        start = end + 2;
    }
    log.tail = text.substr(start);
}

bool ReadFrom(int fd, off_t from, off_t to, std::string& out) {
    out.resize(static_cast<size_t>(to - from));
    size_t done = 0;
    while (done < out.size()) {
        ssize_t n = pread(fd, out.data() + done, out.size() - done, from + done);
        if (n <= 0) {
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

} // namespace

std::string HtmlFilesFolder(const std::string& dataFolder) {
    return ResolveName(dataFolder, "HTML_files");
}

bool KeyLogged(const std::string& path, const std::string& key) {
    if (key.empty()) {
        return true;
    }
    std::lock_guard guard(g_logsMutex);
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) {
        return true;
    }
    // Another copy of the program may append to the same log.
    flock(fd, LOCK_EX);
    bool found = true;
    struct stat st {};
    if (fstat(fd, &st) == 0) {
        CachedLog& log = Logs()[path];
        if (log.device != st.st_dev || log.inode != st.st_ino || st.st_size < log.size) {
            log = CachedLog{};
            log.device = st.st_dev;
            log.inode = st.st_ino;
        }
        std::string grown;
        if (st.st_size > log.size && ReadFrom(fd, log.size, st.st_size, grown)) {
            TakeKeys(log, grown);
            log.size = st.st_size;
        }
        if (log.size == st.st_size) {
            found = log.keys.count(key) != 0;
            if (!found) {
                // A log cut in the middle of an entry gets the new one on a
                // line of its own.
                std::string entry = log.tail.empty() ? key : "\r\n" + key;
                ssize_t n = write(fd, entry.data(), entry.size());
                if (n == static_cast<ssize_t>(entry.size())) {
                    TakeKeys(log, entry);
                    log.size += n;
                } else {
                    found = true;
                    log = CachedLog{};
                }
            }
        }
    }
    flock(fd, LOCK_UN);
    close(fd);
    return found;
}

bool AnsweredBefore(const std::string& headers, const std::string& dataFolder,
                    const std::string& logName) {
    std::string folder = HtmlFilesFolder(dataFolder);
    EnsureFolder(folder);
    return KeyLogged(JoinPath(folder, logName), MessageIdLogKey(headers));
}

} // namespace mornbell::mail
