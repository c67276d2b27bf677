/*
 * Reads the character settings from the user's settings root and turns them into decisions: which
 * occasions are on, how the character speaks, and which text it says. TakeAgentSettings combines
 * the flags with the mode that DecideSpeechMode derives from the stored values and a given time.
 * Each function opens the settings itself and falls back to a default when they can't be opened,
 * so callers get a usable answer without handling errors.
 */
#include "notify/agent_settings.h"

#include "common/language_table.h"
#include "common/settings_key.h"

#include <ctime>
#include <vector>

namespace mornbell::notify {

// Holds a SpeechMode as an int. It stays 0, Speak, until TakeAgentSettings first stores a mode.
std::atomic<int> g_agentSpeechMode{0};

const char* SpeechModeName(SpeechMode mode) {
    switch (mode) {
    case SpeechMode::Think:
        return "think";
    case SpeechMode::Whisper:
        return "whisper";
    case SpeechMode::Speak:
        break;
    }
    return "speak";
}

DayTime LocalDayTime() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    // localtime_r fills the local tm, unlike localtime, whose shared buffer another thread could
    // overwrite.
    localtime_r(&t, &tm);
    return {tm.tm_hour, tm.tm_min, tm.tm_sec};
}

namespace {

bool Has(CSettingsKey& root, const char* name) {
    std::string text;
    return root.IsOpen() && root.ReadText(name, text) != 0;
}

std::string CustomTextName(int line) {
    return "_Setup_MS_AGENT_texts_" + std::to_string(line);
}

} // namespace

SpeechModeValues ReadSpeechModeValues() {
    SpeechModeValues v;
    CSettingsKey root;
    if (!root.Open(Hive::CurrentUser, kSettingsRoot)) {
        return v;
    }
    v.thinkOnly = root.Number(kAgentThinkValue);
    v.whisper = root.Number(kAgentWhisperValue) != 0;
    // Without a stored whisper switch the default period, 23:00 to 8:00, stays in place.
    if (Has(root, kAgentWhisperValue)) {
        v.start = {static_cast<int>(root.Number(kAgentWhisperHour1Value)),
                   static_cast<int>(root.Number(kAgentWhisperMinute1Value)), 0};
        v.end = {static_cast<int>(root.Number(kAgentWhisperHour2Value)),
                 static_cast<int>(root.Number(kAgentWhisperMinute2Value)), 0};
    }
    return v;
}

SpeechMode DecideSpeechMode(const SpeechModeValues& values, DayTime now) {
    if (values.thinkOnly != 0) {
        return SpeechMode::Think;
    }
    if (!values.whisper) {
        return SpeechMode::Speak;
    }
    const int s = values.start.hour * 3600 + values.start.minute * 60;
    const int e = values.end.hour * 3600 + values.end.minute * 60;
    const int n = now.Seconds();
    // For 23:00 to 8:00, s is 82800 and e is 28800, so the second form applies: 23:00:00 still
    // speaks, 23:00:01 whispers, and 8:00:00 speaks again. With equal times, everything but that
    // exact second whispers.
    bool whisper = e > s ? (n > s && n < e) : (n > s || n < e);
    return whisper ? SpeechMode::Whisper : SpeechMode::Speak;
}

AgentSettings TakeAgentSettings(DayTime now) {
    AgentSettings a;
    a.mail = RootNumber(kAgentMailValue) != 0;
    a.reminders = RootNumber(kAgentRemindersValue) != 0;
    a.others = RootNumber(kAgentOthersValue) != 0;
    a.mode = DecideSpeechMode(ReadSpeechModeValues(), now);
    g_agentSpeechMode = static_cast<int>(a.mode);
    return a;
}

// Looks at whether a value is present, not at what it says. The whisper switch alone doesn't
// count.
bool AgentConfigured() {
    CSettingsKey root;
    if (!root.Open(Hive::CurrentUser, kSettingsRoot)) {
        return false;
    }
    for (const char* name :
         {kAgentMailValue, kAgentRemindersValue, kAgentOthersValue, kAgentThinkValue}) {
        if (Has(root, name)) {
            return true;
        }
    }
    return false;
}

// Reads the settings on every call, so an edited text is used the next time its line is spoken.
std::string AgentText(int line) {
    CSettingsKey root;
    if (root.Open(Hive::CurrentUser, kSettingsRoot) && root.Number(kAgentCustomTextsValue) != 0) {
        std::string text;
        if (root.ReadText(CustomTextName(line), text) != 0) {
            return text;
        }
    }
    return Lang(line);
}

// Either feature alone is fine: "a|b" and "%d new" pass, "a|%d" doesn't.
bool AcceptableCustomText(const std::string& text) {
    return text.find('|') == std::string::npos ||
           (text.find("%s") == std::string::npos && text.find("%d") == std::string::npos);
}

// The loop adds a part before it can stop, so parts is never empty and the modulo is valid. Empty
// alternatives count: "a||b" has three parts, and random 5 picks index 2, "b".
std::string PickAlternative(const std::string& text, uint32_t random) {
    std::vector<std::string> parts;
    size_t pos = 0;
    while (true) {
        size_t bar = text.find('|', pos);
        parts.push_back(text.substr(pos, bar == std::string::npos ? std::string::npos : bar - pos));
        if (bar == std::string::npos) {
            break;
        }
        pos = bar + 1;
    }
    return parts[random % parts.size()];
}

std::string DefaultCharacterFolder() {
    CSettingsKey root;
    std::string folder;
    if (root.Open(Hive::CurrentUser, kSettingsRoot)) {
        root.ReadText(kAgentCharacterValue, folder);
    }
    // A stored empty name counts the same as none.
    return folder.empty() ? kDefaultCharacter : folder;
}

std::string InfoAddress() {
    CSettingsKey root;
    std::string address;
    if (root.Open(Hive::CurrentUser, kSettingsRoot)) {
        root.ReadText(kAgentInfoAddressValue, address);
    }
    return address.empty() ? kDefaultInfoAddress : address;
}

} // namespace mornbell::notify
