#pragma once

#include <functional>

namespace mornbell {

// What the main window, the tray icons and the tray menu ask of parts that
// are built elsewhere (the security lock, the reminder engine, the pop-up
// killer, plug-ins, the periodic checks, the assistant characters). Each
// defaults to doing nothing, or to the answer that lets the user in, until
// its owner sets it.
struct AppHooks {
    // The security lock: true when the user may see the main window.
    std::function<bool()> askSecurityLock;
    std::function<void()> restartLockTimer;

    // Timer 5, every 12 hours and once at start: upgrade and backup checks.
    std::function<void()> runPeriodicChecks;
    // The deferred start-up work after tab 0 is selected.
    std::function<void()> offerAssistants;
    // The Tip of the Day window opened (false) or closed (true).
    std::function<void(bool closed)> accompanyTip;

    // The reminder engine.
    std::function<bool()> stopTrayFlashing; // true when the icon was flashing
    std::function<bool()> remindersPending;
    std::function<void()> deleteAllReminders;
    std::function<void()> openCalendar;
    std::function<void()> focusReminderList;
    std::function<void()> reminderPageShown;
    std::function<void()> timeChanged;
    // The reminder files were changed by another program.
    std::function<void()> remindersChanged;

    // The pop-up killer.
    std::function<void(int howOften, bool enabled)> startPopupKiller;
    std::function<bool()> killAllMode;
    std::function<void(bool on)> setKillAllMode;

    // Plug-ins (tab index of the plug-in page).
    std::function<void(bool paused)> pausePlugins;
    std::function<void(int tab)> pluginPageActivated;
    std::function<void(int tab)> pluginPageDeactivated;
    std::function<void(int x, int y)> mainWindowMoved;

    // Opens one of the configuration tab's settings pages (4: tray menu).
    std::function<void(int page)> openSetupPage;
};

// The process-wide hooks, with the defaults filled in.
AppHooks& Hooks();

} // namespace mornbell
