/*
 * Turns each sound request into a line of text, in call order, so a test can compare what was
 * asked for without audio.
 */
#pragma once

#include "platform/sound.h"

#include <mutex>
#include <string>
#include <vector>

namespace mornbell::platform {

// Records what would have been played.
class FakeSound : public Sound {
public:
    void Beep() override { Record("beep"); }
    void Tone(int hertz, int milliseconds) override {
        // Tone(440, 200) is recorded as "tone 440 200".
        Record("tone " + std::to_string(hertz) + " " + std::to_string(milliseconds));
    }
    void PlayEvent(SoundEvent event) override {
        Record("event " + std::to_string(static_cast<int>(event)));
    }
    bool PlayFile(const std::string& path) override {
        Record("file " + path);
        // Reports success without looking for the file.
        return true;
    }
    std::vector<std::string> Played() {
        // Copies under the lock, since sounds may be recorded from another thread.
        std::lock_guard lock(mutex_);
        return played_;
    }

private:
    void Record(const std::string& what) {
        std::lock_guard lock(mutex_);
        played_.push_back(what);
    }
    std::mutex mutex_;
    std::vector<std::string> played_;
};

} // namespace mornbell::platform
