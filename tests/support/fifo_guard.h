#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>

namespace mornbell::test {

// Makes a FIFO at `path`; false when the file system cannot hold one.
inline bool MakeFifo(const std::string& path) {
    return mkfifo(path.c_str(), 0600) == 0;
}

// Runs `call` and says whether it returned within `seconds`. A call stuck
// opening or reading `fifo` is set free by opening the FIFO for writing and
// closing it again (the reader then sees the end of the file), so a test of
// the fault fails instead of hanging.
inline bool ReturnsWithoutWaitingOn(const std::string& fifo, const std::function<void()>& call,
                                    int seconds = 5) {
    std::future<void> done = std::async(std::launch::async, call);
    if (done.wait_for(std::chrono::seconds(seconds)) == std::future_status::ready) {
        done.get();
        return true;
    }
    while (done.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
        int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            close(fd);
        }
    }
    done.get();
    return false;
}

} // namespace mornbell::test
