#pragma once

#include "notify/agent_scripts.h"

#include <string>
#include <vector>

namespace mornbell::notify {

// One request or pause of a script, at its time from the script's start.
struct PlanStep {
    int64_t atMs = 0;
    std::string kind; // "load", "show", "hide", "play", "move", "say", "think", "wait"
    std::string name; // animation; for say: "speak" or "whisper"
    int x = 0;
    int y = 0;
    std::string text;
    int ms = 0; // the length of a wait
};

// The world a script is planned in, on a fake clock that the waits move on.
// Times are milliseconds from the script's start; -1 means never.
struct PlanWorld {
    DayTime start{12, 0, 0};
    ScreenArea screen{0, 0, 1920, 1080};
    std::optional<WindowRect> window; // the popup or the tip window
    int64_t windowAppearsMs = 0;
    int64_t windowGoneMs = -1;
    int64_t tipClosedMs = -1;
    int64_t dueClearedMs = -1;
    int64_t mailPageVisibleMs = -1;
    int64_t stopMs = -1; // the program stops or the stage is clicked away
    bool fullScreen = false;
    bool loadFails = false;
    // Monotonic time at the script's start (for the 80-second rule).
    int64_t monotonicStartMs = 1000000;
    // Texts by line; empty: AgentText.
    std::function<std::string(int)> text;
};

// A character and an environment that only record: what `assistant plan`
// prints and what the tests compare.
class PlanRecorder final : public AgentCharacter, public ScriptEnv {
public:
    explicit PlanRecorder(PlanWorld world) : world_(std::move(world)) {}

    std::vector<PlanStep> steps;
    int64_t elapsedMs = 0;

    bool Load(std::string& error) override;
    void Show() override { Add("show"); }
    void Hide() override { Add("hide"); }
    void Play(const std::string& animation) override;
    void Speak(const std::string& text, bool whisper) override;
    void Think(const std::string& text) override;
    void MoveTo(int x, int y, int durationMs) override;

    DayTime Now() override;
    int64_t MonotonicMs() override { return world_.monotonicStartMs + elapsedMs; }
    bool Wait(int ms) override;
    ScreenArea Screen() override { return world_.screen; }
    bool MailPageVisible() override { return Reached(world_.mailPageVisibleMs); }
    std::optional<WindowRect> ReminderWindow() override { return Window(); }
    std::optional<WindowRect> TipWindow() override { return Window(); }
    bool TipClosed() override { return Reached(world_.tipClosedMs); }
    bool StillDue() override { return !Reached(world_.dueClearedMs); }
    bool FullScreenActive() override { return world_.fullScreen; }
    std::string Text(int line) override;

    // The steps without the waits, as "kind name" words (for tests).
    std::vector<std::string> Requests() const;
    // The time from the start to the end of the last wait.
    int64_t LengthMs() const { return elapsedMs; }

private:
    bool Reached(int64_t at) const { return at >= 0 && elapsedMs >= at; }
    std::optional<WindowRect> Window() const;
    PlanStep& Add(const std::string& kind);

    PlanWorld world_;
};

// The plan of a script as JSON: {script, speechMode, steps: [...]}, with
// consecutive waits joined.
std::string PlanJson(AgentScript script, SpeechMode mode, const std::vector<PlanStep>& steps);

} // namespace mornbell::notify
