#pragma once

#include "uninstaller/removal.h"

#include <functional>
#include <string>
#include <string_view>

namespace mornbell::uninstaller {

inline constexpr const char* kUninstallUsage =
    "usage: mornbell_uninstall [--unattended [--keep-data] [--target DIR]]\n"
    "  exit status: 0 removed, 1 failed or left files, 2 bad arguments\n";

struct UninstallOptions {
    bool unattended = false;
    bool keepData = false;
    std::string target;
};

// False for arguments outside the usage.
bool ParseUninstallArgs(int argc, char** argv, UninstallOptions& options);

// Tells the user something: the text, its caption, and the icon number of
// the message boxes (16 error, 48 warning, 64 information).
using UninstallTell =
    std::function<void(const std::string& text, const std::string& caption, int icon)>;

// The user's language file, else `english` (the English texts carried by
// the program). False when the stored name is too short to be one (the
// loader has said so through `tell`).
bool LoadUninstallLanguage(std::string_view english, const UninstallTell& tell);

// What the run removes: the folder asked for, else the settings root's PATH.
// False after telling why nothing can be removed.
bool PrepareRemoval(const UninstallOptions& options, const UninstallTell& tell,
                    RemovalRequest& request);

// Ends a running copy of the tray program over its socket; false when it
// still runs after the wait.
bool EndRunningCopy();

// After a removal: tells what stayed or why it was refused; true when the
// run removed everything it was asked to.
bool ReportRemoval(const RemovalReport& report, const UninstallTell& tell);

// The shared programs go last, once nothing runs them any more but this
// process (which keeps its image).
void RemoveSharedPrograms(const RemovalReport& report, const std::string& shared);

} // namespace mornbell::uninstaller
