#include "common/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace mornbell {
namespace {

bool Fail(int code, int* error, int fd = -1) {
    if (fd >= 0) {
        close(fd);
    }
    if (error != nullptr) {
        *error = code;
    }
    return false;
}

} // namespace

bool ReadRegularFile(const std::string& path, std::string& bytes, size_t limit, int* error) {
    bytes.clear();
    // O_NONBLOCK keeps the open of a FIFO without a writer from waiting.
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        return Fail(errno, error);
    }
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        return Fail(errno, error, fd);
    }
    if (!S_ISREG(st.st_mode)) {
        return Fail(S_ISDIR(st.st_mode) ? EISDIR : EINVAL, error, fd);
    }
    if (static_cast<unsigned long long>(st.st_size) > limit) {
        return Fail(EFBIG, error, fd);
    }
    bytes.reserve(static_cast<size_t>(st.st_size));
    // The file may change while it is read: the limit holds for what is read.
    char buffer[65536];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 || bytes.size() + static_cast<size_t>(n) > limit) {
            int code = n < 0 ? errno : EFBIG;
            bytes.clear();
            return Fail(code, error, fd);
        }
        if (n == 0) {
            break;
        }
        bytes.append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    return true;
}

} // namespace mornbell
