#pragma once

#include <functional>
#include <string>
#include <vector>

namespace mornbell::uninstaller {

// Removing one installation folder of this user.
struct RemovalRequest {
    std::string folder;
    bool current = true;   // it is the settings root's PATH: the settings go too
    bool keepData = false; // keep reminders, mail, filters, logs and the settings
    std::string home;      // never removed
    std::string shared;    // the uninstaller and the list of installations
    std::string autostart; // the autostart folder
};

struct RemovalReport {
    bool refused = false;  // the folder failed the guard: nothing was removed
    bool complete = false; // everything of the installation is gone
    bool last = false;     // no other installation is listed: the shared pieces went too
    std::string error;
    std::vector<std::string> left; // what stayed, with the reason
    std::string uninstaller;       // the shared program, when `last`: unlinked by its caller last
};

// Each step's line for the progress list.
using RemovalLog = std::function<void(const std::string& line)>;

// Removes what the folder's manifest names and the data folders below it,
// never following a symbolic link; the rest is left and listed. Files
// outside the folder go only while they are still this installation's
// (unchanged, or an entry that starts a program of the folder). The folder
// leaves the list of installations, and the settings root goes, only when
// nothing stayed; the shared pieces go with the last installation.
RemovalReport RemoveInstallation(const RemovalRequest& request, const RemovalLog& log);

} // namespace mornbell::uninstaller
