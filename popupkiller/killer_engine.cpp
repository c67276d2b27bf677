/*
 * Lists the open windows at each pass and asks the browser ones to close when their trimmed title
 * matches the kill list or, in kill-all mode, when they were not there as the mode began. Run
 * repeats Pass until it returns false; a pass refreshes the classes, forgets vanished windows,
 * serves the kill-all mode, rereads the rules if asked, checks the titles and then waits. The UI
 * thread only sets atomics, which take effect when a pass reaches them. The sets of windows belong
 * to the engine thread and need no lock; the list of recent closes has one.
 */
#include "popupkiller/killer_engine.h"

#include "common/app_state.h"
#include "common/language_table.h"
#include "common/own_lines.h"
#include "popupkiller/browser_classes.h"
#include "popupkiller/title_trim.h"

#include <algorithm>

namespace mornbell::popupkiller {
namespace {

constexpr int64_t kIdleMs = 10000;
constexpr int64_t kListenMs = 30000;
constexpr int kToneHz = 700;
constexpr int kToneMs = 90;

UiPrompt NoBrowserPrompt() {
    UiPrompt p;
    ConfirmSetup c;
    c.valueName = "DONT_SHOW_killer_all_window_mode_nobrowsers_warrning";
    c.message = Lang(590);
    c.title = Lang(403);
    c.iconKind = kIconQuestion;
    c.buttonSet = kButtonsYesNo;
    c.checkText = Lang(429);
    c.countdownSeconds = 60;
    c.enlargeSteps = 9;
    p.confirm = c;
    // At shutdown the open question keeps the mode, as Yes would.
    p.cancelAnswer = 1;
    return p;
}

} // namespace

UiPrompt KeyFailurePrompt() {
    UiPrompt p;
    p.caption = OwnText(kLineCaptionError);
    p.text = OwnText(kLineKillerKeyFailure);
    p.iconKind = kIconError;
    p.cancelAnswer = 1;
    return p;
}

KillerEngine::KillerEngine(Parts parts) : parts_(std::move(parts)) {}

void KillerEngine::Start(long howOften, bool enabled) {
    SetInterval(howOften);
    SetEnabled(enabled);
    reloadClasses_ = 1;
    reloadList_ = 1;
    mode_ = static_cast<int>(KillAllMode::Off);
}

// Turning the mode on while it is already active goes back to Requested, so the next pass takes a
// new snapshot.
void KillerEngine::SetKillAll(bool on) {
    mode_ = static_cast<int>(on ? KillAllMode::Requested : KillAllMode::Off);
}

void KillerEngine::Run() {
    while (g_stopThreads == 0 && Pass()) {
    }
}

bool KillerEngine::Wait(int64_t ms) {
    // Only whole steps count: 4000 ms gives 5 steps, 10000 ms gives 12, which is 9.6 s. A changed
    // setting does not cut the wait short.
    for (int64_t i = ms / kStepMs; i > 0; --i) {
        if (!parts_.waiter.Step()) {
            return false;
        }
    }
    return g_stopThreads == 0;
}

bool KillerEngine::Pass() {
    // The reload flags and a kill-all request are not consumed here, so they are still pending
    // when the killer is enabled again.
    if (g_pauseBackground != 0 || enabled_ == 0) {
        parts_.windows.Rest();
        return Wait(kIdleMs);
    }
    if (!parts_.windows.Connected()) {
        return false;
    }
    // The flag is cleared before the read, so a request that arrives during it causes another read
    // at the next pass.
    if (reloadClasses_.exchange(0) != 0) {
        classes_ = ReadClassList();
    }
    if (classes_.empty()) {
        parts_.windows.Rest();
        return Wait(kIdleMs);
    }

    std::vector<platform::ForeignWindow> all = parts_.windows.List();
    // A list from a connection lost meanwhile must not be used: the cleanup below would take each
    // window missing from it for closed.
    if (!parts_.windows.Connected()) {
        return false;
    }
    std::vector<platform::ForeignWindow> browsers;
    std::set<Counted> present;
    for (platform::ForeignWindow& w : all) {
        // The key is taken before the move below, which may empty the strings of w.
        present.insert(CountedKey(w));
        if (IsBrowserWindow(w, classes_)) {
            browsers.push_back(std::move(w));
        }
    }
    for (std::set<Counted>* kept : {&counted_, &spared_, &snapshot_}) {
        std::erase_if(*kept, [&](const Counted& c) { return !present.contains(c); });
    }
    heldThisPass_ = -1;

    // This branch runs before the switch to Active below, so the pass that takes the snapshot
    // closes nothing in this mode. The rules it uses have been read by then, since the mode cannot
    // become active before the first pass gets that far.
    if (Mode() == KillAllMode::Active) {
        if (browsers.empty() && !noBrowserShown_) {
            noBrowserShown_ = true;
            if (!KillAllQuestion()) {
                // When the answer ended the mode, the wait is skipped and the next pass checks the
                // titles at once.
                return g_stopThreads == 0;
            }
        }
        for (const platform::ForeignWindow& w : browsers) {
            noBrowserShown_ = false;
            if (!snapshot_.contains(CountedKey(w)) && !HeldKeySpares(w)) {
                Kill(w, TrimTitle(w.title), "");
            }
        }
    }
    int requested = static_cast<int>(KillAllMode::Requested);
    // The exchange succeeds only from Requested, so a mode switched off in the meantime stays off.
    if (mode_.compare_exchange_strong(requested, static_cast<int>(KillAllMode::Active))) {
        snapshot_ = spared_;
        for (const platform::ForeignWindow& w : browsers) {
            snapshot_.insert(CountedKey(w));
        }
        noBrowserShown_ = false;
    }
    if (reloadList_.exchange(0) != 0 && !ReadKillerRules(rules_)) {
        parts_.ui.ask(KeyFailurePrompt());
        return false;
    }
    if (Mode() == KillAllMode::Off) {
        for (const platform::ForeignWindow& w : browsers) {
            CheckWindow(w);
        }
    }
    // Over a long wait the news of changed windows would only pile up.
    if (intervalMs_ > kListenMs) {
        parts_.windows.Rest();
    }
    return Wait(intervalMs_);
}

// False when the answer ended the mode (or the program is ending).
bool KillerEngine::KillAllQuestion() {
    // Answer 2 ends the mode, but only from Active: a request made while the question was open
    // stands.
    int answer = parts_.ui.ask(NoBrowserPrompt());
    if (g_stopThreads != 0) {
        return false;
    }
    if (answer == 2) {
        int active = static_cast<int>(KillAllMode::Active);
        mode_.compare_exchange_strong(active, static_cast<int>(KillAllMode::Off));
        return false;
    }
    return true;
}

void KillerEngine::CheckWindow(const platform::ForeignWindow& w) {
    std::string title = TrimTitle(w.title);
    if (title.empty()) {
        return;
    }
    const KillEntry* e = FirstMatch(rules_, title);
    // The order matters because HeldKeySpares records the window: it is asked only for a window
    // that matches and is not yet spared. It comes before the size rule, so a big window saved by
    // the key stays spared even if it shrinks later.
    if (!e || spared_.contains(CountedKey(w)) || HeldKeySpares(w) || BigWindowSpared(rules_, w)) {
        return;
    }
    Kill(w, title, StoredForm(e->text, e->exact));
}

bool KillerEngine::HeldKeySpares(const platform::ForeignWindow& w) {
    if (!rules_.keyEnabled) {
        return false;
    }
    // The key is read at most once a pass, at the first window that needs it, so all windows of
    // the pass get the same answer and one tone sounds.
    if (heldThisPass_ < 0) {
        heldThisPass_ = parts_.windows.KeyHeld(rules_.key) ? 1 : 0;
        if (heldThisPass_ == 1) {
            parts_.sound.Tone(kToneHz, kToneMs);
        }
    }
    if (heldThisPass_ == 0) {
        return false;
    }
    // Recorded for both modes, so the window stays spared after the key is released and when the
    // mode changes.
    spared_.insert(CountedKey(w));
    snapshot_.insert(CountedKey(w));
    return true;
}

void KillerEngine::Kill(const platform::ForeignWindow& w, const std::string& title,
                        const std::string& entry) {
    // Closing a client would end every window of its browser process; a
    // window that takes no close request is left alone.
    if (!w.deleteProtocol || !parts_.windows.Close(w.id)) {
        return;
    }
    // A window that asks first (about its tabs) may be asked again at a
    // later pass, but it is one window closed.
    if (!counted_.insert(CountedKey(w)).second) {
        return;
    }
    AddToKilledCount();
    {
        std::lock_guard lock(recentMutex_);
        recent_.push_front({parts_.now(), title, entry});
        if (recent_.size() > kRecentClosed) {
            recent_.pop_back();
        }
    }
    // Called after the lock is released, so the callback may itself call RecentClosed.
    if (parts_.closed) {
        parts_.closed();
    }
}

KillerEngine::Counted KillerEngine::CountedKey(const platform::ForeignWindow& w) {
    return {w.id, w.pid, w.instance, w.windowClass};
}

std::vector<ClosedWindow> KillerEngine::RecentClosed() const {
    std::lock_guard lock(recentMutex_);
    return {recent_.begin(), recent_.end()};
}

} // namespace mornbell::popupkiller
