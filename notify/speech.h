#pragma once

#include "notify/agent_settings.h"

#include <cstdint>
#include <string>
#include <vector>

namespace mornbell::notify {

// Synthesised speech: 16-bit mono samples.
struct SpeechAudio {
    std::vector<int16_t> samples;
    int sampleRate = 0;
    std::string voice; // the voice that spoke, e.g. "en+whisper"
    int Ms() const {
        return sampleRate > 0 ? static_cast<int>(samples.size() * 1000 / sampleRate) : 0;
    }
};

// The speech voice for a language file ("Polish.lan" -> "pl"); English for
// files it does not know.
std::string VoiceForLanguageFile(const std::string& languageFile);

// Speaks the text with the speech engine, the whole text, read as plain
// text (no markup). Whisper takes the engine's whisper variant at a lower
// volume; think mode is silent and returns no samples. False with the
// reason when the engine cannot start. One synthesis at a time per process.
bool SynthesiseSpeech(const std::string& text, SpeechMode mode, const std::string& voice,
                      SpeechAudio& out, std::string& error);

// The samples as a RIFF WAVE file (PCM, 16 bit, mono).
std::string WaveFileBytes(const SpeechAudio& audio);

} // namespace mornbell::notify
