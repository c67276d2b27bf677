/*
 * Loads the user's secret key from a file, creating it on first use. LoadSecretKey prepares the
 * folders, tries to read, and creates a key only if no file is there. A new key is written under a
 * temporary name and then linked into place, so other processes see either no key or a complete
 * one.
 */
#include "platform/secret_key_file.h"

#include "platform/paths.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace mornbell::platform {
namespace {

constexpr const char* kKeyFileName = "secret.key";

bool MakeOwnFolder(const std::string& path, mode_t mode) {
    if (mkdir(path.c_str(), mode) != 0 && errno != EEXIST) {
        return false;
    }
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) {
        return false;
    }
    // Only bits beyond the wanted mode count: with 0755, a folder of 0775 has 020 too many and is
    // changed, while one of 0700 stays as it is.
    if ((st.st_mode & 07777 & ~mode) != 0) {
        chmod(path.c_str(), mode);
    }
    return true;
}

bool ReadAll(int fd, unsigned char* into, size_t size) {
    size_t done = 0;
    while (done < size) {
        ssize_t n = read(fd, into + done, size - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<size_t>(n);
    }
    // One more read must hit the end of the file, so a file that grew after the size check is
    // refused.
    unsigned char extra;
    return read(fd, &extra, 1) == 0;
}

bool ReadKeyFile(const std::string& path, SecretKey& key) {
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    struct stat st {};
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
              static_cast<size_t>(st.st_size) == key.size();
    if (ok && (st.st_mode & 077) != 0) {
        fchmod(fd, 0600);
    }
    ok = ok && ReadAll(fd, key.data(), key.size());
    close(fd);
    return ok;
}

bool CreateKeyFile(const std::string& folder, const std::string& path) {
    SecretKey key{};
    if (getrandom(key.data(), key.size(), 0) != static_cast<ssize_t>(key.size())) {
        return false;
    }
    // In the key's own folder, because a hard link cannot cross file systems.
    std::string tmpl = folder + "/.secret.key.XXXXXX";
    int fd = mkstemp(tmpl.data());
    if (fd < 0) {
        return false;
    }
    fchmod(fd, 0600);
    bool ok =
        write(fd, key.data(), key.size()) == static_cast<ssize_t>(key.size()) && fsync(fd) == 0;
    key.fill(0);
    ok = close(fd) == 0 && ok;
    // link() fails when another process made the key first; that key wins.
    if (ok && link(tmpl.c_str(), path.c_str()) != 0 && errno != EEXIST) {
        ok = false;
    }
    // Removes just the temporary name; a key that was linked stays under its final path.
    unlink(tmpl.c_str());
    return ok;
}

} // namespace

std::string SecretKeyFolder() {
    return ConfigHome() + "/Kestrowan/private";
}

bool LoadSecretKey(SecretKey& key) {
    std::string parent = ConfigHome() + "/Kestrowan";
    std::string folder = SecretKeyFolder();
    std::string config = ConfigHome();
    mkdir(config.c_str(), 0700);
    if (!MakeOwnFolder(parent, 0755) || !MakeOwnFolder(folder, 0700)) {
        return false;
    }
    std::string path = folder + "/" + kKeyFileName;
    if (ReadKeyFile(path, key)) {
        return true;
    }
    if (access(path.c_str(), F_OK) == 0) {
        // A key that exists but is not usable is never replaced: that would
        // make every stored password unreadable.
        return false;
    }
    // Read back from the file, so that a process that lost the race gets the winner's key and not
    // its own.
    return CreateKeyFile(folder, path) && ReadKeyFile(path, key);
}

void ConfigureSecretKey() {
    SetSecretKeyProvider(LoadSecretKey);
}

} // namespace mornbell::platform
