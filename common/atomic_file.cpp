/*
 * Replaces or creates files so that a reader never meets a half-written one, and reads whole files
 * up to a limit. Both writers first fill and flush a temporary file in the target's folder, then
 * give it the final name in one step, by rename when replacing and by link when the name must be
 * new. The folder is flushed last, since the name is recorded there and not in the file.
 */
#include "common/atomic_file.h"
#include "common/own_lines.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

namespace mornbell {
namespace {

// Returns false in every case, so a caller can fail and report in one statement. The reason comes
// from errno, which is why callers put it back after their clean-up calls.
bool SetError(std::string* error, const std::string& what) {
    if (error != nullptr) {
        *error = what + ": " + std::strerror(errno);
    }
    return false;
}

// Writes `bytes` to a new temporary file beside `path`, flushed to disk;
// returns its name, or empty (with `error` set) on failure.
std::string WriteTemporaryBeside(const std::string& path, std::string_view bytes,
                                 std::string* error) {
    size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // For "a/b.txt" this gives "a/.b.txt.XXXXXX", and mkstemp writes the real name over the X's.
    // It must be the same folder because neither rename nor link works across file systems.
    std::string tmpl = folder + "/." + name + ".XXXXXX";
    int fd = mkstemp(tmpl.data());
    if (fd < 0) {
        SetError(error, OwnText(kLineCannotCreateFileIn, {folder}));
        return {};
    }
    // Keep the mode of the file being replaced.
    struct stat st {};
    // mkstemp makes the file readable by its owner alone, so a new file is given 0644 here. The
    // mask drops the file type bits from st_mode.
    fchmod(fd, stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644);
    size_t done = 0;
    // write may take fewer bytes than asked, so the loop goes on from where it stopped; an
    // interrupted call is simply repeated.
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            int saved = errno;
            close(fd);
            unlink(tmpl.c_str());
            errno = saved;
            SetError(error, OwnText(kLineCannotWrite, {path}));
            return {};
        }
        done += static_cast<size_t>(n);
    }
    // The data must be on disk before the name points to it, or a crash could leave the new name
    // on an empty file.
    if (fsync(fd) != 0 || close(fd) != 0) {
        int saved = errno;
        unlink(tmpl.c_str());
        errno = saved;
        SetError(error, OwnText(kLineCannotWrite, {path}));
        return {};
    }
    return tmpl;
}

} // namespace

void SyncFolderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    // "d/a" gives "d", "a" gives "." and "/a" gives "/", where the plain substring would be empty.
    std::string folder = slash == std::string::npos ? "."
                         : slash == 0               ? "/"
                                                    : path.substr(0, slash);
    int dfd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Done as far as possible: a failure here is not reported, as the file itself is already in
    // place.
    if (dfd >= 0) {
        fsync(dfd);
        close(dfd);
    }
}

bool WriteFileAtomically(const std::string& path, std::string_view bytes, std::string* error) {
    std::string tmp = WriteTemporaryBeside(path, bytes, error);
    if (tmp.empty()) {
        return false;
    }
    if (rename(tmp.c_str(), path.c_str()) != 0) {
        int saved = errno;
        unlink(tmp.c_str());
        errno = saved;
        return SetError(error, OwnText(kLineCannotReplace, {path}));
    }
    SyncFolderOf(path);
    return true;
}

bool WriteNewFileAtomically(const std::string& path, std::string_view bytes, bool* exists,
                            std::string* error) {
    if (exists != nullptr) {
        *exists = false;
    }
    std::string tmp = WriteTemporaryBeside(path, bytes, error);
    if (tmp.empty()) {
        return false;
    }
    // link() never replaces an existing name, unlike rename().
    int rc = link(tmp.c_str(), path.c_str());
    int saved = errno;
    // Removed in both cases: after a successful link the file lives on under `path`, and after a
    // failed one it is of no use.
    unlink(tmp.c_str());
    if (rc != 0) {
        errno = saved;
        if (saved == EEXIST && exists != nullptr) {
            *exists = true;
        }
        return SetError(error, OwnText(kLineCannotCreate, {path}));
    }
    SyncFolderOf(path);
    return true;
}

bool ReadWholeFile(const std::string& path, std::string& bytes, size_t limit) {
    bytes.clear();
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    in.seekg(0, std::ios::end);
    std::streamoff size = in.tellg();
    // tellg gives -1 on failure. The limit is tested before the memory is taken, and a file of
    // exactly `limit` bytes passes.
    if (size < 0 || static_cast<size_t>(size) > limit) {
        return false;
    }
    in.seekg(0);
    bytes.resize(static_cast<size_t>(size));
    in.read(bytes.data(), size);
    // Cuts the buffer to what was really read, in case the file became shorter in between.
    bytes.resize(static_cast<size_t>(in.gcount()));
    return true;
}

} // namespace mornbell
