#pragma once

#include <functional>

namespace mornbell {

// What a box plays as it opens, by its icon kind (16, 32, 48, 64). The
// program hands in the desktop's sounds when it starts; a box opened before
// that, or in a program that never sets one, is silent.
using BoxSoundPlayer = std::function<void(int iconKind)>;
void SetBoxSound(BoxSoundPlayer player);
void PlayBoxSound(int iconKind);

} // namespace mornbell
