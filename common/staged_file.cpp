/*
 * Collects bytes in a file that has no visible name and puts it in place in one step at the end.
 * Open makes the file, Write appends and starts writeback, ReadAt and Map read the bytes back, and
 * then Commit renames the file or Settle gives it a hidden name for the caller. A failed write
 * leaves its text in error_, which turns IsOpen false and so stops the later steps. Discard
 * returns the object to its empty state, and Open begins with it, so one object can serve several
 * files in turn.
 */
#include "common/staged_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace mornbell {
namespace {

// Writeback of the written bytes is started every this many bytes: large
// enough for few calls, small enough that the disk is busy from the start.
constexpr int64_t kWritebackStretch = 1 << 20;

std::string RandomSuffix() {
    static const char* letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char bytes[6] = {};
    // The fallback to rand() may repeat a suffix; LinkUnnamed copes with that by trying another
    // when the name is taken.
    if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
        for (unsigned char& b : bytes) {
            b = static_cast<unsigned char>(std::rand());
        }
    }
    std::string out;
    for (unsigned char b : bytes) {
        out += letters[b % 62];
    }
    return out;
}

// Once a stretch lies past `flushed`, starts its writeback without
// waiting, so that the final flush waits only for the tail.
void StartWriteback(int fd, int64_t& flushed, int64_t written) {
    // With nothing flushed, 600 KiB written starts nothing; at 1200 KiB the whole stretch is
    // started and flushed moves there.
    if (written - flushed >= kWritebackStretch) {
        // Only starts the writeback; waits for nothing.
        sync_file_range(fd, flushed, written - flushed, SYNC_FILE_RANGE_WRITE);
        flushed = written;
    }
}

} // namespace

bool StagedFile::Open(const std::string& folder, const std::string& hiddenPrefix) {
    Discard();
    folder_ = folder;
    prefix_ = hiddenPrefix;
    // Kept open because the later linkat and renameat calls work relative to it, and so stay in
    // this folder even if its path is renamed.
    folderFd_ = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd_ < 0) {
        return false;
    }
    // Opened for reading too, since ReadAt and Map need it. O_EXCL must stay out of the flags: it
    // would forbid giving the file a name later.
    fd_ = openat(folderFd_, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    unnamed_ = fd_ >= 0;
    if (fd_ < 0) {
        // A file system without unnamed files.
        temp_ = folder + "/" + prefix_ + "XXXXXX";
        // Replaces the X's inside temp_ with the name it made. On failure temp_ is cleared first,
        // so that Discard does not unlink a name that was never created.
        fd_ = mkostemp(temp_.data(), O_CLOEXEC);
        if (fd_ < 0) {
            temp_.clear();
            Discard();
            return false;
        }
    }
    return true;
}

bool StagedFile::Write(const char* data, size_t size) {
    if (!IsOpen()) {
        return false;
    }
    while (size > 0) {
        ssize_t w = write(fd_, data, size);
        if (w < 0 && errno == EINTR) {
            continue;
        }
        if (w <= 0) {
            // The file stays open: a reader may still be reading it.
            error_ = "cannot write " + folder_ + ": " + std::strerror(w < 0 ? errno : ENOSPC);
            return false;
        }
        // A write may take only part of the bytes; the loop goes on with the rest.
        data += w;
        size -= static_cast<size_t>(w);
        written_ += w;
    }
    StartWriteback(fd_, flushed_, written_);
    return true;
}

ssize_t StagedFile::ReadAt(int64_t offset, char* into, size_t size) const {
    while (true) {
        // pread takes its own offset and leaves the file position alone, so Write keeps appending
        // at the end.
        ssize_t n = pread(fd_, into, size, offset);
        if (n >= 0 || errno != EINTR) {
            return n;
        }
    }
}

bool StagedFile::Map(std::string_view& bytes) {
    bytes = {};
    if (!IsOpen()) {
        return false;
    }
    Unmap();
    // mmap refuses a length of zero, so an empty file succeeds with an empty view.
    if (written_ == 0) {
        return true;
    }
    void* p = mmap(nullptr, static_cast<size_t>(written_), PROT_READ, MAP_SHARED, fd_, 0);
    if (p == MAP_FAILED) {
        return false;
    }
    map_ = p;
    mapped_ = static_cast<size_t>(written_);
    bytes = {static_cast<const char*>(p), mapped_};
    return true;
}

void StagedFile::Unmap() {
    if (map_ != nullptr) {
        munmap(map_, mapped_);
        map_ = nullptr;
        mapped_ = 0;
    }
}

// Gives the unnamed file a hidden name in the folder (a name it can then be
// renamed from); link() never replaces a name, so a taken one is tried anew.
bool StagedFile::LinkUnnamed(std::string& temp) {
    // The unnamed file has no path to link from; following this /proc link reaches the open file
    // itself.
    std::string self = "/proc/self/fd/" + std::to_string(fd_);
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp = prefix_ + RandomSuffix();
        if (linkat(AT_FDCWD, self.c_str(), folderFd_, temp.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            return true;
        }
        // Only a taken name is worth another attempt. The callers report errno after a false
        // return, so nothing from here on may change it.
        if (errno != EEXIST) {
            break;
        }
    }
    temp.clear();
    return false;
}

bool StagedFile::Commit(const std::string& name, mode_t mode, std::string& error) {
    std::string target = folder_ + "/" + name;
    if (!IsOpen()) {
        // Copied before Discard, which clears error_.
        error = error_.empty() ? "cannot write " + target : error_;
        Discard();
        return false;
    }
    Unmap();
    int problem = 0;
    std::string temp;
    // Data is flushed before the rename, so that after a crash the final name does not stand for
    // content that never reached the disk.
    if (fchmod(fd_, mode) != 0 || fdatasync(fd_) != 0) {
        problem = errno;
    } else if (unnamed_ && !LinkUnnamed(temp)) {
        problem = errno;
    } else if (!unnamed_) {
        // renameat wants the bare name: for the folder "/a/b" the first 5 characters, slash
        // included, are cut off.
        temp = temp_.substr(folder_.size() + 1);
    }
    // close can still report a write error, which counts unless an earlier problem is already
    // recorded.
    if (close(fd_) != 0 && problem == 0) {
        problem = errno;
    }
    fd_ = -1;
    if (problem == 0 && renameat(folderFd_, temp.c_str(), folderFd_, name.c_str()) != 0) {
        problem = errno;
    }
    if (problem != 0) {
        error = "cannot write " + target + ": " + std::strerror(problem);
        if (!temp.empty()) {
            unlinkat(folderFd_, temp.c_str(), 0);
        }
    }
    temp_.clear();
    Discard();
    return problem == 0;
}

// Unlike Commit, a failure here keeps the file open until Discard or the destructor drops it.
bool StagedFile::Settle(mode_t mode, std::string& path, std::string& error) {
    if (!IsOpen()) {
        error = error_.empty() ? "cannot write in " + folder_ : error_;
        return false;
    }
    Unmap();
    std::string temp;
    if (fchmod(fd_, mode) != 0 || fdatasync(fd_) != 0 || (unnamed_ && !LinkUnnamed(temp))) {
        error = "cannot write in " + folder_ + ": " + std::strerror(errno);
        return false;
    }
    // From now on the file counts as a named one: Commit would rename this name, and Discard
    // unlinks it.
    if (unnamed_) {
        temp_ = folder_ + "/" + temp;
        unnamed_ = false;
    }
    path = temp_;
    return true;
}

// Can be called in any state, also twice, as each resource is tested and then reset. folder_ and
// prefix_ keep their values.
void StagedFile::Discard() {
    Unmap();
    if (fd_ >= 0) {
        close(fd_);
        fd_ = -1;
    }
    if (!temp_.empty()) {
        unlink(temp_.c_str());
        temp_.clear();
    }
    if (folderFd_ >= 0) {
        close(folderFd_);
        folderFd_ = -1;
    }
    unnamed_ = false;
    error_.clear();
    written_ = 0;
    flushed_ = 0;
}

} // namespace mornbell
