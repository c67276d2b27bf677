/*
 * Feeds arbitrary bytes to the character description parser and the PNG size reader, and aborts
 * when a result breaks their rules. Both get the same input, independently of each other.
 */
#include "notify/character_description.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace mornbell::notify;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    CharacterDescription d;
    std::string error;
    if (!ParseCharacterDescription(input, d, error)) {
        // A rejected description must say why.
        if (error.empty()) {
            std::abort();
        }
    } else {
        if (d.name.empty() || d.width < kFrameSideMin || d.width > kFrameSideMax ||
            d.mouthX >= d.width || d.mouthY >= d.height || d.animations.size() > kAnimationLimit) {
            std::abort();
        }
        // Find must lead back to this very entry, which also rules out two animations with one
        // name. With 4 frames, loopFrame may be 0 to 3.
        for (const CharacterAnimation& a : d.animations) {
            if (!IsPlainStripName(a.strip) || a.strip.find('/') != std::string::npos ||
                a.frames < 1 || a.frames > kFramesMax || a.loopFrame >= a.frames ||
                a.returnFrames > a.frames || d.Find(a.name) != &a) {
                std::abort();
            }
        }
    }
    uint32_t w = 0;
    uint32_t h = 0;
    if (ReadPngSize(input, w, h) && (w == 0 || h == 0)) {
        std::abort();
    }
    return 0;
}
