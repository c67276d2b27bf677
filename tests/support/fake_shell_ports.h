/*
 * Lets tests drive the shell and the reminder page without their real partners. One object plays
 * all eight shell interfaces and appends short labels to a single list, so a test can check which
 * recorded calls came and in what order across interfaces. Answers are fixed or come from plain
 * fields the test sets beforehand. Some methods do nothing and leave no trace, so an empty list
 * does not prove that nothing was called. A second fake does the same for the reminder page's
 * host, with its own list.
 */
#pragma once

#include "core/shell_ports.h"
#include "reminders/ui/reminder_page_host.h"

#include <string>
#include <vector>

namespace mornbell::test {

// Every interface the shell asks for, recording the calls.
class FakeShell final : public SecurityLock,
                        public ReminderStatus,
                        public MailControl,
                        public PopupKillerControl,
                        public PluginHost,
                        public PeriodicChecks,
                        public AssistantCompanion,
                        public SetupPages {
public:
    // The same object fills all eight places, so calls through different ports land in one ordered
    // list.
    ShellPorts Ports() { return {*this, *this, *this, *this, *this, *this, *this, *this}; }

    bool Ask() override {
        calls.push_back("lock.ask");
        return unlocked;
    }
    void RestartTimer() override { calls.push_back("lock.restart"); }
    // The opposite of what Ask returns, and not recorded: with `unlocked` true, Ask lets the
    // caller through and this says no question would come.
    bool WouldAsk() override { return !unlocked; }
    void LockNow() override { calls.push_back("lock.now"); }
    bool StopFlashing() override { return false; }
    bool Pending() override { return remindersPending; }
    void DeleteAll() override { calls.push_back("reminders.deleteAll"); }
    void FocusList() override { calls.push_back("reminders.focus"); }
    void PageShown() override { calls.push_back("reminders.shown"); }
    void FilesChanged() override { calls.push_back("reminders.changed"); }
    void OpenCalendar() override { calls.push_back("calendar"); }
    void CheckAllNow() override { calls.push_back("mail.checkAll"); }
    bool CheckRunning() override { return false; }
    void MailTabShown() override { calls.push_back("mail.tabShown"); }
    void Start(int, bool) override { calls.push_back("killer.start"); }
    bool KillAllMode() override { return false; }
    void SetKillAllMode(bool) override {}
    void Pause(bool) override { calls.push_back("plugins.pause"); }
    void PageActivated(int) override {}
    void PageDeactivated(int) override {}
    void MainWindowMoved(int, int) override {}
    void Run() override { calls.push_back("periodic"); }
    void Offer() override {}
    void AccompanyTip(bool) override {}
    void Open(int page) override { calls.push_back("setup." + std::to_string(page)); }

    bool unlocked = true;
    bool remindersPending = false;
    std::vector<std::string> calls;
};

// What the reminder page asks of the program, recording the calls.
class FakeReminderPageHost final : public reminders::ReminderPageHost {
public:
    void RestartLockTimer() override {}
    void OpenSetupPage(int page) override { calls.push_back("setup." + std::to_string(page)); }
    void OpenCalendar() override { calls.push_back("calendar"); }
    bool ShowRemindersTab() override {
        calls.push_back("show");
        return true;
    }
    // Counted apart, so refreshes do not show up between the entries of `calls`.
    void RefreshTrayIcon(bool) override { ++trayRefreshes; }
    void AnnounceReminderWindow(QWidget*) override {}
    void AnnounceReminders() override { calls.push_back("announce"); }
    // Records kind 2 with path "/a" as "forward 2 /a", and reports that nothing was started.
    bool StartForwarding(int kind, const std::string& path) override {
        calls.push_back("forward " + std::to_string(kind) + " " + path);
        return false;
    }

    int trayRefreshes = 0;
    std::vector<std::string> calls;
};

} // namespace mornbell::test
