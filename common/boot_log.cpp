/*
 * Appends start-up steps to a log file, opening and closing it for every step so that nothing
 * waits in a buffer of the program. Until a path is set, steps are dropped.
 */
#include "common/boot_log.h"

#include <fcntl.h>
#include <unistd.h>

namespace mornbell {
namespace {
std::string g_bootLogPath;
}

void SetBootLogPath(const std::string& path) {
    g_bootLogPath = path;
}
const std::string& BootLogPath() {
    return g_bootLogPath;
}

void BootLogStep(const std::string& text, bool endLine, bool createFile) {
    if (g_bootLogPath.empty()) {
        return;
    }
    // Without createFile, a missing log stays missing and the step is lost.
    int flags = O_WRONLY | O_APPEND | O_CLOEXEC | (createFile ? O_CREAT : 0);
    int fd = open(g_bootLogPath.c_str(), flags, 0644);
    if (fd < 0) {
        return;
    }
    std::string line = text;
    if (endLine) {
        line += "\r\n";
    }
    ssize_t written = write(fd, line.data(), line.size());
    (void)written;
    close(fd);
}

} // namespace mornbell
