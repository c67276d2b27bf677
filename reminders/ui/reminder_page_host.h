#pragma once

#include <string>

class QWidget;

namespace mornbell::reminders {

// What the reminder page asks of the program around it. app/ implements it
// over the main window, the security lock and the parts that announce and
// forward reminders.
class ReminderPageHost {
public:
    virtual ~ReminderPageHost() = default;
    virtual void RestartLockTimer() = 0;
    virtual void OpenSetupPage(int page) = 0;
    virtual void OpenCalendar() = 0;
    // Brings the main window up on the reminders tab; false when the
    // security lock kept it shut.
    virtual bool ShowRemindersTab() = 0;
    // The principal tray icon's own picture and tooltip again; `recreate`
    // removes and adds the icon.
    virtual void RefreshTrayIcon(bool recreate) = 0;
    // The assistant characters: beside the popup's window, or (without the
    // popup) while reminders are due.
    virtual void AnnounceReminderWindow(QWidget* popup) = 0;
    virtual void AnnounceReminders() = 0;
    // Hands one due moment to the forwarding worker; false when no worker
    // took it (the moment is then tried again at a later refresh).
    virtual bool StartForwarding(int kind, const std::string& path) = 0;
};

} // namespace mornbell::reminders
