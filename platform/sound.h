#pragma once

#include <memory>
#include <string>

namespace mornbell::platform {

// The sounds of message boxes and warnings.
enum class SoundEvent { Default, Error, Question, Warning, Information };

// Maps a message box's icon kind (16, 32, 48, 64) to its sound.
SoundEvent SoundForIconKind(int iconKind);

class Sound {
public:
    virtual ~Sound() = default;
    virtual void Beep() = 0; // the default system sound
    virtual void Tone(int hertz, int milliseconds) = 0;
    virtual void PlayEvent(SoundEvent event) = 0;
    virtual bool PlayFile(const std::string& path) = 0; // a wave file
};

// The process-wide sound player; libcanberra unless a test set another.
Sound& ProcessSound();
void SetProcessSound(std::unique_ptr<Sound> sound);

} // namespace mornbell::platform
