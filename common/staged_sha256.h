#pragma once

#include "common/byte_followers.h"
#include "common/staged_file.h"

#include <memory>
#include <string>

namespace mornbell {

// The SHA-256 of what is written to a StagedFile, worked out by a thread of
// its own that reads the bytes back a little behind the writer, while the
// next bytes arrive: no copy of them is kept in memory.
class StagedSha256 {
public:
    explicit StagedSha256(const StagedFile& file);
    ~StagedSha256();
    StagedSha256(const StagedSha256&) = delete;
    StagedSha256& operator=(const StagedSha256&) = delete;

    // After each write: the bytes written so far are ready for hashing.
    void Publish();
    // Waits for the hashing to end; 64 lowercase hex digits, or empty when
    // the file could not be read back.
    std::string Finish();

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace mornbell
