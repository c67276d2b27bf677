#pragma once

#include <string>

namespace mornbell::platform {

// Every location is found through XDG_* and HOME, so that a test can point
// all of them at a temporary folder.
std::string HomeFolder();
std::string ConfigHome(); // $XDG_CONFIG_HOME or ~/.config
std::string DataHome();   // $XDG_DATA_HOME or ~/.local/share
std::string CacheHome();  // $XDG_CACHE_HOME or ~/.cache
// A folder only this user can enter (mode 0700), for sockets, locks and
// temporary files: $XDG_RUNTIME_DIR/mornbell, or a folder in the cache.
std::string PrivateRuntimeFolder();

std::string UserSettingsStore();        // $XDG_CONFIG_HOME/Kestrowan/settings.sqlite3
std::string MachineSettingsStore();     // the tree shared by installer and uninstaller
std::string DevelopmentInstallFolder(); // $XDG_DATA_HOME/Mornbell
std::string AutostartFolder();          // $XDG_CONFIG_HOME/autostart

// The installer's default folder: $XDG_DATA_HOME/Mornbell.
std::string DefaultInstallFolder();
// The folder that all installations of this user share: the uninstaller and
// the list of installation folders ($XDG_DATA_HOME/Kestrowan). The one place
// that names it.
std::string SharedFolder();
std::string ApplicationsFolder(); // $XDG_DATA_HOME/applications
std::string IconThemeFolder();    // $XDG_DATA_HOME/icons/hicolor
// The desktop folder that `xdg-user-dir DESKTOP` names, when it exists and
// is not the home folder itself; empty otherwise.
std::string UserDesktopFolder();

// Points both hives of the settings store at their files. Every program
// calls this first.
void ConfigureSettingsStore();

} // namespace mornbell::platform
