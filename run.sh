#!/usr/bin/env bash
# Installs what is missing, builds a release, installs a development copy
# into $XDG_DATA_HOME/Mornbell and starts the tray program from there.
set -euo pipefail
cd "$(dirname "$0")"

tools/install-deps
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)"

dest="${XDG_DATA_HOME:-$HOME/.local/share}/Mornbell"
# The installer writes the programs, the language files, the settings the
# program expects (PATH, CURRENT_VERSION, the language file), the menu
# entries and the uninstaller. A development copy starts by hand, not at
# log-on, and puts nothing on the desktop.
build/release/bin/setup --unattended --target "$dest" --no-autostart --no-desktop >/dev/null
# The sample plug-in, installed but not enabled (the configuration tab
# enables it). install replaces the file by a new one, so a running copy
# keeps its mapping intact.
mkdir -p "$dest/Plugins/Chores_plugin_"
install -m 644 build/release/bin/Plugins/Chores.so "$dest/Plugins/"
install -m 644 build/release/bin/Plugins/Chores_plugin_/chores.svg "$dest/Plugins/Chores_plugin_/"
# The shipped characters, drawn at build time; characters of the user's own
# beside them stay.
mkdir -p "$dest/Characters"
cp -r build/release/bin/Characters/. "$dest/Characters/"
# Until the help is installed, Help opens the README.
install -m 644 README.md "$dest/"

echo "Installed into $dest"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display (\$DISPLAY is not set): starting Mornbell under xvfb-run."
  exec xvfb-run -a "$dest/mornbell"
fi
exec "$dest/mornbell"
