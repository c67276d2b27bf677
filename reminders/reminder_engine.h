#pragma once

#include "reminders/clock.h"
#include "reminders/reminder_item.h"
#include "reminders/reminder_read_cache.h"
#include "reminders/sweep.h"

#include <array>
#include <ctime>
#include <string>
#include <vector>

namespace mornbell::reminders {

// The extra-notification settings, read on every notification test.
struct ExtraNotifySettings {
    int sound = 0; // 1 = wave file, 2 = beep, other = none
    std::string soundPath;
    bool repeat = false;
    long intervalSeconds = 120;
    bool popup = false;
    bool noBalloon = false;
};

// The "events today" settings, read when a today cycle starts.
struct TodayNotifySettings {
    bool flash = false;
    bool balloon = false;
    bool doNotRepeat = false;
    long repeatSeconds = 0;
};

ExtraNotifySettings ReadExtraNotifySettings();
TodayNotifySettings ReadTodayNotifySettings();

enum class TrayPicture { Exclamation, Reminder, Normal };

// What the engine needs from the page that hosts it: its timers, the tray
// icon, the sounds, the balloon and the windows.
class ReminderEngineHost {
public:
    virtual ~ReminderEngineHost() = default;
    virtual void StartFlashTimer() = 0; // timer 1, 600 ms
    virtual void StopFlashTimer() = 0;
    virtual void StartTodayTimer() = 0; // timer 2, 500 ms
    virtual void StopTodayTimer() = 0;
    virtual void StartRecheck(int slot, long milliseconds) = 0; // one-shot
    virtual void KillRecheck(int slot) = 0;
    virtual void SetTrayPicture(TrayPicture picture, const std::string& tip) = 0;
    // The principal icon's own picture and tooltip.
    virtual void RestoreTrayIcon() = 0;
    virtual void PlayWaveFile(const std::string& path) = 0;
    virtual void Tone(int hertz, int milliseconds) = 0;
    virtual void ShowBalloon(const std::string& title, const std::string& text, bool warning,
                             int durationMs) = 0;
    virtual bool PageVisible() = 0;
    // Opens the popup (and does what its OK asks) outside the current
    // tick; calls ReminderEngine::PopupFinished when it is closed.
    virtual void RunPopup() = 0;
    // The assistant character's announcement when there is no popup.
    virtual void AnnounceReminders() = 0;
    virtual void ForwardDueReminder(const std::string& path, int kind) = 0;
    // Nothing is due any more: the due-reminder balloon, shown or waiting,
    // no longer holds.
    virtual void WithdrawDueBalloon() = 0;
    // A box with a problem the user must hear of (a rolled file that could
    // not be removed, a damaged record); it must not wait for an answer.
    virtual void ShowProblem(const std::string& text) = 0;
    virtual ExtraNotifySettings ReadExtraSettings() { return ReadExtraNotifySettings(); }
    virtual TodayNotifySettings ReadTodaySettings() { return ReadTodayNotifySettings(); }
};

inline constexpr int kRecheckSlots = 200;
inline constexpr int kFlashTickMs = 600;
inline constexpr int kTodayTickMs = 500;

// Decides which reminder moments are due and draws the user's attention to
// them until they are dismissed. Runs on the UI thread.
class ReminderEngine {
public:
    ReminderEngine(ReminderEngineHost& host, ReminderFolders folders, Clock clock = SystemClock());
    // The sweep state points into the engine.
    ReminderEngine(const ReminderEngine&) = delete;
    ReminderEngine& operator=(const ReminderEngine&) = delete;

    // Rebuilds the item list and the due list and starts what announces
    // them.
    void Refresh();
    // Lets refreshes skip the files that the journal says are unchanged.
    void UseFolderJournal(FolderJournal* journal) {
        reads_.UseJournal(folders_.reminders, journal);
    }
    // The same right after StartUp, from what its last sweep read when that
    // sweep moved nothing, so that the start reads the folder once.
    void RefreshAfterStartUp();
    // Timer 1 and timer 2.
    void FlashTick();
    void TodayTick();
    // A one-shot re-check timer fired.
    void RecheckFired(int slot);
    // Timer 4, every half hour: the first tick of a new day refreshes.
    void MidnightTick();
    void ExtraNotify();
    void PopupFinished();

    // Dismissing one due row or all of them (sweep, refresh); false when the
    // record could not be written.
    bool Dismiss(const ReminderItem& row, std::string* error = nullptr);
    bool DismissAll(std::string* error = nullptr);
    // Removes leftovers of killed writers, restores archived future events
    // and sweeps until stable (page start).
    void StartUp();
    // The damaged files that sweeps found since the last call, each once a
    // run, for telling the user (DamagedReminderText).
    std::vector<std::string> TakeDamagedFiles();
    // A click on the tray icon stops the today cycle; true when the icon
    // was flashing for due reminders.
    bool StopTodayCycle();

    const std::vector<ReminderItem>& Items() const { return items_; }
    // For the page's sorting of the rows.
    std::vector<ReminderItem>& MutableItems() { return items_; }
    bool DueFound() const { return dueFound_; }
    bool TodayFlag() const { return today_; }
    bool SlotTaken(int slot) const { return slots_[slot]; }
    std::time_t NextExtraNotify() const { return nextExtraNotify_; }
    bool PopupOpen() const { return popupOpen_; }
    const ReminderFolders& Folders() const { return folders_; }
    SweepState& Sweep() { return sweepState_; }
    std::time_t Now() const { return clock_(); }

private:
    void RefreshFrom(std::vector<ListedReminder> files);
    void CheckClockLeads(const std::vector<ListedReminder>& files, std::time_t now);
    void CheckDayLeads(const std::vector<ListedReminder>& files, std::time_t now);
    void AddDue(const ListedReminder& file, int kind, bool late);
    void SweepOnce();
    SweepHooks Hooks();

    ReminderEngineHost& host_;
    ReminderFolders folders_;
    Clock clock_;
    ReminderReadCache reads_;
    SweepState sweepState_;
    std::vector<ReminderItem> items_;
    std::array<bool, kRecheckSlots> slots_{};
    bool dueFound_ = false;
    bool today_ = false;
    bool flashPhase_ = false;
    bool todayPhase_ = false;
    int todayCounter_ = 0;
    int extraCounter_ = 7;
    bool popupOpen_ = false;
    bool todayTimerOn_ = false;
    bool flashNow_ = false;
    std::time_t nextExtraNotify_ = 0;
    TodayNotifySettings todaySettings_;
    int lastRefreshDay_ = -1; // day number of the last refresh
    std::vector<std::string> newlyDamaged_;
};

} // namespace mornbell::reminders
