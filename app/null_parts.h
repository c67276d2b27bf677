#pragma once

// The parts that are not built yet, each named as such. The program holds
// one of each where the real part will go; replacing one is a change of its
// type in program.h, never a wire that can be forgotten.

#include "common/app_state.h"
#include "common/own_lines.h"
#include "core/shell_ports.h"
#include "platform/autostart_switch.h"

#include <string>

class QWidget;

namespace mornbell::app {

// The log-on start: the installer's desktop entries are not wired yet.
class NoAutostartYet final : public platform::AutostartSwitch {
public:
    bool Enabled() const override { return false; }
    bool Set(bool, std::string& error) override {
        error = OwnText(kLineAutostartUnavailable);
        return false;
    }
};

// The assistant characters, in the shell and beside the reminders.
class NoAssistantsYet final : public AssistantCompanion {
public:
    void Offer() override {}
    void AccompanyTip(bool) override {}
    void AnnounceReminderWindow(QWidget*) {}
    void AnnounceReminders() {}
};

} // namespace mornbell::app
