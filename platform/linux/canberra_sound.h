#pragma once

#include "platform/sound.h"

#include <mutex>

struct ca_context;

namespace mornbell::platform {

// Event sounds from the desktop's sound theme through libcanberra. A machine
// without a sound server plays nothing and reports nothing.
class CanberraSound : public Sound {
public:
    CanberraSound();
    ~CanberraSound() override;

    void Beep() override;
    void Tone(int hertz, int milliseconds) override;
    void PlayEvent(SoundEvent event) override;
    bool PlayFile(const std::string& path) override;

private:
    bool PlayId(const char* eventId);
    std::mutex mutex_;
    ca_context* context_ = nullptr;
};

// The bytes of a 16-bit mono PCM wave file holding a sine tone.
std::string MakeToneWave(int hertz, int milliseconds, int sampleRate = 22050);

} // namespace mornbell::platform
