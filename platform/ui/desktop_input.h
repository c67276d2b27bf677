#pragma once

#include <array>
#include <cstdint>

namespace mornbell::platform {

// What the pointer and the keyboard are doing anywhere on the desktop, read
// without grabbing either from other programs (on X11 by querying the
// server; elsewhere only what this program's own windows see).
struct DesktopInputState {
    int x = 0;
    int y = 0;
    bool left = false;
    bool middle = false;
    bool right = false;
    std::array<uint8_t, 32> keys{}; // one bit per key code that is down
};

bool ReadDesktopInput(DesktopInputState& state);

// True when a key is down now that was not down before.
bool NewKeyDown(const DesktopInputState& before, const DesktopInputState& now);

// True when a compositing manager runs, so that window opacity shows.
bool DesktopHasCompositor();

} // namespace mornbell::platform
