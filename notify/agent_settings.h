#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace mornbell::notify {

// Settings of the assistant characters (text values of the settings root).
inline constexpr const char* kAgentMailValue =
    "_MICROSOFT_AGENT_CHARACTERS_USE_NOTIFY_ABOUT_NEW_MAIL";
inline constexpr const char* kAgentRemindersValue =
    "_MICROSOFT_AGENT_CHARACTERS_USE_NOTIFY_ABOUT_NEW_REMINDERS";
inline constexpr const char* kAgentOthersValue =
    "_MICROSOFT_AGENT_CHARACTERS_USE_NOTIFY_ABOUT_OTHERS";
inline constexpr const char* kAgentThinkValue = "_MICROSOFT_AGENT_CHARACTERS_THINK_ONLY";
inline constexpr const char* kAgentWhisperValue = "_MICROSOFT_AGENT_WHISPER_MODE_ENABLED";
inline constexpr const char* kAgentWhisperHour1Value =
    "_MICROSOFT_AGENT_WHISPER_MODE_ENABLED_HOUR_1";
inline constexpr const char* kAgentWhisperMinute1Value =
    "_MICROSOFT_AGENT_WHISPER_MODE_ENABLED_MINUTE_1";
inline constexpr const char* kAgentWhisperHour2Value =
    "_MICROSOFT_AGENT_WHISPER_MODE_ENABLED_HOUR_2";
inline constexpr const char* kAgentWhisperMinute2Value =
    "_MICROSOFT_AGENT_WHISPER_MODE_ENABLED_MINUTE_2";
inline constexpr const char* kAgentCustomTextsValue = "_Setup_MS_AGENT_texts_USE_CUSTOM";
inline constexpr const char* kAgentCustomTextPattern = "_Setup_MS_AGENT_texts_%d";
inline constexpr const char* kAgentTestInfoFlag = "Setup_do_not_inform_agent_test_mode";
// Our own: the folder of the default character below Characters/, and the
// address of the page that tells more about the characters.
inline constexpr const char* kAgentCharacterValue = "_MORNBELL_ASSISTANT_CHARACTER";
inline constexpr const char* kAgentInfoAddressValue = "_MORNBELL_ASSISTANT_INFO_ADDRESS";
inline constexpr const char* kDefaultCharacter = "Bell";
inline constexpr const char* kDefaultInfoAddress =
    "https://kestrowan.example/mornbell/help/characters.html";

// The texts the characters say, by language line.
inline constexpr int kTextFirst = 1216;
inline constexpr int kTextLast = 1225;
inline constexpr int kTextMail1 = 1216;
inline constexpr int kTextMail2 = 1217;
inline constexpr int kTextMail3 = 1218;
inline constexpr int kTextReminders1 = 1219;
inline constexpr int kTextReminders2 = 1220;
inline constexpr int kTextKnock = 1221;
inline constexpr int kTextAddress = 1222;
inline constexpr int kTextTestDone = 1239;

enum class SpeechMode { Speak = 0, Think = 1, Whisper = 2 };
const char* SpeechModeName(SpeechMode mode);

// A local time of day, to the second.
struct DayTime {
    int hour = 0;
    int minute = 0;
    int second = 0;
    int Seconds() const { return hour * 3600 + minute * 60 + second; }
};
DayTime LocalDayTime();

// The stored values that decide the speech mode.
struct SpeechModeValues {
    long thinkOnly = 0;
    bool whisper = false;
    DayTime start{23, 0, 0};
    DayTime end{8, 0, 0};
};
SpeechModeValues ReadSpeechModeValues();

// Think wins over whisper. A whisper period whose end is later in the day
// than its start holds the times strictly between them; otherwise (it
// crosses midnight, or both are equal) the times after the start or before
// the end. Comparisons are to the second.
SpeechMode DecideSpeechMode(const SpeechModeValues& values, DayTime now);

// A snapshot taken right before an occasion starts.
struct AgentSettings {
    bool mail = false;
    bool reminders = false;
    bool others = false;
    SpeechMode mode = SpeechMode::Speak;
};
// Reads the flags and decides the mode for `now`; also stores the mode in
// g_agentSpeechMode.
AgentSettings TakeAgentSettings(DayTime now);
extern std::atomic<int> g_agentSpeechMode;

// Whether one of the occasion flags or think mode has been stored at all.
bool AgentConfigured();

// The user's own text for a language line when custom texts are on and the
// text is stored, else the language line. A copy: scripts on several
// threads ask at once.
std::string AgentText(int line);

// A custom text with "|" alternatives must not hold a placeholder.
bool AcceptableCustomText(const std::string& text);

// One of the "|" alternatives (random picks one of them).
std::string PickAlternative(const std::string& text, uint32_t random);

// The default character's folder name, and the information page.
std::string DefaultCharacterFolder();
std::string InfoAddress();

} // namespace mornbell::notify
