#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace mornbell {

// A file written while its bytes arrive that takes its name only when it is
// committed. The bytes go to an unnamed file in the target's folder (where
// the file system has none, to a hidden temporary file there), so that a
// process that dies half way leaves nothing behind; writeback starts as each
// stretch is written, so that the flush before the rename waits only for the
// tail. A file that is not committed is dropped.
class StagedFile {
public:
    StagedFile() = default;
    ~StagedFile() { Discard(); }
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    // Starts a file in `folder`; a temporary name there begins with
    // `hiddenPrefix`. False when none can be made.
    bool Open(const std::string& folder, const std::string& hiddenPrefix);
    // Open, and no write has failed.
    bool IsOpen() const { return fd_ >= 0 && error_.empty(); }
    // Appends the bytes; false on a write error, which Error() tells, and
    // every later write and the commit fail too.
    bool Write(const char* data, size_t size);
    // Reads written bytes back (from any thread, also while another one
    // writes); the count read, or -1.
    ssize_t ReadAt(int64_t offset, char* into, size_t size) const;
    // The written bytes for reading, valid until the file is committed or
    // dropped; false when they cannot be mapped.
    bool Map(std::string_view& bytes);
    // Gives the file `mode`, flushes its data to the disk and renames it
    // over `name` in the folder. On failure the file is dropped, the old
    // `name` stays and `error` says why.
    bool Commit(const std::string& name, mode_t mode, std::string& error);
    // For a caller that puts the file in place itself (by link(), say):
    // gives it `mode`, flushes its data and a hidden name in the folder,
    // whose full path `path` gets. The file is written no more; Discard
    // removes the hidden name if it is still there.
    bool Settle(mode_t mode, std::string& path, std::string& error);
    void Discard();

    int64_t Written() const { return written_; }
    const std::string& Error() const { return error_; }

private:
    bool LinkUnnamed(std::string& temp);
    void Unmap();

    int fd_ = -1;
    int folderFd_ = -1;
    bool unnamed_ = false;
    std::string folder_;
    std::string prefix_;
    std::string temp_;  // the named temporary file; empty for an unnamed one
    std::string error_; // of the first failed write
    int64_t written_ = 0;
    int64_t flushed_ = 0; // writeback started up to here
    void* map_ = nullptr;
    size_t mapped_ = 0;
};

} // namespace mornbell
