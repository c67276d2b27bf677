#pragma once

#include "core/password_check.h"
#include "core/security_settings.h"

#include <cstdint>
#include <functional>
#include <string>

namespace mornbell {

// Why the lock stays shut without asking.
struct LockProblem {
    enum class Kind {
        Unreadable,            // a value could not be read (error.code, error.value)
        PasswordUnrecoverable, // the stored password cannot be turned back
    };
    Kind kind = Kind::Unreadable;
    SecurityReadError error;
};

// What the lock asks of the windows around it.
class AccessLockHost {
public:
    virtual ~AccessLockHost() = default;
    // Runs the password window over `check` until the user leaves it; true
    // when it ended with OK (right password, or the right answer).
    virtual bool RunPasswordWindow(PasswordCheck& check) = 0;
    virtual void ShowLockProblem(const LockProblem& problem) = 0;
    // The inactivity period ran out: the tray icon shows that it locked.
    virtual void PlayLockAnimation() = 0;
    // The user locked, or the session did: the window goes out of sight.
    virtual void HideMainWindow() = 0;
};

// Two readings in milliseconds: the wall clock and a clock that does not
// jump when the wall clock is set. The inactivity period is over when
// either says so, so neither a clock set back nor a clock that stood still
// while the machine slept keeps the lock open.
struct LockClock {
    std::function<int64_t()> wallMs;
    std::function<int64_t()> steadyMs;
};
LockClock SystemLockClock();

// The security lock: whether the user may see the main window now, the
// inactivity period of mode 3, and locking on demand. Runs on the UI
// thread; the settings are read again at every question, so a change from
// the page or from mornbellctl holds at once.
class AccessLock {
public:
    AccessLock(AccessLockHost& host, LockClock clock);

    // 1: the window may be shown now. Asks for the password when the mode
    // wants it; 0 while a password window is already open.
    bool AskAccess();
    // Starts the inactivity period afresh (tray use, hiding the window).
    void RestartLockTimer();
    // Hides the window; the next show asks.
    void LockNow();
    // The session locked or the machine is about to sleep: modes 1 and 3
    // lock as LockNow does; the other modes ask anyway or never.
    void SessionLocking();
    // Checks the inactivity period (called from a periodic timer and when
    // the machine resumed); true when it locked now.
    bool CheckInactivity();
    // True when a show would ask (or refuse) now.
    bool WouldAsk() const;
    bool WindowOpen() const { return windowOpen_; }
    // Milliseconds until the period ends, for a timer; at least 0.
    int64_t MsUntilInactivityCheck() const;

private:
    AccessLockHost& host_;
    LockClock clock_;
    bool windowOpen_ = false;
    bool timerRunning_ = false;
    int64_t startWall_ = 0;
    int64_t startSteady_ = 0;
    int64_t periodMs_ = kDefaultLockMinutes * 60000;
};

} // namespace mornbell
