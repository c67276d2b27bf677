/*
 * Drives a clock watch from a test through a non-blocking pipe: the byte Signal() writes stays
 * there until TakeChange() drains it.
 */
#pragma once

#include "platform/clock_change.h"

#include <fcntl.h>
#include <unistd.h>

namespace mornbell::platform {

// A watch that tests trigger: Signal() makes the descriptor readable.
class FakeClockChangeWatch : public ClockChangeWatch {
public:
    FakeClockChangeWatch() {
        if (pipe2(fds_, O_NONBLOCK | O_CLOEXEC) != 0) {
            // With both ends at -1 the destructor closes nothing, and TakeChange() returns false
            // because its read fails.
            fds_[0] = fds_[1] = -1;
        }
    }
    ~FakeClockChangeWatch() override {
        for (int fd : fds_) {
            if (fd >= 0) {
                close(fd);
            }
        }
    }
    int Fd() const override { return fds_[0]; }
    bool TakeChange() override {
        char c;
        bool any = false;
        // Three signals before one call count as a single change; O_NONBLOCK ends the loop on an
        // empty pipe instead of blocking.
        while (read(fds_[0], &c, 1) == 1) {
            any = true;
        }
        return any;
    }
    bool ResumedSinceLastCheck() override {
        bool r = resumed;
        resumed = false;
        return r;
    }
    void Signal() {
        char c = 1;
        [[maybe_unused]] ssize_t n = write(fds_[1], &c, 1);
    }
    bool resumed = false;

private:
    int fds_[2];
};

} // namespace mornbell::platform
