#pragma once

#include "common/root_values.h"

#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

namespace mornbell::cli {

enum ExitCode { kExitOk = 0, kExitFailed = 1, kExitUsage = 2 };

// Values of the settings root that the tray program writes at start-up and
// mornbellctl reads: the installation (data) folder and the language file.

// One call of mornbellctl: the words after the command group, with the
// global options taken out.
struct CliContext {
    std::vector<std::string> args;
    bool json = false;
    bool machine = false; // --machine: the machine-wide tree

    // Prints a one-line error and returns the usage exit code.
    int Usage(const std::string& message) const;
    // Prints a one-line error and returns the failure exit code.
    int Fail(const std::string& message) const;
    // Prints text (adds a line end when missing).
    void Print(const std::string& text) const;
    // Takes "--name VALUE" out of args; false when absent. Sets `missing`
    // when the option is given without a value.
    bool TakeOption(const std::string& name, std::string& value, bool& missing);
    bool TakeFlag(const std::string& name);
};

// Tells the running copy of the tray program that this command changed
// `area` (a platform::ChangedArea bit), so that it reads it again at once.
// Without a running copy there is nobody to tell, which is no error.
void TellChanged(unsigned area);

// Why the settings store (of --machine or the user's) takes no writes, as
// ": reason" for the end of a message; empty while it writes.
std::string StoreNote(const CliContext& ctx);

// Loads the language file the settings name (szLanguagePath), when it is
// there: the texts of boxes and messages come from it.
void LoadLanguageFile();

// "YYYY-MM-DD HH:MM" in local time.
bool ParseLocalMinute(const std::string& text, std::time_t& now);

// Strict decimal integer: optional minus and digits only, within int.
bool ParseInt(const std::string& text, int& value);

// Each command group; args[0] is the subcommand.
int RunSettingsCommand(CliContext& ctx);
int RunLangCommand(CliContext& ctx);
int RunRemindersCommand(CliContext& ctx);
int RunCalendarCommand(CliContext& ctx);
// mail send (args after the group; a leading "send" is skipped).
int RunMailSendCommand(CliContext& ctx);
// mail compose: the running copy's quick send window
int RunMailComposeCommand(CliContext& ctx);
int RunMailCommand(CliContext& ctx);
int RunNotifyCommand(CliContext& ctx);
int RunFiltersCommand(CliContext& ctx);
int RunKillerCommand(CliContext& ctx);
// setup tree | setup open REQUEST
int RunSetupCommand(CliContext& ctx);
int RunSecurityCommand(CliContext& ctx);
int RunPluginsCommand(CliContext& ctx);
// mail check-all
int RunMailCheckAll(CliContext& ctx);
int RunResponderCommand(CliContext& ctx);
int RunMobileCommand(CliContext& ctx);
// assistant characters | plan | say | run
int RunAssistantCommand(CliContext& ctx);
// install status
int RunInstallCommand(CliContext& ctx);
// autostart [on|off]
int RunAutostartCommand(CliContext& ctx);
// periodic, backup, helpfile: the companion programs' work
int RunPeriodicCommand(CliContext& ctx);
int RunBackupCommand(CliContext& ctx);
int RunHelpfileCommand(CliContext& ctx);

} // namespace mornbell::cli
