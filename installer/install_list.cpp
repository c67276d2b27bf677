/*
 * Turns the list of installation folders into marked text and back, decides when two folder names
 * mean the same place, and edits the stored list. Add and Remove follow one path: take the
 * ListLock, Read the current folders, compare them through SameFolder, then write the whole list
 * anew. Read takes no lock itself, so a change built on it outside Add or Remove could lose
 * another process's entry.
 */
#include "installer/install_list.h"

#include "common/atomic_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace mornbell::installer {
namespace {

// Changes A to Z only; the UTF-8 bytes of other letters pass unchanged, so "Ä" and "ä" stay
// different.
std::string Lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

// "." and ".." and doubled slashes taken out, without asking the disk.
std::string LexicalFolder(const std::string& folder) {
    std::vector<std::string> parts;
    size_t pos = 0;
    // With "<=" a trailing slash gives one last empty part, which is dropped. A ".." at the root
    // is dropped too: "/a/../../b/" becomes "/b".
    while (pos <= folder.size()) {
        size_t end = folder.find('/', pos);
        if (end == std::string::npos) {
            end = folder.size();
        }
        std::string part = folder.substr(pos, end - pos);
        if (part == "..") {
            if (!parts.empty()) {
                parts.pop_back();
            }
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        pos = end + 1;
    }
    std::string out;
    for (const std::string& p : parts) {
        out += "/" + p;
    }
    return out.empty() ? "/" : out;
}

// Holds an exclusive flock on the lock file while it lives.
class ListLock {
public:
    explicit ListLock(const std::string& path) {
        // The lock sits on a file of its own because the list is replaced by rename: a lock on the
        // list would stay with the old file. O_CLOEXEC keeps a started program from inheriting the
        // descriptor, and with it the lock.
        fd_ = open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd_ >= 0) {
            while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
            }
        }
    }
    ~ListLock() {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    ListLock(const ListLock&) = delete;
    ListLock& operator=(const ListLock&) = delete;
    bool Held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

} // namespace

std::vector<std::string> ParseInstallList(std::string_view bytes) {
    std::vector<std::string> folders;
    size_t pos = 0;
    // The header holds no "?", so the search passes over it, as over the CR LF between entries. In
    // "?/a*\r\n?/b*\r\n" the first entry runs from 0 to 3 and gives "/a"; the search goes on at 4.
    // An entry without its "*" is dropped.
    while ((pos = bytes.find('?', pos)) != std::string_view::npos) {
        size_t end = bytes.find('*', pos + 1);
        if (end == std::string_view::npos) {
            break;
        }
        std::string_view folder = bytes.substr(pos + 1, end - pos - 1);
        if (!folder.empty()) {
            folders.emplace_back(folder);
        }
        pos = end + 1;
    }
    return folders;
}

std::string FormatInstallList(const std::vector<std::string>& folders) {
    std::string out(kInstallListHeader);
    for (const std::string& f : folders) {
        out += "?" + f + "*\r\n";
    }
    return out;
}

std::string InstallListProblem(const std::string& folder) {
    // Nothing is escaped in the file, so "/a*b" would be read back as "/a".
    if (folder.find_first_of("?*\r\n") != std::string::npos) {
        return "the folder name holds '?', '*' or a line break";
    }
    return {};
}

std::string CanonicalFolder(const std::string& folder) {
    std::string path = LexicalFolder(folder);
    // Resolve the longest part that exists; keep the rest as written.
    std::string head = path;
    std::string tail;
    // Each failed realpath moves the last part of head to tail. If only /home/x exists, as a link
    // to /data/x, "/home/x/new/sub" splits into "/home/x" and "/new/sub" and gives
    // "/data/x/new/sub".
    while (true) {
        char resolved[PATH_MAX];
        if (realpath(head.c_str(), resolved) != nullptr) {
            std::string out = resolved;
            if (!tail.empty()) {
                out = (out == "/" ? std::string() : out) + tail;
            }
            return out;
        }
        size_t slash = head.rfind('/');
        if (slash == std::string::npos || head == "/") {
            return path;
        }
        tail = head.substr(slash) + tail;
        head = slash == 0 ? "/" : head.substr(0, slash);
    }
}

bool SameFolder(const std::string& a, const std::string& b) {
    return Lower(CanonicalFolder(a)) == Lower(CanonicalFolder(b));
}

InstallListFile::InstallListFile(std::string path) : path_(std::move(path)) {}

bool InstallListFile::Read(std::vector<std::string>& folders, std::string& error) const {
    folders.clear();
    std::string bytes;
    if (access(path_.c_str(), F_OK) != 0) {
        // Only a file that is not there counts as an empty list. Taking another failure for one
        // would let Add write a list without the earlier folders.
        if (errno == ENOENT) {
            return true;
        }
        error = path_ + ": " + std::strerror(errno);
        return false;
    }
    if (!ReadWholeFile(path_, bytes)) {
        error = "cannot read " + path_;
        return false;
    }
    folders = ParseInstallList(bytes);
    return true;
}

bool InstallListFile::Add(const std::string& folder, std::string& error) {
    std::string problem = InstallListProblem(folder);
    if (!problem.empty()) {
        error = problem;
        return false;
    }
    // The shared folder appears with the first installation.
    for (size_t pos = path_.find('/', 1); pos != std::string::npos;
         pos = path_.find('/', pos + 1)) {
        // Results are passed over, since mkdir also fails for a folder that exists; a real failure
        // shows when the lock file cannot be opened in the last one.
        mkdir(path_.substr(0, pos).c_str(), 0755);
    }
    ListLock lock(path_);
    if (!lock.Held()) {
        error = "cannot lock " + path_ + ": " + std::strerror(errno);
        return false;
    }
    std::vector<std::string> folders;
    if (!Read(folders, error)) {
        return false;
    }
    for (const std::string& f : folders) {
        if (SameFolder(f, folder)) {
            return true;
        }
    }
    folders.push_back(folder);
    return WriteFileAtomically(path_, FormatInstallList(folders), &error);
}

bool InstallListFile::Remove(const std::string& folder, size_t& remaining, std::string& error) {
    ListLock lock(path_);
    if (!lock.Held()) {
        error = "cannot lock " + path_ + ": " + std::strerror(errno);
        return false;
    }
    std::vector<std::string> folders;
    if (!Read(folders, error)) {
        return false;
    }
    for (size_t i = 0; i < folders.size(); ++i) {
        if (SameFolder(folders[i], folder)) {
            folders.erase(folders.begin() + static_cast<std::ptrdiff_t>(i));
            break;
        }
    }
    remaining = folders.size();
    if (folders.empty()) {
        // An absent list comes here too, as Read gives no folders for it; ENOENT then counts as
        // success.
        if (unlink(path_.c_str()) != 0 && errno != ENOENT) {
            error = "cannot delete " + path_ + ": " + std::strerror(errno);
            return false;
        }
        unlink((path_ + ".lock").c_str());
        return true;
    }
    return WriteFileAtomically(path_, FormatInstallList(folders), &error);
}

} // namespace mornbell::installer
