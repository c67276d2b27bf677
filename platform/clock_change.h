#pragma once

#include <memory>

namespace mornbell::platform {

// Tells when the wall clock jumped (set by hand or by time sync), the time
// zone changed, or the machine resumed from suspend: timers that count
// elapsed time then no longer match the calendar.
class ClockChangeWatch {
public:
    virtual ~ClockChangeWatch() = default;
    // A descriptor that becomes readable on a change; -1 when there is none.
    virtual int Fd() const = 0;
    // Reads the descriptor and re-arms the watch; true when a change happened.
    virtual bool TakeChange() = 0;
    // Called from time to time: true when the machine slept since the last
    // call (the boot clock ran ahead of the monotonic one).
    virtual bool ResumedSinceLastCheck() = 0;
};

std::unique_ptr<ClockChangeWatch> MakeClockChangeWatch();

} // namespace mornbell::platform
