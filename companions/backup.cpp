/*
 * Writes the program's settings and data folders to a backup folder and brings them back. A backup
 * exports the settings tree as text, copies each data folder under a hidden name, moves in what
 * only the earlier copy still holds, flushes the file system and then swaps the names. A restore
 * checks the whole export first, puts aside the files it will replace, copies the new ones to
 * temporary names, renames them after a flush and applies the settings last. ExportSettings and
 * ReadExport share one line format, so Encode and Decode must change together.
 */
#include "companions/backup.h"

#include "common/atomic_file.h"
#include "common/path_case.h"
#include "common/root_values.h"
#include "common/secret.h"
#include "common/settings_key.h"
#include "core/periodic_checks.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <thread>

namespace mornbell::companions {
namespace {

// ReadExport wants exactly this first line, so changing the text makes it refuse every export
// already written.
constexpr const char* kHeader = "# Mornbell settings 1";

// Keeps each key path, name and value on one line. '%' is escaped too, so that text which looks
// like a code survives: "50%0D" becomes "50%250D" and decodes to "50%0D" again. Only names escape
// '=', because ReadExport splits a line at the first one: name "a=b" with value "c=d" is written
// "a%3Db=c=d".
std::string Encode(const std::string& s, bool name) {
    std::string out;
    for (char c : s) {
        if (c == '\r') {
            out += "%0D";
        } else if (c == '\n') {
            out += "%0A";
        } else if (c == '%') {
            out += "%25";
        } else if (name && c == '=') {
            out += "%3D";
        } else {
            out += c;
        }
    }
    return out;
}

// Undoes Encode in one pass from left to right; a decoded '%' is never looked at again, so "%250D"
// ends as "%0D" and not as a line break.
std::string Decode(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size()) {
            std::string code = s.substr(i + 1, 2);
            char c = code == "0D"   ? '\r'
                     : code == "0A" ? '\n'
                     : code == "25" ? '%'
                     : code == "3D" ? '='
                                    : 0;
            // Zero means that the two characters are none of the four codes; the '%' is then kept
            // as plain text, so "%41" stays "%41".
            if (c != 0) {
                out += c;
                i += 2;
                continue;
            }
        }
        out += s[i];
    }
    return out;
}

// Reads errno, so it has to come straight after the failed call, before a close or unlink can
// change the value.
std::string Errno(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

// mkdir -p with `mode` for the folders it makes.
bool MakeFolders(const std::string& path, mode_t mode, std::string& error) {
    // Checks each leading part of the path in turn: "/a/b" gives an empty part, which is skipped,
    // then "/a", then "/a/b". Because lstat does not follow links, a part that is a symbolic link
    // counts as not a folder and ends the call with an error.
    std::string sofar;
    size_t start = 0;
    while (start <= path.size()) {
        size_t slash = path.find('/', start);
        std::string part = path.substr(0, slash == std::string::npos ? path.size() : slash);
        if (!part.empty()) {
            struct stat st {};
            if (lstat(part.c_str(), &st) != 0) {
                // EEXIST means that something else made the name after the lstat above; that is
                // not treated as a failure.
                if (mkdir(part.c_str(), mode) != 0 && errno != EEXIST) {
                    error = Errno(part);
                    return false;
                }
            } else if (!S_ISDIR(st.st_mode)) {
                error = part + ": not a folder";
                return false;
            }
        }
        if (slash == std::string::npos) {
            break;
        }
        start = slash + 1;
    }
    return true;
}

// Compares the sizes first, so that files are read only when they could be equal. A file that
// cannot be read counts as different, which makes RestoreBackup keep the existing file and replace
// it rather than skip it.
bool SameContent(const std::string& a, const std::string& b) {
    struct stat sa {};
    struct stat sb {};
    if (stat(a.c_str(), &sa) != 0 || stat(b.c_str(), &sb) != 0 || sa.st_size != sb.st_size) {
        return false;
    }
    std::string x;
    std::string y;
    return ReadWholeFile(a, x, 1u << 30) && ReadWholeFile(b, y, 1u << 30) && x == y;
}

// Copies one regular file into a temporary file beside `to`, which `temp`
// names; with `sync` the copy is flushed and renamed to `to` at once.
bool CopyToTemp(const std::string& from, const std::string& to, mode_t mode, bool sync,
                int64_t& bytes, std::string& temp, std::string& error) {
    int in = open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0) {
        error = Errno(from);
        return false;
    }
    size_t slash = to.rfind('/');
    // The temporary file goes in the target's own folder because rename works only within one file
    // system: "/a/b.txt" is written as "/a/.restore-XXXXXX" first. mkostemp puts the real name
    // into `temp`, which the caller needs for the later rename or removal.
    temp = to.substr(0, slash + 1) + ".restore-XXXXXX";
    int out = mkostemp(temp.data(), O_CLOEXEC);
    if (out < 0) {
        error = Errno(to);
        close(in);
        return false;
    }
    // One megabyte, made once per thread and used again for each file.
    static thread_local std::vector<char> buffer(1 << 20);
    bool ok = true;
    ssize_t n;
    while ((n = read(in, buffer.data(), buffer.size())) != 0) {
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            ok = false;
            break;
        }
        // write may take fewer bytes than it was given, so the rest is offered again until the
        // whole block is out.
        for (ssize_t done = 0; done < n;) {
            ssize_t w = write(out, buffer.data() + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR) {
                continue;
            }
            if (w <= 0) {
                ok = false;
                break;
            }
            done += w;
        }
        if (!ok) {
            break;
        }
        bytes += n;
    }
    close(in);
    // mkostemp creates the file with mode 0600; fchmod sets the wanted mode and, unlike a mode
    // given at creation, is not cut by the process's mask.
    ok = ok && fchmod(out, mode) == 0 && (!sync || fsync(out) == 0);
    // close stands first so that it runs even after an earlier failure, and its own error counts,
    // since some file systems report a failed write only there.
    ok = close(out) == 0 && ok;
    if (!ok || (sync && rename(temp.c_str(), to.c_str()) != 0)) {
        error = Errno(to);
        unlink(temp.c_str());
        return false;
    }
    return true;
}

bool CopyFile(const std::string& from, const std::string& to, mode_t mode, int64_t& bytes,
              std::string& error) {
    std::string temp;
    return CopyToTemp(from, to, mode, true, bytes, temp, error);
}

// Copies that wait for one flush of their file system before each is
// renamed into place: a flush per file would cost more than the copy.
class PendingCopies {
public:
    // Removes the copies that never got their final name, so each early return from RestoreBackup
    // cleans up its temporary files. After a complete Commit the list is empty and nothing is
    // removed.
    ~PendingCopies() {
        for (const auto& [temp, target] : list_) {
            unlink(temp.c_str());
        }
    }
    bool Add(const std::string& from, const std::string& to, mode_t mode, int64_t& bytes,
             std::string& error) {
        std::string temp;
        if (!CopyToTemp(from, to, mode, false, bytes, temp, error)) {
            return false;
        }
        // From here on the list owns the temporary file; when CopyToTemp fails, it has left no
        // file behind.
        list_.emplace_back(temp, to);
        return true;
    }
    // Flushes the file system of `folder`, renames every copy into place and
    // flushes the new names.
    bool Commit(const std::string& folder, std::string& error) {
        // syncfs works on the file system that holds the open folder. It runs before the first
        // rename, so that a final name does not come to stand for data that has yet to reach the
        // disk.
        int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0 || syncfs(fd) != 0) {
            error = Errno(folder);
            if (fd >= 0) {
                close(fd);
            }
            return false;
        }
        while (!list_.empty()) {
            const auto& [temp, target] = list_.back();
            if (rename(temp.c_str(), target.c_str()) != 0) {
                error = Errno(target);
                close(fd);
                return false;
            }
            // An entry leaves the list only once its rename has worked. If a later one fails, the
            // destructor unlinks just the copies still waiting, and those already renamed stay in
            // place.
            list_.pop_back();
        }
        bool ok = syncfs(fd) == 0;
        close(fd);
        if (!ok) {
            error = Errno(folder);
        }
        return ok;
    }

private:
    std::vector<std::pair<std::string, std::string>> list_;
};

// Calls `each` for every regular file below `root` (relative path), and
// `folder` for every folder, never following a link.
bool Walk(const std::string& root, const std::string& relative,
          const std::function<bool(const std::string&)>& folder,
          const std::function<bool(const std::string&)>& each) {
    // An empty `relative` stands for the root itself; the recursion passes longer relative paths
    // down while `root` stays the same.
    std::string path = relative.empty() ? root : root + "/" + relative;
    // All names are read and the folder is closed before a callback runs, so deep trees do not
    // hold one open folder per level and files made by a callback cannot turn up in the listing.
    std::vector<std::string> names;
    if (DIR* d = opendir(path.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string n = e->d_name;
            if (n != "." && n != "..") {
                names.push_back(n);
            }
        }
        closedir(d);
    } else {
        return false;
    }
    for (const std::string& n : names) {
        std::string rel = relative.empty() ? n : relative + "/" + n;
        struct stat st {};
        if (lstat((root + "/" + rel).c_str(), &st) != 0) {
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            // `folder` runs before the contents are visited, which lets RestoreBackup create the
            // target folder before files are copied into it. A false from either callback ends the
            // whole walk.
            if (!folder(rel) || !Walk(root, rel, folder, each)) {
                return false;
            }
        } else if (S_ISREG(st.st_mode) && !each(rel)) {
            return false;
        }
    }
    return true;
}

// Copies a folder tree from one open folder into another (new and empty):
// regular files with mode 0600, folders with mode 0700; links and anything
// else are left out and never followed. Every name is opened relative to
// its folder, and a file's bytes are copied by the kernel.
class TreeCopy {
public:
    // Only a mask that takes the owner's bits needs a mode set on each file
    // (the mask is read, never set: other threads may be making files).
    TreeCopy() : chmodEach_((CreationMask() & 0700) != 0) {}

    int files = 0;
    int64_t bytes = 0;
    std::string error;
    // Called after every kFilesPerCall files.
    std::function<void()> progress;
    static constexpr int kFilesPerCall = 1000;

    // Copies the contents of the open folder `from` into the open folder `to`, calling itself
    // through CopyFolder for each subfolder. `shown` is only the path for error messages. Both
    // descriptors stay the caller's to close.
    bool Copy(int from, int to, const std::string& shown) {
        // fdopendir takes over the descriptor it gets and closedir closes it. The duplicate keeps
        // `from` open for the openat calls, but it shares the read position, so a descriptor
        // should be passed here only once.
        DIR* d = fdopendir(dup(from));
        if (d == nullptr) {
            error = Errno(shown);
            return false;
        }
        bool ok = true;
        while (dirent* e = readdir(d)) {
            const char* n = e->d_name;
            if (std::strcmp(n, ".") == 0 || std::strcmp(n, "..") == 0) {
                continue;
            }
            unsigned char type = e->d_type;
            // Some file systems do not fill in the entry type, so it is looked up, without
            // following a link. An entry that has gone by then is skipped.
            if (type == DT_UNKNOWN) {
                struct stat st {};
                if (fstatat(from, n, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                    continue;
                }
                type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
            }
            if (type == DT_REG) {
                ok = CopyFile(from, n, to, shown);
            } else if (type == DT_DIR) {
                ok = CopyFolder(from, n, to, shown);
            }
            if (!ok) {
                break;
            }
        }
        closedir(d);
        return ok;
    }

private:
    bool CopyFolder(int from, const char* name, int to, const std::string& shown) {
        std::string path = shown + "/" + name;
        int in = openat(from, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (in < 0) {
            // Gone, or a link put in its place since the folder was read.
            return errno == ENOENT || errno == ENOTDIR || errno == ELOOP || Fail(path);
        }
        int out = -1;
        // mkdirat fails when the name exists, so the copy cannot run into a folder that was there
        // before; `out` then stays -1 and the failure is recorded below.
        if (mkdirat(to, name, 0700) == 0) {
            out = openat(to, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }
        bool ok = out >= 0 && (!chmodEach_ || fchmod(out, 0700) == 0);
        if (!ok) {
            Fail(path);
        }
        ok = ok && Copy(in, out, path);
        close(in);
        if (out >= 0) {
            close(out);
        }
        return ok;
    }

    bool CopyFile(int from, const char* name, int to, const std::string& shown) {
        // Non-blocking, so that a FIFO put in the file's place is refused
        // rather than waited on.
        int in = openat(from, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (in < 0) {
            return errno == ENOENT || errno == ELOOP || Fail(shown + "/" + name);
        }
        struct stat st {};
        // The type is checked again on the open descriptor, as the name may have been given to
        // something else since the folder was read. What is no longer a regular file is left out
        // and does not fail the backup.
        if (fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
            close(in);
            return true;
        }
        // O_EXCL makes the call fail if the name exists; the target tree is new, so each file is
        // expected to be created here.
        int out = openat(to, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        bool ok = out >= 0 && (!chmodEach_ || fchmod(out, 0600) == 0) && CopyBytes(in, out, st);
        if (!ok) {
            Fail(shown + "/" + name);
        }
        close(in);
        // A failed close can be the first sign of a write that did not succeed, so it turns a good
        // copy into a failure.
        if (out >= 0 && close(out) != 0 && ok) {
            ok = Fail(shown + "/" + name);
        }
        // The count runs on through all the folders copied with one TreeCopy, so progress comes
        // after files 1000, 2000 and so on, wherever they lie.
        if (ok && ++files % kFilesPerCall == 0 && progress) {
            progress();
        }
        return ok;
    }

    // The file's bytes at the time it was opened (a file that grows
    // meanwhile is copied as far as it was).
    bool CopyBytes(int in, int out, const struct stat& st) {
        int64_t left = st.st_size;
        while (left > 0) {
            // With null offsets the call uses and moves the descriptors' own positions. If it has
            // to give up part way, ReadWrite therefore continues at the right byte with `left`
            // still to copy.
            ssize_t n = copy_file_range(in, nullptr, out, nullptr, static_cast<size_t>(left), 0);
            if (n == 0) {
                return true; // shrunk meanwhile
            }
            if (n < 0) {
                if (errno == EINTR) {
                    continue;
                }
                // A file system that cannot copy within the kernel.
                return (errno == EXDEV || errno == ENOSYS || errno == EINVAL ||
                        errno == EOPNOTSUPP) &&
                       ReadWrite(in, out, left);
            }
            left -= n;
            bytes += n;
        }
        return true;
    }

    // Copies at most `left` bytes through a buffer, for file systems where copy_file_range is
    // refused. An early end of the file counts as success, as it does in CopyBytes.
    bool ReadWrite(int in, int out, int64_t left) {
        static thread_local std::vector<char> buffer(1 << 20);
        while (left > 0) {
            ssize_t n = read(in, buffer.data(),
                             static_cast<size_t>(std::min<int64_t>(left, buffer.size())));
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                return n == 0;
            }
            for (ssize_t done = 0; done < n;) {
                ssize_t w = write(out, buffer.data() + done, static_cast<size_t>(n - done));
                if (w < 0 && errno == EINTR) {
                    continue;
                }
                if (w <= 0) {
                    return false;
                }
                done += w;
            }
            left -= n;
            bytes += n;
        }
        return true;
    }

    // Keeps the first error only, so callers further up cannot cover the real cause with a later
    // one. It returns false so that it can close a condition such as "gone, or else a failure".
    bool Fail(const std::string& path) {
        if (error.empty()) {
            error = Errno(path);
        }
        return false;
    }

    // The process's file creation mask; all bits when it cannot be read.
    static mode_t CreationMask() {
        std::ifstream status("/proc/self/status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind("Umask:", 0) == 0) {
                // The number follows the six characters of "Umask:" and is octal. A mask of 0022
                // has no bit in common with 0700, so the modes given at creation hold; 0277 shares
                // 0200 and needs an fchmod for each file. When the line is not found, 0777 chooses
                // the fchmod as well.
                return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
            }
        }
        return 0777;
    }

    bool chmodEach_ = false;
};

// Starts the writeback of a file system while the copies go on, so that the
// flush the copies wait for at the end finds little left to write.
class EarlyFlush {
public:
    explicit EarlyFlush(int fd) : fd_(fd), thread_([this] { Run(); }) {}
    ~EarlyFlush() { Stop(); }
    // Called from the copying thread through TreeCopy::progress. It only sets a flag, so pokes
    // that arrive during a flush merge into one further flush.
    void Poke() {
        {
            std::lock_guard<std::mutex> guard(lock_);
            poked_ = true;
        }
        wake_.notify_one();
    }
    // Waits for a flush that is already running, but drops one that was only asked for. It may be
    // called again, because a joined thread is no longer joinable; RunBackup calls it before its
    // own flush and again in `finish`.
    void Stop() {
        {
            std::lock_guard<std::mutex> guard(lock_);
            stop_ = true;
        }
        wake_.notify_one();
        if (thread_.joinable()) {
            thread_.join();
        }
    }

private:
    void Run() {
        std::unique_lock<std::mutex> lock(lock_);
        while (true) {
            wake_.wait(lock, [this] { return poked_ || stop_; });
            if (stop_) {
                return;
            }
            poked_ = false;
            // The lock is released during the flush, which can take long; otherwise Poke would
            // hold up the copying until it ended. The result is ignored because RunBackup does its
            // own checked syncfs later.
            lock.unlock();
            syncfs(fd_);
            lock.lock();
        }
    }

    // Borrowed and not closed here: Stop must have returned before the owner closes it.
    int fd_;
    std::mutex lock_;
    std::condition_variable wake_;
    bool poked_ = false;
    bool stop_ = false;
    // Declared last because members are set up in this order: the thread starts in the constructor
    // and uses the lock, the condition and both flags at once.
    std::thread thread_;
};

// The name a data folder is copied under before it takes its own: a backup
// that stops half way leaves the last whole copy in place.
constexpr const char* kStagedPrefix = ".backup-";

// Moves what the backup before holds and the new copy does not into the new
// copy, folder by folder: a backup keeps what it once held (a reminder or a
// message deleted by mistake can still be restored), as copying into the
// old backup did. Where both hold a name, the new copy's entry stands.
bool CarryOver(int before, int copy, const std::string& shown, std::string& error) {
    // On success fdopendir owns the duplicate and closedir closes it; only when it fails must
    // `listFd` be closed by hand.
    int listFd = dup(before);
    DIR* dir = listFd >= 0 ? fdopendir(listFd) : nullptr;
    if (dir == nullptr) {
        if (listFd >= 0) {
            close(listFd);
        }
        error = Errno(shown);
        return false;
    }
    bool ok = true;
    while (dirent* d = readdir(dir)) {
        std::string name = d->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        struct stat inCopy {};
        // The name is missing from the new copy, so one rename moves the entry over, a folder with
        // all it holds. Any error other than ENOENT leaves it unclear whether the name is there,
        // and stops the work.
        if (fstatat(copy, name.c_str(), &inCopy, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT || renameat(before, name.c_str(), copy, name.c_str()) != 0) {
                error = Errno(shown + "/" + name);
                ok = false;
                break;
            }
            continue;
        }
        struct stat old {};
        // Only two folders are merged further down. If the old copy has x/1 and x/2 and the new
        // one x/2 and x/3, the result holds x/1 from the old copy and x/2 and x/3 from the new
        // one.
        if (!S_ISDIR(inCopy.st_mode) ||
            fstatat(before, name.c_str(), &old, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISDIR(old.st_mode)) {
            continue;
        }
        int from = openat(before, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        int to = openat(copy, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ok = from >= 0 && to >= 0 && CarryOver(from, to, shown + "/" + name, error);
        if (from < 0 || to < 0) {
            error = Errno(shown + "/" + name);
        }
        if (from >= 0) {
            close(from);
        }
        if (to >= 0) {
            close(to);
        }
        if (!ok) {
            break;
        }
    }
    closedir(dir);
    return ok;
}

// Removes what an earlier backup that stopped half way left behind.
void RemoveStaged(const std::string& target) {
    // Has to run before RunBackup makes its own hidden folders, since they carry the same prefix
    // and would be removed too.
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(target, ec)) {
        if (e.path().filename().string().rfind(kStagedPrefix, 0) == 0) {
            std::filesystem::remove_all(e.path(), ec);
        }
    }
}

// Resolves links and ".." so that two paths can be compared as text. When realpath fails the path
// comes back unchanged; free accepts the null pointer of that case.
std::string Canonical(const std::string& path) {
    char* real = realpath(path.c_str(), nullptr);
    std::string out = real != nullptr ? real : path;
    std::free(real);
    return out;
}

// Local time to the second, for the name of the folder that RestoreBackup puts replaced files in.
std::string Stamp() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &tm);
    return text;
}

} // namespace

// Writes the header, then for each key a line "[path]" followed by its "name=value" lines, with
// subkeys after the values of their parent. A key that cannot be opened is left out together with
// all below it, and so is a value that ReadText cannot read. If the root itself does not open, the
// result is the header alone, which ReadExport accepts as an export without values.
std::string ExportSettings() {
    std::string text = std::string(kHeader) + "\n";
    // A std::function, because the lambda has to call itself by name for the subkeys.
    std::function<void(const std::string&)> walk = [&](const std::string& path) {
        CSettingsKey key;
        if (!key.Open(Hive::CurrentUser, path)) {
            return;
        }
        text += "[" + Encode(key.Path(), false) + "]\n";
        std::vector<std::string> names;
        key.ListValueNames(names);
        for (const std::string& n : names) {
            std::string value;
            if (key.ReadText(n, value)) {
                text += Encode(n, true) + "=" + Encode(value, false) + "\n";
            }
        }
        std::vector<std::string> subkeys;
        key.ListSubkeys(subkeys);
        for (const std::string& s : subkeys) {
            walk(key.Path() + "\\" + s);
        }
    };
    walk(kSettingsRoot);
    return text;
}

namespace {

// Reads an export; with `apply` false it only checks that every line would
// go in, so that a restore refuses a damaged export before it changes a file.
ImportResult ReadExport(const std::string& text, bool apply) {
    ImportResult r;
    std::istringstream in(text);
    std::string line;
    // The header is compared whole, so an empty text or another kind of file is refused before any
    // line is looked at.
    if (!std::getline(in, line) || line != kHeader) {
        r.error = "not a settings export of this program";
        return r;
    }
    const std::string root = NormaliseKeyPath(kSettingsRoot);
    CSettingsKey key;
    std::string keyPath;
    std::string lastReplacedKey;
    while (std::getline(in, line)) {
        if (line.empty()) {
            continue;
        }
        if (line.front() == '[' && line.back() == ']') {
            // Lines up to the next bracketed one belong to this key. The prefix test below also
            // looks at the character after the root: with a root "a\b", the keys "a\b" and "a\b\c"
            // pass while "a\bc" is refused.
            keyPath = Decode(line.substr(1, line.size() - 2));
            std::string norm = NormaliseKeyPath(keyPath);
            // Only the program's own tree comes back.
            if (norm.size() < root.size() || norm.compare(0, root.size(), root) != 0 ||
                (norm.size() > root.size() && norm[root.size()] != '\\')) {
                r.error = "a key outside the program's settings: " + keyPath;
                return r;
            }
            key.Close();
            if (apply && !key.OpenOrCreate(Hive::CurrentUser, keyPath)) {
                r.error = "cannot create the key " + keyPath;
                return r;
            }
            continue;
        }
        size_t eq = line.find('=');
        // A value line needs a key line before it and a '='. The error shows at most 80 bytes of
        // the line, so that a long value does not fill the message.
        if (keyPath.empty() || eq == std::string::npos) {
            r.error = "a damaged line: " + line.substr(0, 80);
            return r;
        }
        std::string name = Decode(line.substr(0, eq));
        std::string value = Decode(line.substr(eq + 1));
        // The check stops here, before anything touches `key`, which is not opened when `apply` is
        // false.
        if (!apply) {
            continue;
        }
        // Also a value that is there already: this user's key may not read it.
        std::string secret;
        // The value is still written as it stands; the list only tells the caller which secrets
        // could not be recovered here and have to be typed in again.
        if (IsProtectedSecret(value) && !RecoverSecret(value, "", secret)) {
            r.passwordsToType.push_back(keyPath + "\\" + name);
        }
        std::string old;
        bool had = key.ReadText(name, old);
        // Equal values are neither written nor listed, so importing the same export a second time
        // replaces nothing.
        if (had && old == value) {
            continue;
        }
        if (had) {
            // The key line is written once per run of replaced values, which gives `replaced` the
            // same layout as an export.
            if (lastReplacedKey != keyPath) {
                r.replaced += "[" + Encode(keyPath, false) + "]\n";
                lastReplacedKey = keyPath;
            }
            r.replaced += Encode(name, true) + "=" + Encode(old, false) + "\n";
        }
        if (!key.WriteString(name, value)) {
            r.error = "cannot write " + keyPath + "\\" + name;
            return r;
        }
    }
    // With the header in front, the replaced values form an export of their own that
    // ImportSettings can read to put them back.
    if (!r.replaced.empty()) {
        r.replaced = std::string(kHeader) + "\n" + r.replaced;
    }
    r.ok = true;
    return r;
}

} // namespace

// A dry run: only `ok` and `error` carry news, since the lists of replaced values and passwords
// are filled when applying.
ImportResult CheckSettingsExport(const std::string& text) {
    return ReadExport(text, false);
}

// Goes through the text twice, so a damaged last line is found before the first value is written.
// The second pass can still fail at a key or value that cannot be written; the lines before it
// have then been applied.
ImportResult ImportSettings(const std::string& text) {
    ImportResult checked = ReadExport(text, false);
    return checked.ok ? ReadExport(text, true) : checked;
}

// Returns an empty string when the settings root cannot be opened; RunBackup refuses an empty
// folder.
std::string StoredBackupFolder() {
    CSettingsKey root;
    if (!root.Open(Hive::CurrentUser, kSettingsRoot)) {
        return {};
    }
    return BackupFolderFor(root.Text(kBackupPathValue));
}

// The stored folder wins; `fallback` serves both when the settings cannot be opened and when the
// value is empty.
std::string InstallFolder(const std::string& fallback) {
    CSettingsKey root;
    std::string path;
    if (root.Open(Hive::CurrentUser, kSettingsRoot)) {
        path = root.Text(kInstallFolderValue);
    }
    return path.empty() ? fallback : path;
}

BackupResult RunBackup(const std::string& programFolder, const std::string& target) {
    BackupResult r;
    r.folder = target;
    if (target.empty() || target[0] != '/') {
        r.error = "the backup folder must be an absolute path: " + target;
        return r;
    }
    if (!MakeFolders(target, 0700, r.error)) {
        return r;
    }
    struct stat st {};
    // lstat refuses a link in the folder's place, and the owner must be the current user, because
    // the backup holds private settings and the next step sets the folder's mode.
    if (lstat(target.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid()) {
        r.error = target + ": not a folder of this user";
        return r;
    }
    if (chmod(target.c_str(), 0700) != 0) {
        r.error = Errno(target);
        return r;
    }
    // The settings are written before a data folder is touched, so a failure further on leaves the
    // new export beside the earlier folder copies.
    std::string settings = ExportSettings();
    if (!WriteFileAtomically(JoinPath(target, kSettingsExportName), settings, &r.error)) {
        return r;
    }
    chmod(JoinPath(target, kSettingsExportName).c_str(), 0600);
    // The settings export counts as one file; the totals of TreeCopy are added once all folders
    // are copied.
    r.files = 1;
    r.bytes = static_cast<int64_t>(settings.size());
    RemoveStaged(target);
    int targetFd = open(target.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (targetFd < 0) {
        r.error = Errno(target);
        return r;
    }
    // Each data folder is copied whole under a hidden name; after one flush
    // of the file system all copies take their names, each replacing the
    // copy of the backup before.
    std::vector<std::pair<std::string, std::string>> staged; // hidden name, name
    EarlyFlush early(targetFd);
    // The one way out from here on. It stops the flushing thread before closing the descriptor
    // that thread uses, and removes whatever the hidden names stand for: unfinished copies after a
    // failure, the replaced copies after a success.
    auto finish = [&](bool ok) {
        early.Stop();
        for (const auto& [hidden, name] : staged) {
            std::error_code ec;
            std::filesystem::remove_all(JoinPath(target, hidden), ec);
        }
        close(targetFd);
        r.ok = ok;
        return r;
    };
    TreeCopy copy;
    copy.progress = [&early] { early.Poke(); };
    std::string realTarget = Canonical(target);
    for (const char* name : kBackedUpFolders) {
        std::string from = ResolveName(programFolder, name);
        if (lstat(from.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            continue;
        }
        // A backup inside the folder it copies would copy itself for ever.
        std::string real = Canonical(from);
        // The slash is part of the comparison: for a data folder "/p/Data" the target
        // "/p/Data/bak" is refused, while "/p/Data2" is allowed.
        if (realTarget == real || realTarget.compare(0, real.size() + 1, real + "/") == 0) {
            r.error = target + ": inside " + from + ", which it backs up";
            return finish(false);
        }
        std::string hidden = JoinPath(target, std::string(kStagedPrefix) + name + "-XXXXXX");
        if (mkdtemp(hidden.data()) == nullptr) {
            r.error = Errno(target);
            return finish(false);
        }
        // Recorded right after mkdtemp has made the folder, so that `finish` removes it on each
        // failure that follows.
        staged.emplace_back(hidden.substr(hidden.rfind('/') + 1), name);
        if (chmod(hidden.c_str(), 0700) != 0) {
            r.error = Errno(hidden);
            return finish(false);
        }
        int in = open(from.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        int out = openat(targetFd, staged.back().first.c_str(),
                         O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        bool ok = in >= 0 && out >= 0 && copy.Copy(in, out, from);
        if (in < 0 || out < 0) {
            r.error = Errno(in < 0 ? from : hidden);
        }
        if (in >= 0) {
            close(in);
        }
        if (out >= 0) {
            close(out);
        }
        // A failed open is already in r.error; a failure during the copy is still held by `copy`
        // and is fetched here.
        if (!ok) {
            if (r.error.empty()) {
                r.error = copy.error.empty() ? "cannot read " + from : copy.error;
            }
            return finish(false);
        }
    }
    r.files += copy.files;
    r.bytes += copy.bytes;
    // Starts only after all folders have been copied, because CarryOver takes entries out of the
    // earlier copies; a failed copy above has not changed them.
    for (const auto& [hidden, name] : staged) {
        int before =
            openat(targetFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (before < 0) {
            continue; // the first backup of this folder
        }
        int fresh =
            openat(targetFd, hidden.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        bool ok = fresh >= 0 && CarryOver(before, fresh, JoinPath(target, name), r.error);
        if (fresh < 0) {
            r.error = Errno(JoinPath(target, hidden));
        } else {
            close(fresh);
        }
        close(before);
        if (!ok) {
            return finish(false);
        }
    }
    // The background flush ends first; then this checked one makes sure that the copies are on
    // disk before they take their final names.
    early.Stop();
    if (syncfs(targetFd) != 0) {
        r.error = Errno(target);
        return finish(false);
    }
    for (auto& [hidden, name] : staged) {
        // The copy before moves to the hidden name, and goes with it.
        if (renameat2(targetFd, hidden.c_str(), targetFd, name.c_str(), RENAME_EXCHANGE) == 0) {
            continue;
        }
        bool moved = false;
        // The swap needs both names to exist. ENOENT is the case of a folder without an earlier
        // copy, where a plain rename is enough.
        if (errno == ENOENT) {
            moved = renameat(targetFd, hidden.c_str(), targetFd, name.c_str()) == 0;
        } else if (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) {
            // A file system that cannot swap two names: the copy before is
            // put aside first, for the moment between the two renames.
            std::string aside = hidden + "-before";
            bool before = renameat(targetFd, name.c_str(), targetFd, aside.c_str()) == 0;
            // Goes on when the earlier copy was put aside, or when there was none to move. If the
            // second rename then fails, the earlier copy gets its name back.
            if (before || errno == ENOENT) {
                moved = renameat(targetFd, hidden.c_str(), targetFd, name.c_str()) == 0;
                if (!moved && before) {
                    renameat(targetFd, aside.c_str(), targetFd, name.c_str());
                } else if (before) {
                    // `hidden` refers to the entry in `staged`, so `finish` now removes the copy
                    // put aside instead of the hidden name, which no longer exists.
                    hidden = aside;
                }
            }
        }
        if (!moved) {
            r.error = Errno(JoinPath(target, name));
            return finish(false);
        }
    }
    // Flushing the folder itself stores the renames; the syncfs before them covered only the
    // copied data.
    if (fsync(targetFd) != 0) {
        r.error = Errno(target);
        return finish(false);
    }
    return finish(true);
}

RestoreResult RestoreBackup(const std::string& backupFolder, const std::string& programFolder) {
    RestoreResult r;
    std::string text;
    // The text stays in memory for the whole restore, so the settings applied at the end are the
    // same ones that are checked here.
    if (!ReadWholeFile(JoinPath(backupFolder, kSettingsExportName), text)) {
        r.error = "no settings in " + backupFolder;
        return r;
    }
    ImportResult checked = ReadExport(text, false);
    if (!checked.ok) {
        r.error = JoinPath(backupFolder, kSettingsExportName) + ": " + checked.error;
        return r;
    }
    const std::string kept = JoinPath(programFolder, "Restore_kept_" + Stamp());
    // Tells at the end whether something was put aside, so that the result names the kept folder
    // only if it has been used.
    bool keptUsed = false;
    // Puts `path` aside under the kept folder (by a second link, so that the
    // original stays until the new file replaces it).
    auto keep = [&](const std::string& rel, const std::string& path) {
        // `rel` starts with the data folder's name, so equal paths in two folders stay apart below
        // `kept`.
        std::string aside = kept + "/" + rel;
        size_t slash = aside.rfind('/');
        if (!MakeFolders(aside.substr(0, slash), 0700, r.error)) {
            return false;
        }
        keptUsed = true;
        // The second link keeps the old contents because Commit renames a new file over the
        // original name and does not write into the old file. Where a link cannot be made, for
        // example across file systems, a copy takes its place.
        if (link(path.c_str(), aside.c_str()) == 0) {
            return true;
        }
        int64_t ignored = 0;
        return CopyFile(path, aside, 0600, ignored, r.error);
    };
    // Nothing is replaced while the folders are walked: the copies gather here under temporary
    // names, and a return before Commit lets the destructor remove them.
    PendingCopies copies;
    for (const char* name : kBackedUpFolders) {
        std::string from = JoinPath(backupFolder, name);
        struct stat st {};
        if (lstat(from.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            // A data folder that the backup does not hold is passed over, and the program's own
            // one stays as it is.
            continue;
        }
        std::string to = ResolveName(programFolder, name);
        if (!MakeFolders(to, 0755, r.error)) {
            return r;
        }
        bool ok = Walk(
            from, "",
            [&](const std::string& rel) { return MakeFolders(to + "/" + rel, 0755, r.error); },
            [&](const std::string& rel) {
                std::string target = to + "/" + rel;
                struct stat existing {};
                // When nothing has this name yet there is nothing to keep, and the file is simply
                // added. Files that exist only in the program folder are not visited, so a restore
                // does not remove them.
                if (lstat(target.c_str(), &existing) == 0) {
                    if (!S_ISREG(existing.st_mode)) {
                        r.error = target + ": not a regular file";
                        return false;
                    }
                    // An equal file is neither kept nor copied, nor counted in r.files.
                    if (SameContent(from + "/" + rel, target)) {
                        return true;
                    }
                    if (!keep(std::string(name) + "/" + rel, target)) {
                        return false;
                    }
                }
                ++r.files;
                int64_t bytes = 0;
                return copies.Add(from + "/" + rel, target, 0644, bytes, r.error);
            });
        if (!ok) {
            // Walk itself gives no reason when it cannot open a folder; the callbacks have set
            // r.error in the other cases.
            if (r.error.empty()) {
                r.error = "cannot read " + from;
            }
            return r;
        }
    }
    // From here on files are being replaced; up to this point only folders, temporary files and
    // kept copies have been made.
    if (!copies.Commit(programFolder, r.error)) {
        return r;
    }
    ImportResult imported = ReadExport(text, true);
    // Looked at before imported.ok, so that the old values are saved even when the import stopped
    // part way.
    if (!imported.replaced.empty()) {
        std::string error;
        if (!MakeFolders(kept, 0700, r.error) ||
            !WriteFileAtomically(JoinPath(kept, kSettingsExportName), imported.replaced, &error)) {
            r.error = r.error.empty() ? error : r.error;
            return r;
        }
        keptUsed = true;
    }
    if (!imported.ok) {
        r.error = imported.error;
        return r;
    }
    r.passwordsToType = imported.passwordsToType;
    r.kept = keptUsed ? kept : std::string();
    r.ok = true;
    return r;
}

} // namespace mornbell::companions
