#pragma once

#include <optional>
#include <string>

namespace mornbell::platform {

// What `xdg-user-dir DESKTOP` prints, worked out from the user's
// user-dirs.dirs without starting a shell, where the file keeps to its
// documented form: comments, blank lines and XDG_<NAME>_DIR="$HOME/path" or
// XDG_<NAME>_DIR="/path" lines. Nothing when the shell would be needed to
// tell (another form, an XDG_DESKTOP_DIR from the environment, no HOME):
// the caller then runs the command itself.
// `configHome` is $XDG_CONFIG_HOME as set (may be empty), `home` is $HOME.
std::optional<std::string> DesktopDirFromUserDirs(const std::string& configHome, const char* home,
                                                  const char* desktopFromEnv);

} // namespace mornbell::platform
