#pragma once

#include "reminders/reminder_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>

namespace mornbell::bench {

// The anchor of the reminder benchmarks, what cat does: list the folder,
// then open, read and close each file. Returns the bytes read.
inline size_t ReadAllRaw(const std::string& folder) {
    size_t total = 0;
    char buf[65536];
    for (const std::string& path : reminders::ListReminderFiles(folder)) {
        int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        ssize_t n;
        while ((n = read(fd, buf, sizeof buf)) > 0) {
            total += static_cast<size_t>(n);
        }
        close(fd);
    }
    return total;
}

} // namespace mornbell::bench
