#pragma once

#include "platform/autostart_switch.h"

#include <string>

namespace mornbell::platform {

// The log-on start as an XDG autostart entry that runs Launch of one
// installation: $XDG_CONFIG_HOME/autostart/kestrowan-mornbell.desktop.
class XdgAutostart final : public AutostartSwitch {
public:
    static constexpr const char* kEntryName = "kestrowan-mornbell.desktop";

    // `installFolder` holds Launch; `autostartFolder` defaults to the user's.
    explicit XdgAutostart(std::string installFolder, std::string autostartFolder = {});

    // On while the entry exists and is not switched off inside (Hidden=true,
    // X-GNOME-Autostart-enabled=false).
    bool Enabled() const override;
    bool Set(bool on, std::string& error) override;

    const std::string& File() const { return file_; }
    // The program the entry runs: the one in the file when it exists, else
    // the one it would run.
    std::string Exec() const;
    // The text written for this installation.
    std::string EntryText() const;
    // Whether the entry on disk starts a program inside `folder`.
    bool PointsInto(const std::string& folder) const;

private:
    std::string installFolder_;
    std::string folder_;
    std::string file_;
};

} // namespace mornbell::platform
