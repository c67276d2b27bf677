#pragma once

#include <string>

namespace mornbell::platform {

// The log-on start of the tray program (an XDG autostart entry that runs Launch).
class AutostartSwitch {
public:
    virtual ~AutostartSwitch() = default;
    virtual bool Enabled() const = 0;
    // Writes or removes the entry; false with a reason the user can read on failure.
    virtual bool Set(bool on, std::string& error) = 0;
};

} // namespace mornbell::platform
