#pragma once

#include <ctime>
#include <functional>

namespace mornbell::reminders {

// Where the reminder rules take "now" from; tests pass a fixed time.
using Clock = std::function<std::time_t()>;

inline Clock SystemClock() {
    return [] { return std::time(nullptr); };
}

inline Clock FixedClock(std::time_t now) {
    return [now] { return now; };
}

} // namespace mornbell::reminders
