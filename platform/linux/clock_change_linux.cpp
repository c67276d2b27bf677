/*
 * Notices when the wall clock is set, the time zone changes or the machine wakes from sleep.
 * TakeChange reads the timer and the zone watch; ResumedSinceLastCheck compares the time spent
 * asleep with its value at the previous call. Both empty the same inotify queue, so a zone change
 * is reported by whichever of them reads it first.
 */
#include "platform/clock_change.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/timerfd.h>
#include <unistd.h>

namespace mornbell::platform {
namespace {

long long Nanoseconds(clockid_t id) {
    timespec ts{};
    clock_gettime(id, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

// A timerfd far in the future with TFD_TIMER_CANCEL_ON_SET: a read fails
// with ECANCELED as soon as the wall clock is set. A change of zone
// (/etc/localtime replaced) is seen through inotify on each periodic check.
class LinuxClockChangeWatch : public ClockChangeWatch {
public:
    LinuxClockChangeWatch() {
        timer_ = timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC);
        Arm();
        zone_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (zone_ >= 0) {
            // The folder is watched rather than the file: a watch on the file would stay with the
            // old one when another is renamed over it.
            inotify_add_watch(zone_, "/etc",
                              IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_DELETE_SELF);
        }
        // Sleep from before this object existed must not count as a resume.
        lastDrift_ = Drift();
    }
    ~LinuxClockChangeWatch() override {
        if (timer_ >= 0) {
            close(timer_);
        }
        if (zone_ >= 0) {
            close(zone_);
        }
    }

    int Fd() const override { return timer_; }
    int ZoneFd() const { return zone_; }

    bool TakeChange() override {
        bool changed = false;
        uint64_t expirations = 0;
        // With no change the non-blocking read fails with EAGAIN, which is not reported. After
        // ECANCELED the timer is set again, ten years from the new time.
        if (timer_ >= 0 && read(timer_, &expirations, sizeof expirations) < 0 &&
            errno == ECANCELED) {
            changed = true;
            Arm();
        }
        // The call stands on the left so that it runs, and empties the queue, even when the clock
        // was set too.
        changed = TakeZoneChange() || changed;
        if (changed) {
            tzset();
        }
        return changed;
    }

    bool ResumedSinceLastCheck() override {
        // With a drift of 10 s at the last check and 13 s now, 3 s were slept and the result is
        // true. The stored value moves on at each call, so short sleeps in separate checks do not
        // add up.
        long long drift = Drift();
        // Two seconds of sleep or more; small steps are clock adjustment.
        bool resumed = drift - lastDrift_ > 2000000000LL;
        lastDrift_ = drift;
        // After a resume the zone queue is not read; its events wait for the next call of either
        // method.
        return resumed || TakeZoneChange();
    }

private:
    void Arm() {
        if (timer_ < 0) {
            return;
        }
        itimerspec spec{};
        spec.it_value.tv_sec = std::time(nullptr) + 10L * 365 * 24 * 3600;
        timerfd_settime(timer_, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &spec, nullptr);
    }

    bool TakeZoneChange() {
        if (zone_ < 0) {
            return false;
        }
        alignas(inotify_event) char buf[4096];
        bool changed = false;
        ssize_t n;
        while ((n = read(zone_, buf, sizeof buf)) > 0) {
            for (ssize_t at = 0; at < n;) {
                auto* ev = reinterpret_cast<inotify_event*>(buf + at);
                // Other files in /etc raise events too; only these two names count.
                if (ev->len > 0 && (std::strcmp(ev->name, "localtime") == 0 ||
                                    std::strcmp(ev->name, "timezone") == 0)) {
                    changed = true;
                }
                // Records vary in size: the fixed header plus len bytes of padded name.
                at += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
            }
        }
        if (changed) {
            tzset();
        }
        return changed;
    }

    // CLOCK_BOOTTIME runs on during suspend and CLOCK_MONOTONIC does not, so the difference grows
    // by the time slept. Setting the wall clock affects neither.
    static long long Drift() { return Nanoseconds(CLOCK_BOOTTIME) - Nanoseconds(CLOCK_MONOTONIC); }

    int timer_ = -1;
    int zone_ = -1;
    long long lastDrift_ = 0;
};

} // namespace

std::unique_ptr<ClockChangeWatch> MakeClockChangeWatch() {
    return std::make_unique<LinuxClockChangeWatch>();
}

} // namespace mornbell::platform
