#pragma once

namespace mornbell {

// What the shell (main window, tray icons, tray menu) asks of the parts
// around it. Each part implements its own interface; app/ hands the shell
// one object per interface, and an explicit null object where the part is
// not built yet, so that a missing wire is a compile error.

// The security lock: whether the user may see the main window.
class SecurityLock {
public:
    virtual ~SecurityLock() = default;
    // True when the user may see the window now (asks for the password when
    // the mode wants it).
    virtual bool Ask() = 0;
    virtual void RestartTimer() = 0;
    // True when a show would ask (or refuse) now: the window covers its
    // tabs while it is in sight without having asked.
    virtual bool WouldAsk() = 0;
    // The tray menu's "Lock access to program!".
    virtual void LockNow() = 0;
};

// The reminder engine and its page.
class ReminderStatus {
public:
    virtual ~ReminderStatus() = default;
    // True when the icon was flashing for today's reminders.
    virtual bool StopFlashing() = 0;
    virtual bool Pending() = 0;
    virtual void DeleteAll() = 0;
    virtual void FocusList() = 0;
    // The window came up through the tray.
    virtual void PageShown() = 0;
    // Another program changed the reminder files.
    virtual void FilesChanged() = 0;
    virtual void OpenCalendar() = 0;
};

// The mail check and the mail icon.
class MailControl {
public:
    virtual ~MailControl() = default;
    // Checks every account once, now.
    virtual void CheckAllNow() = 0;
    virtual bool CheckRunning() = 0;
    // The e-mail tab came into view through the tray: the mail icon goes
    // unless the user protected it.
    virtual void MailTabShown() = 0;
};

// The window killer.
class PopupKillerControl {
public:
    virtual ~PopupKillerControl() = default;
    // False where this desktop lets no program close other windows.
    virtual bool Available() { return true; }
    virtual void Start(int howOften, bool enabled) = 0;
    virtual bool KillAllMode() = 0;
    virtual void SetKillAllMode(bool on) = 0;
};

// The plug-ins (tab = the tab index of a plug-in page).
class PluginHost {
public:
    virtual ~PluginHost() = default;
    virtual void Pause(bool paused) = 0;
    virtual void PageActivated(int tab) = 0;
    virtual void PageDeactivated(int tab) = 0;
    virtual void MainWindowMoved(int x, int y) = 0;
};

// The upgrade and backup checks: asked at start and then every minute; they
// run at start and whenever 12 hours of the wall clock have passed.
class PeriodicChecks {
public:
    virtual ~PeriodicChecks() = default;
    virtual void Run() = 0;
};

// The assistant characters' part in the shell.
class AssistantCompanion {
public:
    virtual ~AssistantCompanion() = default;
    // The deferred start-up work after tab 0 is selected.
    virtual void Offer() = 0;
    // The Tip of the Day window opened (false) or closed (true).
    virtual void AccompanyTip(bool closed) = 0;
};

// The settings pages of the configuration tab (4: the tray menu page).
class SetupPages {
public:
    virtual ~SetupPages() = default;
    virtual void Open(int page) = 0;
};

struct ShellPorts {
    SecurityLock& lock;
    ReminderStatus& reminders;
    MailControl& mail;
    PopupKillerControl& popupKiller;
    PluginHost& plugins;
    PeriodicChecks& periodic;
    AssistantCompanion& assistants;
    SetupPages& setup;
};

} // namespace mornbell
