/*
 * Sleeps one step on a condition variable, cut short only by the stop flag.
 */
#include "popupkiller/step_waiter.h"

#include "common/app_state.h"

#include <chrono>

namespace mornbell::popupkiller {

bool ThreadStepWaiter::Step() {
    std::unique_lock lock(mutex_);
    wake_.wait_for(lock, std::chrono::milliseconds(kStepMs), [] { return g_stopThreads != 0; });
    return g_stopThreads == 0;
}

void ThreadStepWaiter::Wake() {
    // The lock keeps a Step about to sleep from missing the call.
    std::lock_guard lock(mutex_);
    wake_.notify_all();
}

} // namespace mornbell::popupkiller
