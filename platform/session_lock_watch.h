#pragma once

#include <functional>
#include <memory>

namespace mornbell::platform {

// Tells when the desktop session is being locked (by the user, the screen
// saver or the login manager) or the machine is about to sleep: a window
// with private data then goes out of sight.
class SessionLockWatch {
public:
    virtual ~SessionLockWatch() = default;
    // `locking` runs on the UI thread at each such moment.
    virtual void Start(std::function<void()> locking) = 0;
};

} // namespace mornbell::platform
