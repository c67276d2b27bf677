#pragma once

#include "common/ui_bridge.h"
#include "platform/foreign_windows.h"
#include "platform/sound.h"
#include "popupkiller/killer_rules.h"
#include "popupkiller/step_waiter.h"

#include <atomic>
#include <ctime>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace mornbell::popupkiller {

enum class KillAllMode : int { Off = 0, Requested = 1, Active = 2 };

// A window the engine closed, for the tab's list.
struct ClosedWindow {
    std::time_t when = 0;
    std::string title;
    std::string entry; // stored form; empty in kill-all mode
};
inline constexpr size_t kRecentClosed = 20;

// The window killer's thread. The UI thread writes the enabled flag, the
// interval, the reload flags and the kill-all mode; the engine thread reads
// them and owns the class list, its copy of the kill list and the window
// lists. The recent list has its own lock.
class KillerEngine {
public:
    struct Parts {
        platform::ForeignWindows& windows;
        StepWaiter& waiter;
        UiBridge& ui;
        platform::Sound& sound;
        // Told on the engine thread after each counted close.
        std::function<void()> closed;
        std::function<std::time_t()> now = [] { return std::time(nullptr); };
    };
    explicit KillerEngine(Parts parts);

    // UI thread: the start values; both reload flags are set.
    void Start(long howOften, bool enabled);
    void SetEnabled(bool on) { enabled_ = on ? 1 : 0; }
    bool Enabled() const { return enabled_ != 0; }
    void SetInterval(long howOften) { intervalMs_ = IntervalMs(howOften); }
    void ReloadClasses() { reloadClasses_ = 1; }
    void ReloadList() { reloadList_ = 1; }
    KillAllMode Mode() const { return static_cast<KillAllMode>(mode_.load()); }
    // On: requested (the snapshot is taken at the next pass); off: off.
    void SetKillAll(bool on);

    // Engine thread: passes until shutdown, a lost display or a settings
    // key that cannot be created.
    void Run();
    // One round of the loop; false when the thread is to end.
    bool Pass();

    std::vector<ClosedWindow> RecentClosed() const;

private:
    bool Wait(int64_t ms);
    bool KillAllQuestion();
    void CheckWindow(const platform::ForeignWindow& w);
    // The disable key: true when the window is spared now.
    bool HeldKeySpares(const platform::ForeignWindow& w);
    void Kill(const platform::ForeignWindow& w, const std::string& title, const std::string& entry);

    Parts parts_;
    std::atomic<int> enabled_{0};
    std::atomic<int64_t> intervalMs_{4000};
    std::atomic<int> reloadClasses_{1};
    std::atomic<int> reloadList_{1};
    std::atomic<int> mode_{0};

    std::vector<std::string> classes_;
    KillerRules rules_;
    // Closed and counted, while they exist. The X server hands a gone
    // program's ids to the next program, so the id alone is not the window.
    struct Counted {
        uint32_t id;
        uint32_t pid;
        std::string instance;
        std::string windowClass;
        auto operator<=>(const Counted&) const = default;
    };
    static Counted CountedKey(const platform::ForeignWindow& w);
    std::set<Counted> counted_;
    // Saved by the held key, and (in kill-all mode) open when the mode
    // began; each while it exists.
    std::set<Counted> spared_;
    std::set<Counted> snapshot_;
    bool noBrowserShown_ = false;
    int heldThisPass_ = -1; // -1: not asked yet

    mutable std::mutex recentMutex_; // guards recent_
    std::deque<ClosedWindow> recent_;
};

// The box of the key failure, shown before the engine ends or instead of
// its start.
UiPrompt KeyFailurePrompt();

} // namespace mornbell::popupkiller
