/*
 * Plays theme sounds, tones and sound files through one libcanberra context, and holds the Sound
 * object the whole process shares. Beep and PlayEvent go through PlayId, Tone through a wave file
 * and PlayFile. Those two take the mutex around the context and return false when it could not be
 * created, so callers need no check of their own.
 */
#include "platform/linux/canberra_sound.h"

#include "common/atomic_file.h"
#include "common/path_case.h"
#include "platform/paths.h"

#include <canberra.h>

#include <cmath>
#include <cstdint>

namespace mornbell::platform {
namespace {

// Lowest byte first, as wave files need: 22050 (0x5622) in four bytes becomes 22 56 00 00.
void PutLe(std::string& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
    }
}

std::unique_ptr<Sound>& Slot() {
    static std::unique_ptr<Sound> sound;
    return sound;
}

} // namespace

// The value is compared whole, so one with further bits set, such as 17, gives Default.
SoundEvent SoundForIconKind(int iconKind) {
    switch (iconKind) {
    case 16:
        return SoundEvent::Error;
    case 32:
        return SoundEvent::Question;
    case 48:
        return SoundEvent::Warning;
    case 64:
        return SoundEvent::Information;
    default:
        return SoundEvent::Default;
    }
}

// Created at the first call, and again after SetProcessSound was given null. The reference holds
// only until the next SetProcessSound, which destroys the object.
Sound& ProcessSound() {
    if (!Slot()) {
        Slot() = std::make_unique<CanberraSound>();
    }
    return *Slot();
}

void SetProcessSound(std::unique_ptr<Sound> sound) {
    Slot() = std::move(sound);
}

std::string MakeToneWave(int hertz, int milliseconds, int sampleRate) {
    // 100 ms at 22050 Hz gives 2205 samples, so 4410 data bytes. Multiplying first keeps the
    // fraction of a second, but the product must fit 32 bits: at 22050 Hz that allows about 194
    // seconds.
    uint32_t samples =
        static_cast<uint32_t>(sampleRate) * static_cast<uint32_t>(milliseconds) / 1000;
    std::string out = "RIFF";
    // The size that follows "RIFF" leaves out the first 8 bytes of the 44-byte header, hence 36
    // plus the data.
    PutLe(out, 36 + samples * 2, 4);
    out += "WAVEfmt ";
    PutLe(out, 16, 4);
    PutLe(out, 1, 2); // PCM
    PutLe(out, 1, 2); // mono
    PutLe(out, static_cast<uint32_t>(sampleRate), 4);
    PutLe(out, static_cast<uint32_t>(sampleRate) * 2, 4);
    PutLe(out, 2, 2);
    PutLe(out, 16, 2);
    out += "data";
    PutLe(out, samples * 2, 4);
    for (uint32_t i = 0; i < samples; ++i) {
        // Half of full scale: the peaks lie near 16383.
        double v = std::sin(2.0 * M_PI * hertz * i / sampleRate) * 0.5;
        // The cast to int16_t and the mask keep the two's complement pattern of negative samples:
        // -1 is written as FF FF.
        PutLe(out, static_cast<uint32_t>(static_cast<int16_t>(v * 32767)) & 0xFFFF, 2);
    }
    return out;
}

CanberraSound::CanberraSound() {
    if (ca_context_create(&context_) != CA_SUCCESS) {
        context_ = nullptr;
    }
}

CanberraSound::~CanberraSound() {
    if (context_ != nullptr) {
        ca_context_destroy(context_);
    }
}

bool CanberraSound::PlayId(const char* eventId) {
    std::lock_guard lock(mutex_);
    // The call does not wait for the sound to end; true means only that libcanberra took it.
    return context_ != nullptr &&
           ca_context_play(context_, 0, CA_PROP_EVENT_ID, eventId, nullptr) == CA_SUCCESS;
}

void CanberraSound::Beep() {
    PlayId("bell");
}

void CanberraSound::PlayEvent(SoundEvent event) {
    switch (event) {
    case SoundEvent::Error:
        PlayId("dialog-error");
        break;
    case SoundEvent::Question:
        PlayId("dialog-question");
        break;
    case SoundEvent::Warning:
        PlayId("dialog-warning");
        break;
    case SoundEvent::Information:
        PlayId("dialog-information");
        break;
    case SoundEvent::Default:
        PlayId("bell");
        break;
    }
}

void CanberraSound::Tone(int hertz, int milliseconds) {
    // Both values are in the name, so a file that exists is played without being made again: 440
    // Hz for 200 ms is tone-440-200.wav. If it cannot be written, the bell stands in.
    std::string file = JoinPath(PrivateRuntimeFolder(), "tone-" + std::to_string(hertz) + "-" +
                                                            std::to_string(milliseconds) + ".wav");
    if (!FileExists(file) && !WriteFileAtomically(file, MakeToneWave(hertz, milliseconds))) {
        Beep();
        return;
    }
    PlayFile(file);
}

bool CanberraSound::PlayFile(const std::string& path) {
    std::lock_guard lock(mutex_);
    return context_ != nullptr && ca_context_play(context_, 0, CA_PROP_MEDIA_FILENAME, path.c_str(),
                                                  nullptr) == CA_SUCCESS;
}

} // namespace mornbell::platform
