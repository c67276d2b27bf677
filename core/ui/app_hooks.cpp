/*
 * Holds the one shared set of hooks through which the window and tray reach other parts, built on
 * the first call and handed out by reference so that owners can replace single members.
 */
#include "core/ui/app_hooks.h"

#include "common/app_state.h"

namespace mornbell {

AppHooks& Hooks() {
    static AppHooks hooks = [] {
        // Each member gets a callable because calling an empty std::function throws; a new hook
        // needs its default here too.
        AppHooks h;
        // Without a lock every attempt lets the user in.
        h.askSecurityLock = [] {
            g_accessUnlocked = 1;
            return true;
        };
        h.restartLockTimer = [] {};
        h.runPeriodicChecks = [] {};
        h.offerAssistants = [] {};
        h.accompanyTip = [](bool) {};
        h.stopTrayFlashing = [] { return false; };
        h.remindersPending = [] { return false; };
        h.deleteAllReminders = [] {};
        h.openCalendar = [] {};
        h.focusReminderList = [] {};
        h.reminderPageShown = [] {};
        h.timeChanged = [] {};
        h.remindersChanged = [] {};
        h.startPopupKiller = [](int, bool) {};
        h.killAllMode = [] { return false; };
        h.setKillAllMode = [](bool) {};
        h.pausePlugins = [](bool) {};
        h.pluginPageActivated = [](int) {};
        h.pluginPageDeactivated = [](int) {};
        h.mainWindowMoved = [](int, int) {};
        h.openSetupPage = [](int) {};
        return h;
    }();
    return hooks;
}

} // namespace mornbell
