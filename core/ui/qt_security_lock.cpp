/*
 * Connects the lock logic in AccessLock to a timer and to real windows. Control enters through
 * Ask, LockNow and the like, which pass to lock_, and lock_ can call back through the
 * AccessLockHost methods for the password window, a problem box, the tray animation or hiding the
 * main window. The 5-second timer and the clock-change notifier both end in CheckInactivity. Until
 * Attach is called, the callbacks find null pointers for the window and the icons and do without
 * them.
 */
#include "core/ui/qt_security_lock.h"

#include "common/language_table.h"
#include "common/own_lines.h"
#include "core/ui/property_application.h"
#include "core/ui/security_windows.h"
#include "core/ui/tray_icons.h"
#include "platform/ui/message_box.h"

#include <QSocketNotifier>
#include <QTimer>

namespace mornbell {
namespace {

// How often the inactivity period is checked; the clocks decide, so a
// coarse tick only delays the lock by this much.
constexpr int kCheckMs = 5000;
constexpr int kIconError = 16;

} // namespace

// options_ must stay declared before lock_, because lock_ is built from options_.clock.
QtSecurityLock::QtSecurityLock(Options options)
    : options_(std::move(options)), lock_(*this, options_.clock) {
    // Without the timer no clock watch is connected either, so nothing here calls CheckInactivity
    // by itself.
    if (!options_.startTimer) {
        return;
    }
    timer_ = new QTimer(this);
    connect(timer_, &QTimer::timeout, this, [this] {
        // A resume is seen here at the latest; the clocks count the sleep.
        if (options_.clockWatch) {
            options_.clockWatch->ResumedSinceLastCheck();
        }
        CheckInactivity();
    });
    timer_->start(kCheckMs);
    if (!options_.clockWatch) {
        options_.clockWatch = platform::MakeClockChangeWatch();
    }
    // A negative descriptor cannot be waited on; the timer's checks then do the work alone.
    if (options_.clockWatch && options_.clockWatch->Fd() >= 0) {
        auto* notifier =
            new QSocketNotifier(options_.clockWatch->Fd(), QSocketNotifier::Read, this);
        connect(notifier, &QSocketNotifier::activated, this, [this] {
            options_.clockWatch->TakeChange();
            CheckInactivity();
        });
    }
}

QtSecurityLock::~QtSecurityLock() = default;

void QtSecurityLock::Attach(CPropertyAPPLICATION* window, CTrayIcons* icons) {
    window_ = window;
    icons_ = icons;
}

bool QtSecurityLock::Ask() {
    // Events are still handled while the problem box is open, so a click can get here in the
    // meantime.
    if (problemShown_) {
        return false;
    }
    return lock_.AskAccess();
}

void QtSecurityLock::RestartTimer() {
    lock_.RestartLockTimer();
}

bool QtSecurityLock::WouldAsk() {
    return lock_.WouldAsk();
}

void QtSecurityLock::LockNow() {
    lock_.LockNow();
}

void QtSecurityLock::SessionLocking() {
    lock_.SessionLocking();
}

void QtSecurityLock::CheckInactivity() {
    lock_.CheckInactivity();
}

std::string QtSecurityLock::ProblemText(const LockProblem& problem) {
    switch (problem.kind) {
    case LockProblem::Kind::Unreadable:
        return OwnText(kLineSecurityUnreadable, {SecurityReadDetail(problem.error)});
    case LockProblem::Kind::PasswordUnrecoverable:
        return OwnText(kLinePasswordUnrecoverable);
    }
    return OwnText(kLinePasswordUnrecoverable);
}

bool QtSecurityLock::RunPasswordWindow(PasswordCheck& check) {
    if (options_.runPasswordWindow) {
        return options_.runPasswordWindow(check);
    }
    // A window the user cannot see is not used as parent; the password window then stands alone.
    QWidget* parent = window_ && window_->ShownToUser() ? window_.data() : nullptr;
    CPasswordWindow w(check, parent);
    return w.exec() == QDialog::Accepted;
}

void QtSecurityLock::ShowLockProblem(const LockProblem& problem) {
    std::string text = ProblemText(problem);
    if (options_.showProblem) {
        options_.showProblem(text);
        return;
    }
    // One box at a time: clicks while it is open are refused.
    problemShown_ = true;
    platform::ShowMessageBox(text, Lang(46), kIconError, nullptr);
    problemShown_ = false;
}

void QtSecurityLock::PlayLockAnimation() {
    if (icons_) {
        icons_->PlayLockAnimation();
    }
    if (window_) {
        window_->LockEngaged();
    }
}

void QtSecurityLock::HideMainWindow() {
    if (window_) {
        window_->LockAway();
    }
}

} // namespace mornbell
