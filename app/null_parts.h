#pragma once

// The parts that are not built yet, each named as such. The program holds
// one of each where the real part will go; replacing one is a change of its
// type in program.h, never a wire that can be forgotten.

#include "common/app_state.h"
#include "core/shell_ports.h"
#include "mail/mail_actions.h"

#include <string>

class QWidget;

namespace mornbell::app {

// Without a lock every attempt lets the user in.
class NoSecurityLockYet final : public SecurityLock {
public:
    bool Ask() override {
        g_accessUnlocked = 1;
        return true;
    }
    void RestartTimer() override {}
};

class NoPopupKillerYet final : public PopupKillerControl {
public:
    void Start(int, bool) override {}
    bool KillAllMode() override { return false; }
    void SetKillAllMode(bool) override {}
};

class NoPeriodicChecksYet final : public PeriodicChecks {
public:
    void Run() override {}
};

// The assistant characters, in the shell and beside the reminders.
class NoAssistantsYet final : public AssistantCompanion {
public:
    void Offer() override {}
    void AccompanyTip(bool) override {}
    void AnnounceReminderWindow(QWidget*) {}
    void AnnounceReminders() {}
};

class NoCalendarYet final {
public:
    void Open() {}
};

// Forwarding of due reminders to a phone: no worker takes a moment, so the
// reminder page tries it again at a later refresh.
class NoReminderForwardingYet final {
public:
    bool Start(int, const std::string&) { return false; }
};

// The auto-responder and the forwarding of messages: the check cycle's
// hand-offs go nowhere.
class NoMailActionsYet final : public mail::MailActions {
public:
    void QueueForwarding(const mail::MessageRecord&) override {}
    void FilterReply(const mail::MessageRecord&, int) override {}
    void AutoRespond(const mail::MessageRecord&, int) override {}
};

} // namespace mornbell::app
