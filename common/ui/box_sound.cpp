/*
 * Holds one process-wide sound player behind a lock, so it may be set and used from different
 * threads.
 */
#include "common/ui/box_sound.h"

#include <mutex>

namespace mornbell {
namespace {

std::mutex g_boxSoundLock; // guards g_boxSound
BoxSoundPlayer g_boxSound;

} // namespace

void SetBoxSound(BoxSoundPlayer player) {
    std::lock_guard hold(g_boxSoundLock);
    g_boxSound = std::move(player);
}

void PlayBoxSound(int iconKind) {
    // The player is copied under the lock and called outside it: a player that itself calls
    // SetBoxSound would otherwise deadlock on this non-recursive mutex.
    BoxSoundPlayer player;
    {
        std::lock_guard hold(g_boxSoundLock);
        player = g_boxSound;
    }
    if (player) {
        player(iconKind);
    }
}

} // namespace mornbell
