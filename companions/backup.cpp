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

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <sstream>

namespace mornbell::companions {
namespace {

constexpr const char* kHeader = "# Mornbell settings 1";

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

std::string Errno(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

// mkdir -p with `mode` for the folders it makes.
bool MakeFolders(const std::string& path, mode_t mode, std::string& error) {
    std::string sofar;
    size_t start = 0;
    while (start <= path.size()) {
        size_t slash = path.find('/', start);
        std::string part = path.substr(0, slash == std::string::npos ? path.size() : slash);
        if (!part.empty()) {
            struct stat st {};
            if (lstat(part.c_str(), &st) != 0) {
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
    temp = to.substr(0, slash + 1) + ".restore-XXXXXX";
    int out = mkostemp(temp.data(), O_CLOEXEC);
    if (out < 0) {
        error = Errno(to);
        close(in);
        return false;
    }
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
    ok = ok && fchmod(out, mode) == 0 && (!sync || fsync(out) == 0);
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
        list_.emplace_back(temp, to);
        return true;
    }
    // Flushes the file system of `folder`, renames every copy into place and
    // flushes the new names.
    bool Commit(const std::string& folder, std::string& error) {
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
    std::string path = relative.empty() ? root : root + "/" + relative;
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
            if (!folder(rel) || !Walk(root, rel, folder, each)) {
                return false;
            }
        } else if (S_ISREG(st.st_mode) && !each(rel)) {
            return false;
        }
    }
    return true;
}

std::string Canonical(const std::string& path) {
    char* real = realpath(path.c_str(), nullptr);
    std::string out = real != nullptr ? real : path;
    std::free(real);
    return out;
}

std::string Stamp() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &tm);
    return text;
}

} // namespace

std::string ExportSettings() {
    std::string text = std::string(kHeader) + "\n";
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
        if (keyPath.empty() || eq == std::string::npos) {
            r.error = "a damaged line: " + line.substr(0, 80);
            return r;
        }
        std::string name = Decode(line.substr(0, eq));
        std::string value = Decode(line.substr(eq + 1));
        if (!apply) {
            continue;
        }
        // Also a value that is there already: this user's key may not read it.
        std::string secret;
        if (IsProtectedSecret(value) && !RecoverSecret(value, "", secret)) {
            r.passwordsToType.push_back(keyPath + "\\" + name);
        }
        std::string old;
        bool had = key.ReadText(name, old);
        if (had && old == value) {
            continue;
        }
        if (had) {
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
    if (!r.replaced.empty()) {
        r.replaced = std::string(kHeader) + "\n" + r.replaced;
    }
    r.ok = true;
    return r;
}

} // namespace

ImportResult CheckSettingsExport(const std::string& text) {
    return ReadExport(text, false);
}

ImportResult ImportSettings(const std::string& text) {
    ImportResult checked = ReadExport(text, false);
    return checked.ok ? ReadExport(text, true) : checked;
}

std::string StoredBackupFolder() {
    CSettingsKey root;
    if (!root.Open(Hive::CurrentUser, kSettingsRoot)) {
        return {};
    }
    return BackupFolderFor(root.Text(kBackupPathValue));
}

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
    if (lstat(target.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid()) {
        r.error = target + ": not a folder of this user";
        return r;
    }
    if (chmod(target.c_str(), 0700) != 0) {
        r.error = Errno(target);
        return r;
    }
    std::string settings = ExportSettings();
    if (!WriteFileAtomically(JoinPath(target, kSettingsExportName), settings, &r.error)) {
        return r;
    }
    chmod(JoinPath(target, kSettingsExportName).c_str(), 0600);
    r.files = 1;
    r.bytes = static_cast<int64_t>(settings.size());
    PendingCopies copies;
    for (const char* name : kBackedUpFolders) {
        std::string from = ResolveName(programFolder, name);
        if (lstat(from.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            continue;
        }
        // A backup inside the folder it copies would copy itself for ever.
        std::string real = Canonical(from);
        std::string realTarget = Canonical(target);
        if (realTarget == real || realTarget.compare(0, real.size() + 1, real + "/") == 0) {
            r.error = target + ": inside " + from + ", which it backs up";
            return r;
        }
        std::string to = JoinPath(target, name);
        if (!MakeFolders(to, 0700, r.error)) {
            return r;
        }
        bool ok = Walk(
            from, "",
            [&](const std::string& rel) { return MakeFolders(to + "/" + rel, 0700, r.error); },
            [&](const std::string& rel) {
                ++r.files;
                return copies.Add(from + "/" + rel, to + "/" + rel, 0600, r.bytes, r.error);
            });
        if (!ok) {
            if (r.error.empty()) {
                r.error = "cannot read " + from;
            }
            return r;
        }
    }
    if (!copies.Commit(target, r.error)) {
        return r;
    }
    r.ok = true;
    return r;
}

RestoreResult RestoreBackup(const std::string& backupFolder, const std::string& programFolder) {
    RestoreResult r;
    std::string text;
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
    bool keptUsed = false;
    // Puts `path` aside under the kept folder (by a second link, so that the
    // original stays until the new file replaces it).
    auto keep = [&](const std::string& rel, const std::string& path) {
        std::string aside = kept + "/" + rel;
        size_t slash = aside.rfind('/');
        if (!MakeFolders(aside.substr(0, slash), 0700, r.error)) {
            return false;
        }
        keptUsed = true;
        if (link(path.c_str(), aside.c_str()) == 0) {
            return true;
        }
        int64_t ignored = 0;
        return CopyFile(path, aside, 0600, ignored, r.error);
    };
    PendingCopies copies;
    for (const char* name : kBackedUpFolders) {
        std::string from = JoinPath(backupFolder, name);
        struct stat st {};
        if (lstat(from.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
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
                if (lstat(target.c_str(), &existing) == 0) {
                    if (!S_ISREG(existing.st_mode)) {
                        r.error = target + ": not a regular file";
                        return false;
                    }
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
            if (r.error.empty()) {
                r.error = "cannot read " + from;
            }
            return r;
        }
    }
    if (!copies.Commit(programFolder, r.error)) {
        return r;
    }
    ImportResult imported = ReadExport(text, true);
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
