/*
 * Computes SHA-256 over a byte string or over a file's content and returns it as hex text. Both
 * functions take a local context through init, update and final, so calls share no state. The file
 * version vets the opened descriptor first, then hashes it in pieces.
 */
#define OPENSSL_SUPPRESS_DEPRECATED
#include "common/sha256.h"

#include "common/hex_text.h"

#include <fcntl.h>
#include <openssl/sha.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

namespace mornbell {

std::string Sha256Hex(std::string_view bytes) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256_CTX ctx;
    SHA256_Init(&ctx);
    SHA256_Update(&ctx, bytes.data(), bytes.size());
    SHA256_Final(digest, &ctx);
    return HexOf(digest, SHA256_DIGEST_LENGTH);
}

bool FileSha256(const std::string& path, uint64_t maxBytes, uint64_t& size, std::string& sha256) {
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    struct stat st {};
    // The checks use the descriptor, not the path, so they describe the very file that is read
    // below.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<uint64_t>(st.st_size) > maxBytes) {
        close(fd);
        return false;
    }
    SHA256_CTX ctx;
    SHA256_Init(&ctx);
    constexpr size_t kPiece = 1 << 16;
    std::unique_ptr<char[]> buffer(new char[kPiece]);
    uint64_t total = 0;
    for (;;) {
        ssize_t n = read(fd, buffer.get(), kPiece);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n == 0) {
            break;
        }
        total += n > 0 ? static_cast<uint64_t>(n) : 0;
        if (n < 0 || total > maxBytes) {
            close(fd);
            return false;
        }
        // Reached only with n above 0 and the total within maxBytes.
        SHA256_Update(&ctx, buffer.get(), static_cast<size_t>(n));
    }
    close(fd);
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256_Final(digest, &ctx);
    // The outputs are set only here, so a false return leaves the caller's values as they were.
    size = total;
    sha256 = HexOf(digest, SHA256_DIGEST_LENGTH);
    return true;
}

} // namespace mornbell
