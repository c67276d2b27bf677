#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mornbell::notify {

// A character is a folder below Characters/: one description file and the
// PNG strips it names. The description is plain text, one statement a line:
//
//   mornbell-character 1
//   name Bell
//   frame 96 112            width and height of one frame, in pixels
//   mouth 48 70             where the bubble's tail points, inside a frame
//   animation Greet greet.png frames 10 ms 90 [loop N] [return N]
//
// A strip holds its frames side by side (width = frames x frame width); a
// strip "x.png" may have a "x@2x.png" beside it with every side doubled.
// "loop N" repeats the animation from frame N after its last frame (idle
// animations); "return N" marks the last N frames as the way back to rest,
// played when the animation is cut short. Lines starting with '#' and blank
// lines are skipped.
inline constexpr const char* kCharacterFileName = "character.txt";
inline constexpr const char* kCharacterMagic = "mornbell-character";

// Every limit of the format in one place.
inline constexpr size_t kCharacterFileLimit = 64 * 1024;
inline constexpr size_t kCharacterLineLimit = 1024;
inline constexpr size_t kCharacterNameLimit = 64;
inline constexpr size_t kStripNameLimit = 64;
inline constexpr size_t kAnimationLimit = 64;
inline constexpr int kFrameSideMin = 16;
inline constexpr int kFrameSideMax = 256;
inline constexpr int kFramesMax = 48;
inline constexpr int kFrameMsMin = 20;
inline constexpr int kFrameMsMax = 5000;
// Decoded pixels of all strips of one character (4 bytes each), the 2x
// strips included: 64 MB.
inline constexpr uint64_t kCharacterPixelLimit = 16ull * 1024 * 1024;

struct CharacterAnimation {
    std::string name;
    std::string strip; // file name inside the folder
    int frames = 0;
    int frameMs = 0;
    int loopFrame = -1; // -1: plays once and holds its last frame
    int returnFrames = 0;

    // One pass through the frames, without repeats.
    int DurationMs() const { return frames * frameMs; }
};

struct CharacterDescription {
    std::string name;
    int width = 0;
    int height = 0;
    int mouthX = 0;
    int mouthY = 0;
    std::vector<CharacterAnimation> animations;

    // Animation names match without regard to case.
    const CharacterAnimation* Find(std::string_view animation) const;
};

// Parses a description. On failure returns false with the reason (and the
// line number) in `error`; `out` is then unspecified.
bool ParseCharacterDescription(std::string_view text, CharacterDescription& out,
                               std::string& error);

// A strip name is one plain file-name component ending in ".png": letters,
// digits, '_', '-' and '.', not starting with '.'.
bool IsPlainStripName(std::string_view name);
// "greet.png" -> "greet@2x.png".
std::string DoubleStripName(const std::string& strip);

// The animations every character must have: the layer's own (shown, hidden,
// idle) and those the scripts play.
const std::vector<std::string>& RequiredAnimations();
inline constexpr const char* kAnimShow = "Show";
inline constexpr const char* kAnimHide = "Hide";
inline constexpr const char* kAnimIdle = "Idle";

// The width and height in a PNG's header (the first 24 bytes); false when
// the bytes are no PNG header.
bool ReadPngSize(std::string_view header, uint32_t& width, uint32_t& height);

// One character folder as found on disk.
struct CharacterFolder {
    std::string folder; // its name below Characters/
    std::string path;   // full path
    bool described = false;
    CharacterDescription description;
    std::vector<std::string> missing; // required animations it lacks
    std::vector<std::string> errors;
    // Strips of each animation, full paths ("" when absent), in the order of
    // description.animations.
    std::vector<std::string> strips;
    std::vector<std::string> doubleStrips;

    // It can be shown: described, no error, and its own three animations.
    bool Usable() const;
};

// Reads and checks one folder: the description, every strip's header
// against the frame size and count, and the pixel budget. No image is
// decoded here.
CharacterFolder InspectCharacterFolder(const std::string& charactersFolder,
                                       const std::string& name);
// The folders below Characters/ in name order (hidden ones skipped).
std::vector<std::string> ListCharacterFolders(const std::string& charactersFolder);

} // namespace mornbell::notify
