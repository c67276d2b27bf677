/*
 * Hashes a StagedFile by reading it back while it is still being written. Publish passes on the
 * count of bytes written, the hasher calls Hash for the stretches that became ready, and Finish
 * waits for it before closing the digest. The file must outlive this object, because State holds
 * only a reference to it.
 */
#include "common/staged_sha256.h"

#include "common/hex_text.h"

#include <openssl/evp.h>

#include <algorithm>
#include <vector>

namespace mornbell {

struct StagedSha256::State {
    const StagedFile& file;
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> md{EVP_MD_CTX_new(), EVP_MD_CTX_free};
    bool unreadable = false;
    std::vector<char> stretch = std::vector<char>(256u << 10);
    // Declared last, so it is built after the members its callback uses and destroyed before them.
    ByteFollowers hasher;

    explicit State(const StagedFile& f)
        : file(f), hasher({[this](size_t offset, size_t size) { Hash(offset, size); }}) {}

    void Hash(size_t offset, size_t size) {
        while (size > 0 && !unreadable) {
            // With the 256 KiB buffer, a stretch of 600 KiB takes at least three reads.
            ssize_t n = file.ReadAt(static_cast<int64_t>(offset), stretch.data(),
                                    std::min(size, stretch.size()));
            // Reading 0 bytes is a failure too, since published bytes are already in the file.
            unreadable = n <= 0;
            if (n > 0) {
                EVP_DigestUpdate(md.get(), stretch.data(), static_cast<size_t>(n));
                offset += static_cast<size_t>(n);
                size -= static_cast<size_t>(n);
            }
        }
    }
};

StagedSha256::StagedSha256(const StagedFile& file) : state_(std::make_unique<State>(file)) {
    // Ready before the first Publish, the only thing that wakes the thread.
    EVP_DigestInit_ex(state_->md.get(), EVP_sha256(), nullptr);
}

StagedSha256::~StagedSha256() {
    state_->hasher.Finish();
}

void StagedSha256::Publish() {
    state_->hasher.Publish(static_cast<size_t>(state_->file.Written()));
}

std::string StagedSha256::Finish() {
    state_->hasher.Finish();
    // Read only after the wait above, as the callback sets this flag.
    if (state_->unreadable) {
        return {};
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned size = 0;
    EVP_DigestFinal_ex(state_->md.get(), digest, &size);
    return HexOf(digest, size);
}

} // namespace mornbell
