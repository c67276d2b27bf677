#pragma once

#include "platform/session_lock_watch.h"

namespace mornbell::platform {

// A watch that tests trigger: Lock() reports a locking session.
class FakeSessionLockWatch : public SessionLockWatch {
public:
    void Start(std::function<void()> locking) override { locking_ = std::move(locking); }
    void Lock() {
        if (locking_) {
            locking_();
        }
    }
    bool Started() const { return static_cast<bool>(locking_); }

private:
    std::function<void()> locking_;
};

} // namespace mornbell::platform
