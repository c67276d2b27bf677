/*
 * Writes one message record in pieces: Begin creates a hidden temporary file and writes the
 * leading fields and the head, Add appends message text, and Finish writes the trailer and links
 * the file under its final name. The length is stored up front, so the bytes added must come to
 * exactly that size. The first error stays in error_ and makes later Add and Finish calls fail
 * until the next Begin.
 */
#include "mail/message_file_writer.h"

#include "common/archive.h"
#include "common/own_lines.h"
#include "mail/email_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>

namespace mornbell::mail {

// Starts by dropping any unfinished record, so one writer can serve several messages in turn.
// After a false return a temporary file may remain until Finish, Abandon, the next Begin or the
// destructor removes it.
bool MessageFileWriter::Begin(const std::string& dataFolder, const std::string& folderName,
                              size_t size, std::string_view head, bool spam,
                              const std::string& accountAddress, const std::string& accountName) {
    Abandon();
    error_ = 0;
    written_ = 0;
    lastPath_.clear();
    size_ = size;
    EnsureMailFolder(dataFolder, folderName);
    directory_ = MailFolderPath(dataFolder, folderName) + "/";
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    uint64_t tick = static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                              std::chrono::steady_clock::now().time_since_epoch())
                                              .count());
    stem_ = MessageFileStem(head, local.tm_sec, tick, directory_.size());
    // The record stores lengths in 32 bits.
    if (size > UINT32_MAX || head.size() > size) {
        return Failed(EFBIG);
    }
    tmp_ = directory_ + "." + stem_ + kMailFileExtension + ".XXXXXX";
    fd_ = mkstemp(tmp_.data());
    if (fd_ < 0) {
        int code = errno;
        tmp_.clear();
        return Failed(code);
    }
    // mkstemp creates the file for its owner alone; this lets others read it.
    fchmod(fd_, 0644);
    ArchiveWriter record;
    record.U32(CEmailFile::kVersion);
    record.U32(spam ? 1 : 0);
    record.I32(static_cast<int32_t>(now));
    // Only the length is written here. The text follows through Add, and the account fields wait
    // in trailer_ because they come after it.
    record.TextLength(size);
    ArchiveWriter trailer;
    trailer.Text(accountName);
    trailer.Text(accountAddress);
    trailer_ = trailer.Bytes();
    return WriteAll(record.Bytes()) && Add(head);
}

bool MessageFileWriter::Add(std::string_view piece) {
    if (fd_ < 0 || error_ != 0) {
        return false;
    }
    // written_ never exceeds size_, so the subtraction cannot wrap. With size_ 100 and written_
    // 90, a piece of 11 bytes is refused before any of it is written.
    if (piece.size() > size_ - written_) {
        return Failed(EFBIG);
    }
    written_ += piece.size();
    return WriteAll(piece);
}

// Repeats because write() may take only part of the bytes. A return of 0 becomes EIO, so the loop
// cannot spin. It does not count into written_, which keeps the record's own fields out of the
// message size.
bool MessageFileWriter::WriteAll(std::string_view bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd_, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return Failed(n < 0 ? errno : EIO);
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// Keeps the first code, as later ones are often mere consequences, and never leaves error_ at 0.
bool MessageFileWriter::Failed(int code) {
    if (error_ == 0) {
        error_ = code != 0 ? code : EIO;
    }
    return false;
}

StoreResult MessageFileWriter::Finish() {
    if (fd_ >= 0 && error_ == 0 && written_ != size_) {
        Failed(EINVAL);
    }
    if (fd_ < 0 || error_ != 0 || !WriteAll(trailer_)) {
        StoreResult r = Failure();
        Abandon();
        return r;
    }
    int fd = fd_;
    // Given up before close(), so that a later Abandon cannot close a descriptor number that may
    // by then belong to another file.
    fd_ = -1;
    // The data is flushed before the file gets its name, so a crash does not leave a named record
    // with missing contents.
    if (fsync(fd) != 0) {
        Failed(errno);
    }
    if (close(fd) != 0) {
        Failed(errno);
    }
    StoreResult result;
    // Tries the plain stem, then _1 up to _9999. If the stem and _1 are taken, the record becomes
    // _2. Errors other than EEXIST end the search.
    for (int n = 0; error_ == 0 && n < 10000; ++n) {
        std::string path = directory_ + stem_;
        if (n > 0) {
            path += '_';
            path += std::to_string(n);
        }
        path += kMailFileExtension;
        // link() never replaces a file already there, unlike rename().
        if (link(tmp_.c_str(), path.c_str()) == 0) {
            result.path = path;
            break;
        }
        lastPath_ = path;
        if (errno != EEXIST || n == 9999) {
            Failed(errno);
        }
    }
    // After link() the file has two names, so this removes only the temporary one; after a failure
    // it removes the record itself.
    unlink(tmp_.c_str());
    tmp_.clear();
    if (result.path.empty()) {
        return Failure();
    }
    // Flushes the directory so that the new name survives a crash too. The record is complete by
    // now, so trouble here is not reported.
    int folder = open(directory_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        fsync(folder);
        close(folder);
    }
    return result;
}

StoreResult MessageFileWriter::Failure() const {
    // The text names the last name tried.
    std::string path = lastPath_.empty() ? directory_ + stem_ + kMailFileExtension : lastPath_;
    StoreResult r;
    r.error = OwnText(kLineMessageNotCopied, {path, std::to_string(error_)});
    return r;
}

void MessageFileWriter::Abandon() {
    if (fd_ >= 0) {
        close(fd_);
        fd_ = -1;
    }
    if (!tmp_.empty()) {
        unlink(tmp_.c_str());
        tmp_.clear();
    }
}

} // namespace mornbell::mail
