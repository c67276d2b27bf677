/*
 * Turns automatic dial-up off through the first of two settings keys that opens, and later puts it
 * back on if it was on at the first call. The call with restore false must come first, since it
 * records the value found.
 */
#include "core/auto_dial_switch.h"

#include "common/settings_key.h"

namespace mornbell {

void AutoDialSwitch::SetAutoDial(bool restore) {
    if (RootNumber(kDisableAutoDialValue) == 0 && !switchedOff_) {
        return;
    }
    using Key = platform::DialUpSettings::Key;
    for (Key key : {Key::InternetSettings, Key::RemoteAccess}) {
        if (!settings_.Opens(key)) {
            continue;
        }
        // An absent value reads as 0, as the system reads it.
        uint32_t value = 0;
        settings_.Read(key, value);
        if (!remembered_) {
            remembered_ = value;
        }
        // The two keys have opposite senses: off is 0 under InternetSettings but 1 under
        // RemoteAccess.
        const bool internet = key == Key::InternetSettings;
        if (!restore) {
            if (settings_.Write(key, internet ? 0 : 1)) {
                switchedOff_ = true;
            }
        } else if (internet && *remembered_ != 0) {
            settings_.Write(key, 1);
        } else if (!internet && *remembered_ == 0) {
            settings_.Write(key, 0);
        }
        return;
    }
}

} // namespace mornbell
