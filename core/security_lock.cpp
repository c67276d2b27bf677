/*
 * Decides whether the main window may be shown and when an unlocked session locks again. AskAccess
 * reads the stored mode, runs the password window through the host if needed, and records success
 * in g_accessUnlocked, which the locking methods clear. RestartLockTimer takes the starting
 * readings that CheckInactivity and MsUntilInactivityCheck measure from. Settings are read afresh
 * on each decision, so nothing here caches the mode.
 */
#include "core/security_lock.h"

#include "common/app_state.h"

#include <algorithm>
#include <time.h>

namespace mornbell {

LockClock SystemLockClock() {
    // The boot-time clock runs on while the machine sleeps and never jumps
    // when the wall clock is set: with the wall clock beside it, a night
    // asleep counts either way.
    auto ms = [](clockid_t id) {
        timespec t{};
        clock_gettime(id, &t);
        // 5 s and 250000000 ns give 5250 ms.
        return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
    };
    return {[ms] { return ms(CLOCK_REALTIME); }, [ms] { return ms(CLOCK_BOOTTIME); }};
}

AccessLock::AccessLock(AccessLockHost& host, LockClock clock)
    : host_(host), clock_(std::move(clock)) {}

bool AccessLock::AskAccess() {
    // The host runs the password window inside this call, so a second request can arrive before
    // the first returns; it is refused rather than opening another window.
    if (windowOpen_) {
        return false;
    }
    SecuritySettings mode = ReadSecuritySettings(SecurityRead::Mode);
    if (!mode.ok) {
        host_.ShowLockProblem({LockProblem::Kind::Unreadable, mode.error});
        return false;
    }
    if (mode.mode == kModeNever) {
        return true;
    }
    // An earlier unlock does not count in the every-time mode, even if the flag is still set from
    // another mode.
    if (g_accessUnlocked != 0 && mode.mode != kModeEveryTime) {
        return true;
    }
    // The secrets are loaded only once it is certain that the password must be asked.
    SecuritySettings s = ReadSecuritySettings(SecurityRead::Everything);
    if (!s.ok) {
        host_.ShowLockProblem({LockProblem::Kind::Unreadable, s.error});
        return false;
    }
    if (s.password.form == SecretForm::Unrecoverable) {
        host_.ShowLockProblem({LockProblem::Kind::PasswordUnrecoverable, {}});
        return false;
    }
    PasswordCheck check(std::move(s.password), s.question, std::move(s.answer));
    windowOpen_ = true;
    bool granted = host_.RunPasswordWindow(check);
    windowOpen_ = false;
    check.Wipe();
    if (!granted) {
        return false;
    }
    // Read again: the mode may have changed while the window was open.
    SecuritySettings after = ReadSecuritySettings(SecurityRead::Mode);
    if (after.ok && (after.mode == kModeOnce || after.mode == kModeInactivity)) {
        g_accessUnlocked = 1;
    }
    if (after.ok && after.mode == kModeInactivity) {
        RestartLockTimer();
    }
    return true;
}

void AccessLock::RestartLockTimer() {
    SecuritySettings s = ReadSecuritySettings(SecurityRead::Mode);
    // The minutes are at most 525600, which gives 31536000000 ms, too large for 32 bits.
    periodMs_ = (s.ok ? s.minutes : kDefaultLockMinutes) * 60000;
    startWall_ = clock_.wallMs();
    startSteady_ = clock_.steadyMs();
    timerRunning_ = true;
}

void AccessLock::LockNow() {
    host_.HideMainWindow();
    g_accessUnlocked = 0;
}

void AccessLock::SessionLocking() {
    // Modes 0 and 2 are left alone. A damaged mode reads as mode 2, so it needs its own test to
    // lock here.
    SecuritySettings s = ReadSecuritySettings(SecurityRead::Mode);
    // An unreadable mode locks too: it would be asked, and refused, anyway.
    if (!s.ok || s.mode == kModeOnce || s.mode == kModeInactivity || s.modeDamaged) {
        LockNow();
    }
}

bool AccessLock::CheckInactivity() {
    if (!timerRunning_) {
        return false;
    }
    int64_t wall = clock_.wallMs() - startWall_;
    int64_t steady = clock_.steadyMs() - startSteady_;
    // The larger reading decides: with a 10-minute period, 2 minutes on the wall clock and 11 on
    // the steady clock count as over.
    if (std::max(wall, steady) < periodMs_) {
        return false;
    }
    // The period starts afresh even when nothing gets locked below, so an expired period is not
    // found again on every call.
    RestartLockTimer();
    SecuritySettings s = ReadSecuritySettings(SecurityRead::Mode);
    if (g_accessUnlocked == 0 || !s.ok || s.mode != kModeInactivity) {
        return false;
    }
    g_accessUnlocked = 0;
    host_.PlayLockAnimation();
    return true;
}

bool AccessLock::WouldAsk() const {
    SecuritySettings s = ReadSecuritySettings(SecurityRead::Mode);
    if (!s.ok) {
        return true;
    }
    if (s.mode == kModeNever) {
        return false;
    }
    // Only the modes that remember an unlock depend on the flag here. A damaged mode arrives as
    // the every-time mode and gives true.
    return s.mode == kModeEveryTime || g_accessUnlocked == 0;
}

int64_t AccessLock::MsUntilInactivityCheck() const {
    if (!timerRunning_) {
        return periodMs_;
    }
    int64_t elapsed = std::max(clock_.wallMs() - startWall_, clock_.steadyMs() - startSteady_);
    // A late call gives 0, not a negative wait: 610000 ms into a 600000 ms period there is nothing
    // left.
    return std::max<int64_t>(0, periodMs_ - elapsed);
}

} // namespace mornbell
