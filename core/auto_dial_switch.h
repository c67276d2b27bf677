#pragma once

#include "platform/dial_up_settings.h"

#include <cstdint>
#include <optional>

namespace mornbell {

inline constexpr const char* kDisableAutoDialValue = "_DISABLE_AUTO_DIAL_";

// Switches the system's automatic dial-up off while the program runs, when
// the user asked for it, and back to what it was afterwards. The value found
// at the first call is kept for the whole run.
class AutoDialSwitch {
public:
    explicit AutoDialSwitch(platform::DialUpSettings& settings) : settings_(settings) {}
    // restore false: just before the main window runs; true: after it closed.
    void SetAutoDial(bool restore);
    std::optional<uint32_t> Remembered() const { return remembered_; }

private:
    platform::DialUpSettings& settings_;
    std::optional<uint32_t> remembered_;
    // A switch-off of this run is undone even after the user cleared the
    // option meanwhile.
    bool switchedOff_ = false;
};

} // namespace mornbell
