#pragma once

#include "notify/agent_settings.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace mornbell::notify {

struct ScreenArea {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

struct WindowRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

// What a character does, in the order asked; each request takes its time
// (its frames, its audio, the reading time of its text) before the next one
// starts, while the script only waits its fixed pauses. Called on the
// script's worker thread: an implementation posts to its UI thread.
class AgentCharacter {
public:
    virtual ~AgentCharacter() = default;
    // Loads the default character, unshown; false with the reason.
    virtual bool Load(std::string& error) = 0;
    virtual void Show() = 0;
    virtual void Hide() = 0;
    virtual void Play(const std::string& animation) = 0;
    virtual void Speak(const std::string& text, bool whisper) = 0;
    virtual void Think(const std::string& text) = 0;
    // Moves within durationMs (1000: one second).
    virtual void MoveTo(int x, int y, int durationMs) = 0;
};

// What a script needs of the world around it. Waits end early (false) when
// the program stops or the stage is ended by a click.
class ScriptEnv {
public:
    virtual ~ScriptEnv() = default;
    virtual DayTime Now() = 0;
    virtual int64_t MonotonicMs() = 0;
    virtual bool Wait(int ms) = 0;
    // The screen's available area.
    virtual ScreenArea Screen() = 0;
    virtual bool MailPageVisible() = 0;
    // The reminder popup or the Tip of the Day window, while it exists.
    virtual std::optional<WindowRect> ReminderWindow() = 0;
    virtual std::optional<WindowRect> TipWindow() = 0;
    virtual bool TipClosed() = 0;
    virtual bool StillDue() = 0;
    // The active window fills the screen (a film, a talk).
    virtual bool FullScreenActive() = 0;
    virtual std::string Text(int line) { return AgentText(line); }
};

// What all scripts of one run share.
class AgentShared {
public:
    // Called once per run, for the first character that cannot be loaded.
    std::function<void(const std::string& error)> reportFailure;

    // Whether a new-mail announcement may start at nowMs (a monotonic
    // clock); records it when it may. Announcements less than 80 seconds
    // apart are dropped.
    bool TakeMailTurn(int64_t nowMs);
    // After the first failure every request returns at once.
    bool Failed() const { return failed_.load(); }
    // Sets the failure; true for the one caller that set it.
    bool SetFailed() { return !failed_.exchange(true); }

    // Stages showing the character now.
    std::atomic<int> clients{0};

private:
    std::atomic<bool> failed_{false};
    std::atomic<int64_t> lastMail_{INT64_MIN};
};

inline constexpr int kMailAnnouncementGapMs = 80000;

// One choreography's hold on the character. Opening loads and shows it
// (unless another stage shows it already); closing hides it when no other
// stage holds it.
class AgentStage {
public:
    AgentStage(AgentCharacter& character, ScriptEnv& env, AgentShared& shared);
    ~AgentStage();
    AgentStage(const AgentStage&) = delete;
    AgentStage& operator=(const AgentStage&) = delete;

    // False: nothing is shown (the character failed, or a full-screen
    // window is active); the script ends.
    bool Open();
    void Play(const std::string& animation);
    void Say(const std::string& text, SpeechMode mode);
    void MoveTo(int x, int y);
    bool Wait(int ms) { return env_.Wait(ms); }

private:
    AgentCharacter& character_;
    ScriptEnv& env_;
    AgentShared& shared_;
    bool open_ = false;
};

enum class AgentScript { Mail, Popup, Reminders, Tip, Test };
const char* AgentScriptName(AgentScript script);
bool AgentScriptFromName(const std::string& name, AgentScript& out);

// The five scripts; each runs to its end or until a wait is cut short.
void RunAgentScript(AgentScript script, AgentCharacter& character, ScriptEnv& env,
                    AgentShared& shared, SpeechMode mode);

} // namespace mornbell::notify
