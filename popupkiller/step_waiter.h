#pragma once

#include <condition_variable>
#include <mutex>

namespace mornbell::popupkiller {

// The engine's waits go in steps of 800 ms.
inline constexpr int kStepMs = 800;

class StepWaiter {
public:
    virtual ~StepWaiter() = default;
    // Waits one step; false when the program is shutting down.
    virtual bool Step() = 0;
};

// Sleeps on the clock; Wake() (after the stop flag is set) ends a step at
// once.
class ThreadStepWaiter final : public StepWaiter {
public:
    bool Step() override;
    void Wake();

private:
    std::mutex mutex_;
    std::condition_variable wake_;
};

} // namespace mornbell::popupkiller
