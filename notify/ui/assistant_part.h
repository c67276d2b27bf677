#pragma once

#include "common/bounded_thread.h"
#include "common/ui_bridge.h"
#include "core/shell_ports.h"
#include "notify/agent_scripts.h"
#include "notify/ui/character_window.h"

#include <QPointer>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

class QWidget;

namespace mornbell::notify {

// The assistant characters of the running program: starts the occasions'
// scripts on worker threads, each against a character that performs its
// requests on the UI thread (one window per character), and ends them all
// at shutdown within a bounded wait.
class AssistantPart final : public AssistantCompanion {
public:
    struct Options {
        std::string programFolder; // Characters/ lives below it
        // Asked on the UI thread.
        std::function<bool()> mailPageVisible;
        std::function<bool()> remindersPending;
        // The character the scripts talk to; unset: the window of the
        // default character (which needs an X11 display).
        std::shared_ptr<AgentCharacter> character;
        SpeakFunction speak;
        std::function<DayTime()> now;
        std::function<bool()> fullScreenActive; // unset: asks the X server
        // The offer's Yes: asks the lock and opens page 5; false when refused.
        std::function<bool()> offerYes;
    };
    AssistantPart(Options options, UiBridge& bridge);
    ~AssistantPart() override;

    // AssistantCompanion
    void Offer() override;
    void AccompanyTip(bool closed) override;
    // The reminder engine's occasions.
    void AnnounceReminderWindow(QWidget* popup);
    void AnnounceReminders();
    // The mail check's occasion (any thread).
    void AnnounceNewMail();
    // The Test button and `assistant run`: always runs.
    void RunTest();
    void Run(AgentScript script, SpeechMode mode);

    // Ends every stage and waits (bounded) for the scripts; afterwards
    // nothing starts.
    void Shutdown();
    // Scripts running now.
    int Running();
    // The windows, by character folder (UI thread).
    CCharacterWindow* Window(const std::string& folder) const;
    AgentShared& Shared() { return shared_; }
    // Why characters cannot be shown here; empty when they can.
    static std::string Unavailable();

private:
    class WindowCharacter;
    class Env;
    friend class WindowCharacter;
    friend class Env;

    // Ends the running stages (a click on a character).
    void EndStages();
    CCharacterWindow* WindowFor(const std::string& folder, std::string& error);

    Options options_;
    UiBridge& bridge_;
    AgentShared shared_;
    std::shared_ptr<AgentCharacter> character_;
    std::atomic<bool> tipClosed_{true};
    std::atomic<bool> stopped_{false};
    QPointer<QWidget> popup_;
    std::map<std::string, std::unique_ptr<CCharacterWindow>> windows_;

    std::mutex mutex_; // guards scripts_ and stops_
    std::vector<std::unique_ptr<BoundedThread>> scripts_;
    std::vector<std::shared_ptr<std::atomic<bool>>> stops_;
};

} // namespace mornbell::notify
