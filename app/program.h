#pragma once

#include "common/ui/qt_ui_bridge.h"
#include "core/auto_dial_switch.h"
#include "core/periodic_checks.h"
#include "core/shell_ports.h"
#include "core/ui/qt_security_lock.h"
#include "mail/ui/mail_tray_icon.h"
#include "platform/clock_change.h"
#include "platform/desktop_notifier.h"
#include "platform/dial_up_settings.h"
#include "platform/foreign_windows.h"
#include "platform/session_lock_watch.h"
#include "platform/single_instance.h"
#include "platform/xdg_autostart.h"
#include "reminders/clock.h"
#include "reminders/reminder_files.h"
#include "reminders/ui/reminder_page_host.h"
#include "setup_pages/ui/setup_page.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace mornbell {

class CPropertyAPPLICATION;
class CTrayIcons;

namespace reminders {
class CReminderPP;
}

namespace platform {
class Tray;
}

namespace mail {
class CEmailPP;
class AutomaticMail;
class ImapIdleWatcher;
class ReminderForwarder;
} // namespace mail

namespace notify {
class DesktopNotices;
}

namespace popupkiller {
class PopupKiller;
}

namespace setup_pages {
class CSetupPP;
}

namespace notify {
class AssistantPart;
class AgentCharacter;
} // namespace notify

namespace plugins {
class CPluginCollection;
}

namespace app {

class QtMailCheckHost;

// What differs between the running program and a test of the whole graph.
struct ProgramSetup {
    std::string windowTitle = "Mornbell";
    std::string programFolder; // ends with '/'
    std::string privateFolder; // the mail page's temporary files
    std::string helpFile;
    reminders::ReminderFolders reminderFolders;
    reminders::Clock clock = reminders::SystemClock();
    std::unique_ptr<platform::ClockChangeWatch> clockWatch; // null: the system's
    // The security lock's clocks; tests move them by hand.
    LockClock lockClock = SystemLockClock();
    // Session locks and sleeps; null: the desktop's (D-Bus).
    std::unique_ptr<platform::SessionLockWatch> sessionWatch;
    // The desktop's notification service; null: the desktop's (D-Bus).
    std::unique_ptr<platform::DesktopNotifier> desktopNotifier;
    bool startTimers = true;
    bool trayAvailable = true;
    // The window killer's display and its connections; unset: the
    // process's own display.
    std::optional<platform::DisplayKind> display;
    std::function<std::unique_ptr<platform::ForeignWindows>()> foreignWindows;
    // The assistant characters' character; null: the windows of the
    // default character.
    std::shared_ptr<notify::AgentCharacter> assistantCharacter;
    // The companion programs; null: those of the program folder.
    std::unique_ptr<CompanionStarter> companions;
    // The wall clock of the periodic checks (seconds); unset: the system's.
    std::function<int64_t()> wallClock;
    // The system's dial-up switch; null: the desktop's.
    std::unique_ptr<platform::DialUpSettings> dialUp;
};

// The composition root: builds the main window, its pages and the tray
// icons, and hands every part the interfaces it needs.
class Program final : private AssistantCompanion,
                      private ReminderStatus,
                      private MailControl,
                      private PopupKillerControl,
                      private SetupPages,
                      private reminders::ReminderPageHost,
                      private mail::MailTrayHost {
public:
    Program(ProgramSetup setup, platform::Tray& tray);
    ~Program() override;
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // Initialises the window (hidden into the tray), starts the mail check
    // thread and shows the principal icon's state.
    void Start();
    // Stops the workers within their limits and takes the window down.
    void Shutdown();
    // The session ends (a quit signal): nothing is asked or half-stored.
    void EndBySignal();

    // What another copy or a program of the user asked.
    void Serve(const platform::SingleInstance::Requests& requests);

    CPropertyAPPLICATION& Window() const { return *window_; }
    CTrayIcons& TrayIcons() const { return *trayIcons_; }
    reminders::CReminderPP& Reminders() const { return *reminderPage_; }
    mail::CEmailPP& Mail() const { return *mailPage_; }
    setup_pages::CSetupPP& Setup() const { return *setupPage_; }
    mail::CMailTrayIcon& MailIcon() const { return *mailIcon_; }
    popupkiller::PopupKiller& Killer() const { return *popupKiller_; }
    QtUiBridge& Bridge() { return *bridge_; }
    QtSecurityLock& Lock() { return lock_; }
    CompanionChecks& Periodic() { return periodic_; }
    AutoDialSwitch& AutoDial() { return autoDial_; }
    plugins::CPluginCollection& Plugins() const { return *plugins_; }
    notify::AssistantPart& Assistants() const { return *assistants_; }

private:
    // AssistantCompanion
    void Offer() override;
    void AccompanyTip(bool closed) override;
    // ReminderStatus
    bool StopFlashing() override;
    bool Pending() override;
    void DeleteAll() override;
    void FocusList() override;
    void PageShown() override;
    void FilesChanged() override;
    void OpenCalendar() override;
    // MailControl
    void CheckAllNow() override;
    bool CheckRunning() override;
    void MailTabShown() override;
    // PopupKillerControl
    bool Available() override;
    void Start(int howOften, bool enabled) override;
    bool KillAllMode() override;
    void SetKillAllMode(bool on) override;
    // SetupPages
    void Open(int page) override;
    // reminders::ReminderPageHost (OpenCalendar above)
    void RestartLockTimer() override;
    void OpenSetupPage(int page) override;
    bool ShowRemindersTab() override;
    void RefreshTrayIcon(bool recreate) override;
    void AnnounceReminderWindow(QWidget* popup) override;
    void AnnounceReminders() override;
    bool StartForwarding(int kind, const std::string& path) override;
    // mail::MailTrayHost
    bool ShowMailTab() override;

    void BuildPages();
    // Loads the enabled plug-ins, adds their tabs and starts them.
    void AddPlugins();
    // Puts every settings page into pageTable_ (setup_page_table.cpp).
    void RegisterSetupPages();
    void StartMailCheckThread();
    // One worker per queue of automatic mail.
    void StartAutomaticMailThreads();
    // Another program changed these parts (platform::ChangedArea bits).
    void ReadAgain(unsigned changed);

    ProgramSetup setup_;
    platform::Tray& tray_;

    QtSecurityLock lock_;
    std::unique_ptr<CompanionStarter> companions_;
    CompanionChecks periodic_;
    std::unique_ptr<platform::DialUpSettings> dialUp_;
    AutoDialSwitch autoDial_;
    platform::XdgAutostart autostart_;
    std::shared_ptr<notify::AssistantPart> assistants_;

    std::unique_ptr<plugins::CPluginCollection> plugins_;
    setup_pages::SetupPageTable pageTable_;
    std::unique_ptr<CPropertyAPPLICATION> window_;
    std::unique_ptr<QtUiBridge> bridge_;
    std::unique_ptr<popupkiller::PopupKiller> popupKiller_;
    reminders::CReminderPP* reminderPage_ = nullptr;
    mail::CEmailPP* mailPage_ = nullptr;
    setup_pages::CSetupPP* setupPage_ = nullptr;
    CTrayIcons* trayIcons_ = nullptr;
    mail::CMailTrayIcon* mailIcon_ = nullptr;
    std::shared_ptr<QtMailCheckHost> mailHost_;
    // Balloons shown as desktop notifications, where the user chose that.
    std::unique_ptr<notify::DesktopNotices> notices_;
    // The auto-responder and forwarding; shared with their worker threads,
    // which may outlive the program's wait for them.
    std::shared_ptr<mail::AutomaticMail> automaticMail_;
    // Waits in IDLE on the IMAP accounts and starts their checks at once.
    std::shared_ptr<mail::ImapIdleWatcher> imapIdle_;
    std::shared_ptr<mail::ReminderForwarder> reminderForwarder_;
    bool shutDown_ = false;
};

} // namespace app
} // namespace mornbell
