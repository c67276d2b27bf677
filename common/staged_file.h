#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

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
    bool IsOpen() const { return fd_ >= 0; }
    // Appends the bytes; on a write error the file is dropped and false
    // returned.
    bool Write(const char* data, size_t size);
    // Gives the file `mode`, flushes its data to the disk and renames it
    // over `name` in the folder. On failure the file is dropped, the old
    // `name` stays and `error` says why.
    bool Commit(const std::string& name, mode_t mode, std::string& error);
    void Discard();

    int64_t Written() const { return written_; }

private:
    bool LinkUnnamed(std::string& temp);

    int fd_ = -1;
    int folderFd_ = -1;
    bool unnamed_ = false;
    std::string folder_;
    std::string prefix_;
    std::string temp_; // the named temporary file; empty for an unnamed one
    int64_t written_ = 0;
    int64_t flushed_ = 0; // writeback started up to here
};

} // namespace mornbell
