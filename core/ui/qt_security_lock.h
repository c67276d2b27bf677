#pragma once

#include "core/security_lock.h"
#include "core/shell_ports.h"
#include "platform/clock_change.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class QTimer;

namespace mornbell {

class CPropertyAPPLICATION;
class CTrayIcons;

// The security lock in the running program: the logic of AccessLock with
// the password window, the tray icon's animation and the main window
// around it, and a timer that checks the inactivity period.
class QtSecurityLock final : public QObject, public SecurityLock, private AccessLockHost {
    Q_OBJECT
public:
    struct Options {
        LockClock clock = SystemLockClock();
        // Reports clock changes and resumes; null: the system's.
        std::unique_ptr<platform::ClockChangeWatch> clockWatch;
        bool startTimer = true;
        // Stand-ins for the modal windows, for tests.
        std::function<bool(PasswordCheck&)> runPasswordWindow;
        std::function<void(const std::string&)> showProblem;
    };
    explicit QtSecurityLock(Options options);
    ~QtSecurityLock() override;

    // The window and icons exist after the lock (they are handed the lock).
    void Attach(CPropertyAPPLICATION* window, CTrayIcons* icons);

    // SecurityLock
    bool Ask() override;
    void RestartTimer() override;
    bool WouldAsk() override;
    void LockNow() override;

    // The session locked or the machine is about to sleep.
    void SessionLocking();
    // One check of the inactivity period (the timer's work).
    void CheckInactivity();
    AccessLock& Logic() { return lock_; }

    // The text that tells why the lock stays shut.
    static std::string ProblemText(const LockProblem& problem);

private:
    // AccessLockHost
    bool RunPasswordWindow(PasswordCheck& check) override;
    void ShowLockProblem(const LockProblem& problem) override;
    void PlayLockAnimation() override;
    void HideMainWindow() override;

    Options options_;
    AccessLock lock_;
    QPointer<CPropertyAPPLICATION> window_;
    QPointer<CTrayIcons> icons_;
    QTimer* timer_ = nullptr;
    bool problemShown_ = false;
};

} // namespace mornbell
