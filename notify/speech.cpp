/*
 * Turns text into 16-bit mono samples with espeak-ng and packs such samples into a WAVE file.
 * SynthesiseSpeech holds one lock for the whole process while it loads and starts the engine on
 * first use, picks voice and volume and runs the synthesis. The engine hands the samples over in
 * blocks to Collect, which appends them to the caller's SpeechAudio. VoiceForLanguageFile finds a
 * voice code from a file name, and WaveFileBytes works on finished samples; neither needs the
 * engine or its lock.
 */
#include "notify/speech.h"

#include <dlfcn.h>
#include <espeak-ng/speak_lib.h>

#include <algorithm>
#include <cctype>
#include <mutex>

namespace mornbell::notify {
namespace {

std::mutex g_engineMutex; // the engine keeps global state
// Set after initialize has given a usable sample rate and the callback is in place; a start that
// fails there is tried again at the next call.
bool g_engineStarted = false;
int g_sampleRate = 0;

// The engine's library is loaded at the first synthesis: linked in, it and
// the sound libraries it needs would be loaded at every start of every
// program that merely can speak, which costs a command of mornbellctl a
// third of its start-up.
struct Engine {
    // decltype takes the types from the engine's header without calling the functions, so nothing
    // here has to be linked against the library.
    decltype(&espeak_Initialize) initialize = nullptr;
    decltype(&espeak_SetSynthCallback) setSynthCallback = nullptr;
    decltype(&espeak_SetVoiceByName) setVoiceByName = nullptr;
    decltype(&espeak_SetParameter) setParameter = nullptr;
    decltype(&espeak_Synth) synth = nullptr;
    decltype(&espeak_Synchronize) synchronize = nullptr;
};
Engine g_engine;

// F is deduced from the member passed in, so the cast always fits the function type declared in
// Engine.
template <typename F> bool Resolve(void* library, const char* name, F& into) {
    into = reinterpret_cast<F>(dlsym(library, name));
    return into != nullptr;
}

bool LoadEngine(std::string& error) {
    // Never unloaded: the engine keeps its state from one synthesis to the next.
    void* library = dlopen("libespeak-ng.so.1", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr ||
        !(Resolve(library, "espeak_Initialize", g_engine.initialize) &&
          Resolve(library, "espeak_SetSynthCallback", g_engine.setSynthCallback) &&
          Resolve(library, "espeak_SetVoiceByName", g_engine.setVoiceByName) &&
          Resolve(library, "espeak_SetParameter", g_engine.setParameter) &&
          Resolve(library, "espeak_Synth", g_engine.synth) &&
          Resolve(library, "espeak_Synchronize", g_engine.synchronize))) {
        error = "the speech engine espeak-ng cannot be loaded";
        return false;
    }
    return true;
}

// Called by the engine during synth. user_data is the pointer given to synth, here the samples
// vector of the running call; a null wav marks the end and adds nothing.
int Collect(short* wav, int count, espeak_EVENT* events) {
    if (wav != nullptr && count > 0 && events != nullptr && events->user_data != nullptr) {
        auto* out = static_cast<std::vector<int16_t>*>(events->user_data);
        out->insert(out->end(), wav, wav + count);
    }
    // Zero lets the synthesis go on; 1 would break it off.
    return 0;
}

// Lowest byte first, as RIFF wants it on any machine: 16 becomes 10 00 00 00 in hex.
void Put32(std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        s += static_cast<char>((v >> (8 * i)) & 0xFF);
    }
}

void Put16(std::string& s, uint16_t v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>(v >> 8);
}

} // namespace

std::string VoiceForLanguageFile(const std::string& languageFile) {
    // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole name is kept.
    std::string name = languageFile.substr(languageFile.find_last_of('/') + 1);
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    static const std::pair<const char*, const char*> kVoices[] = {
        {"polish", "pl"},    {"german", "de"},  {"deutsch", "de"},   {"french", "fr"},
        {"spanish", "es"},   {"italian", "it"}, {"czech", "cs"},     {"russian", "ru"},
        {"dutch", "nl"},     {"portug", "pt"},  {"hungarian", "hu"}, {"slovak", "sk"},
        {"swedish", "sv"},   {"danish", "da"},  {"norwegian", "nb"}, {"finnish", "fi"},
        {"turkish", "tr"},   {"greek", "el"},   {"romanian", "ro"},  {"croatian", "hr"},
        {"ukrainian", "uk"}, {"english", "en"},
    };
    // Only the start of the name counts: "polish.lan" gives "pl", "my polish.lan" falls through to
    // "en".
    for (const auto& [prefix, voice] : kVoices) {
        if (name.rfind(prefix, 0) == 0) {
            return voice;
        }
    }
    return "en";
}

bool SynthesiseSpeech(const std::string& text, SpeechMode mode, const std::string& voice,
                      SpeechAudio& out, std::string& error) {
    out = SpeechAudio();
    if (mode == SpeechMode::Think) {
        return true;
    }
    std::lock_guard lock(g_engineMutex);
    if (!g_engineStarted) {
        if (g_engine.initialize == nullptr && !LoadEngine(error)) {
            return false;
        }
        // In this mode the engine plays nothing itself: the samples go to the callback, and synth
        // returns when they are done.
        g_sampleRate = g_engine.initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, 0);
        if (g_sampleRate <= 0) {
            error = "the speech engine espeak-ng cannot start";
            return false;
        }
        g_engine.setSynthCallback(Collect);
        g_engineStarted = true;
    }
    out.voice = voice + (mode == SpeechMode::Whisper ? "+whisper" : "");
    if (g_engine.setVoiceByName(out.voice.c_str()) != EE_OK) {
        // An unknown voice falls back to English; out.voice then names the voice really used.
        out.voice = std::string("en") + (mode == SpeechMode::Whisper ? "+whisper" : "");
        if (g_engine.setVoiceByName(out.voice.c_str()) != EE_OK) {
            error = "no speech voice for " + voice;
            return false;
        }
    }
    // Set at each call, because the engine keeps the value and the last call may have whispered.
    g_engine.setParameter(espeakVOLUME, mode == SpeechMode::Whisper ? 45 : 100, 0);
    out.sampleRate = g_sampleRate;
    // Plain UTF-8 text, no SSML: what the user typed is only spoken.
    espeak_ERROR e = g_engine.synth(text.c_str(), text.size() + 1, 0, POS_CHARACTER, 0,
                                    espeakCHARS_UTF8, nullptr, &out.samples);
    if (e != EE_OK) {
        error = "the speech engine refused the text";
        return false;
    }
    g_engine.synchronize();
    return true;
}

std::string WaveFileBytes(const SpeechAudio& audio) {
    const uint32_t data = static_cast<uint32_t>(audio.samples.size() * 2);
    std::string s = "RIFF";
    // 36 is "WAVE" (4), the format chunk (24) and the data header (8): 1000 samples give 2000 data
    // bytes and 2036 here.
    Put32(s, 36 + data);
    s += "WAVEfmt ";
    Put32(s, 16);
    Put16(s, 1); // PCM
    Put16(s, 1); // mono
    Put32(s, static_cast<uint32_t>(audio.sampleRate));
    // Bytes per second, two per sample; 22050 Hz gives 44100.
    Put32(s, static_cast<uint32_t>(audio.sampleRate) * 2);
    Put16(s, 2);
    Put16(s, 16);
    s += "data";
    Put32(s, data);
    for (int16_t v : audio.samples) {
        Put16(s, static_cast<uint16_t>(v));
    }
    return s;
}

} // namespace mornbell::notify
