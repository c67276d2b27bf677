/*
 * Turns reminder files into lists of due moments and plain events, and calls for attention through
 * the host. A refresh takes the listed records, runs the clock-sized leads and then the day leads
 * over them, and rebuilds items_ and g_dueList. Host timers then call back: FlashTick while
 * something is due, TodayTick when there are only events today, RecheckFired when a lead needs
 * another look. nextExtraNotify_ holds the time of the last notification, a date long past to let
 * one fire, or a date about 300 days ahead to keep quiet.
 */
#include "reminders/reminder_engine.h"

#include "common/language_table.h"
#include "common/settings_key.h"
#include "reminders/due_rules.h"
#include "reminders/recurrence.h"
#include "reminders/reminder_actions.h"
#include "reminders/reminder_settings.h"

#include <algorithm>

namespace mornbell::reminders {
namespace {

constexpr long kDay = 24L * 3600;
// 1 January 1990 01:01:01 local time: an extra notification may fire at once.
std::time_t LongAgo() {
    return LocalMidnight(1990, 1, 1) + 3661;
}

long LocalDayNumber(std::time_t t) {
    CivilDate d = LocalDateOf(t);
    return DayNumber(d.year, d.month, d.day);
}

long RootNumber(CSettingsKey& root, const char* name) {
    return root.IsOpen() ? root.Number(name) : 0;
}

} // namespace

ExtraNotifySettings ReadExtraNotifySettings() {
    CSettingsKey root;
    root.Open(Hive::CurrentUser, kSettingsRoot);
    ExtraNotifySettings s;
    s.sound = static_cast<int>(RootNumber(root, kReminderSoundValue));
    s.soundPath = root.IsOpen() ? root.Text(kReminderSoundPathValue) : "";
    s.repeat = RootNumber(root, kReminderSoundRepeatValue) != 0;
    s.intervalSeconds = RootNumber(root, kReminderSoundIntervalValue);
    // Anything below 10 seconds, including the 0 read from an unopened key, becomes 120: 9 gives
    // 120, 10 stays 10.
    if (s.intervalSeconds < 10) {
        s.intervalSeconds = 120;
    }
    s.popup = RootNumber(root, kReminderPopupValue) != 0;
    s.noBalloon = RootNumber(root, kReminderNoBalloonValue) != 0;
    return s;
}

TodayNotifySettings ReadTodayNotifySettings() {
    CSettingsKey root;
    root.Open(Hive::CurrentUser, kSettingsRoot);
    TodayNotifySettings s;
    s.flash = RootNumber(root, kTodayFlashValue) != 0;
    s.balloon = RootNumber(root, kTodayBalloonValue) != 0;
    s.doNotRepeat = RootNumber(root, kTodayDoNotRepeatValue) != 0;
    s.repeatSeconds = std::max(0L, RootNumber(root, kTodayRepeatTimeValue));
    return s;
}

ReminderEngine::ReminderEngine(ReminderEngineHost& host, ReminderFolders folders, Clock clock)
    : host_(host), folders_(std::move(folders)), clock_(std::move(clock)) {
    // Reads the member clock_, as the parameter has been moved from. The far-off date means that
    // no notification is pending until a refresh finds something due.
    nextExtraNotify_ = clock_() + 300 * kDay + 3661;
    sweepState_.reads = &reads_;
}

SweepHooks ReminderEngine::Hooks() {
    SweepHooks hooks;
    hooks.clock = clock_;
    hooks.showProblem = [this](const std::string& text) { host_.ShowProblem(text); };
    hooks.report = [this](const SweepEvent& e) {
        if (e.kind == SweepEvent::Kind::Damaged) {
            newlyDamaged_.push_back(e.from);
        }
    };
    return hooks;
}

// The sweep comes last so that it also sees events just restored from the archive. A listing it
// leaves stays in sweepState_ for RefreshAfterStartUp, whereas SweepOnce drops it.
void ReminderEngine::StartUp() {
    LocalTimeMemo memo;
    SweepHooks hooks = Hooks();
    RemoveLeftoverTemporaryFiles(folders_);
    RestoreFromArchive(folders_, hooks);
    SweepUntilStable(folders_, sweepState_, hooks);
}

void ReminderEngine::SweepOnce() {
    SweepReminders(folders_, sweepState_, Hooks());
    sweepState_.listing.reset();
}

std::vector<std::string> ReminderEngine::TakeDamagedFiles() {
    std::vector<std::string> files;
    files.swap(newlyDamaged_);
    return files;
}

void ReminderEngine::Refresh() {
    sweepState_.listing.reset();
    RefreshFrom(reads_.List(folders_.reminders, clock_));
}

void ReminderEngine::RefreshAfterStartUp() {
    if (!sweepState_.listing) {
        Refresh();
        return;
    }
    std::vector<ListedReminder> files = std::move(*sweepState_.listing);
    sweepState_.listing.reset();
    RefreshFrom(std::move(files));
}

// Due rows enter items_ first, through the two checks, and each file's plain row follows, so an
// event with one due lead has two rows.
void ReminderEngine::RefreshFrom(std::vector<ListedReminder> files) {
    LocalTimeMemo memo;
    std::time_t now = clock_();
    lastRefreshDay_ = LocalDayNumber(now);
    bool wasDue = dueFound_;
    items_.clear();
    dueFound_ = false;
    flashNow_ = false;
    CheckClockLeads(files, now);
    CheckDayLeads(files, now);
    for (const ListedReminder& f : files) {
        items_.push_back(MakeReminderItem(f.path, f.record));
        items_.back().damaged = f.damaged;
    }
    g_dueList.clear();
    for (const ReminderItem& item : items_) {
        if (item.due) {
            g_dueList.push_back(item);
        }
    }
    // The first flash tick comes after the due list is complete, so that
    // what it announces is this refresh's reminders.
    if (flashNow_) {
        FlashTick();
    }
    if (wasDue && !dueFound_) {
        host_.WithdrawDueBalloon();
    }
}

void ReminderEngine::AddDue(const ListedReminder& file, int kind, bool late) {
    // One moment is one row: a moment both checks find due is listed (and
    // announced and forwarded) once.
    for (const ReminderItem& item : items_) {
        if (item.due && item.kind == kind && item.path == file.path) {
            return;
        }
    }
    ReminderItem row = MakeReminderItem(file.path, file.record);
    row.damaged = file.damaged;
    row.due = true;
    row.late = late;
    row.kind = kind;
    items_.push_back(row);
    dueFound_ = true;
    host_.ForwardDueReminder(file.path, kind);
}

void ReminderEngine::CheckClockLeads(const std::vector<ListedReminder>& files, std::time_t now) {
    for (int i = 0; i < kRecheckSlots; ++i) {
        if (slots_[i]) {
            host_.KillRecheck(i);
            slots_[i] = false;
        }
    }
    today_ = false;
    CivilDate todayDate = LocalDateOf(now);
    long todayNumber = DayNumber(todayDate.year, todayDate.month, todayDate.day);
    for (const ListedReminder& f : files) {
        int y, m, d;
        if (!FileNameDate(f.path, y, m, d)) {
            continue;
        }
        long named = DayNumber(y, m, d);
        // Tomorrow counts too, since a lead can reach back over midnight: one hour before 00:30 is
        // 23:30 today.
        if (named != todayNumber && named != todayNumber + 1) {
            continue;
        }
        const CReminder& r = f.record;
        if (r.m_bRemind != 0) {
            // A lead already done gets kind 0, which the loop skips; the others carry the number
            // that a dismissal later passes on.
            const std::pair<int, const std::string*> leads[] = {
                {r.m_bLead1Done == 0 ? 1 : 0, &r.m_strLead1},
                {r.m_bLead2Done == 0 ? 2 : 0, &r.m_strLead2}};
            for (const auto& [kind, lead] : leads) {
                if (kind == 0 || !IsClockSizedLead(*lead)) {
                    continue;
                }
                DueCheck check = ClockLeadDue(r, *lead, now);
                if (check.due) {
                    AddDue(f, kind, check.late);
                }
                if (check.recheckSeconds) {
                    // The slot index is the host's timer number, and RecheckFired frees it. With
                    // all 200 taken no timer starts, and the lead is looked at again at the next
                    // refresh.
                    auto free = std::find(slots_.begin(), slots_.end(), false);
                    if (free != slots_.end()) {
                        *free = true;
                        host_.StartRecheck(static_cast<int>(free - slots_.begin()),
                                           *check.recheckSeconds * 1000);
                    }
                }
            }
        }
        if (named == todayNumber) {
            today_ = true;
        }
    }
    if (dueFound_) {
        host_.StartFlashTimer();
        flashNow_ = true;
        nextExtraNotify_ = LongAgo();
    } else {
        host_.StopFlashTimer();
        host_.RestoreTrayIcon();
        nextExtraNotify_ = now + 300 * kDay + 3661;
        // A day lead may still turn out due after this; TodayTick then ends the today cycle on its
        // first tick.
        if (today_) {
            host_.StartTodayTimer();
            todayTimerOn_ = true;
        }
    }
}

// Must run after CheckClockLeads: dueFound_ carries over, so the closing branch settles the flash
// timer, icon and notification time for both checks. File names play no part here, so files
// without a readable date are checked as well.
void ReminderEngine::CheckDayLeads(const std::vector<ListedReminder>& files, std::time_t now) {
    for (const ListedReminder& f : files) {
        const CReminder& r = f.record;
        if (r.m_bRemind == 0) {
            continue;
        }
        if (r.m_bLead1Done == 0) {
            DueCheck c = DayLeadDue(r, r.m_strLead1, now);
            if (c.due) {
                AddDue(f, 1, c.late);
            }
        }
        // Two leads with the same text fall on the same moment and give one row.
        if (r.m_bLead2Done == 0 && r.m_strLead2 != r.m_strLead1) {
            DueCheck c = DayLeadDue(r, r.m_strLead2, now);
            if (c.due) {
                AddDue(f, 2, c.late);
            }
        }
    }
    if (dueFound_) {
        host_.StartFlashTimer();
        flashNow_ = true;
        nextExtraNotify_ = LongAgo();
    } else {
        host_.StopFlashTimer();
        host_.RestoreTrayIcon();
        nextExtraNotify_ = now + 300 * kDay + 3661;
    }
}

void ReminderEngine::FlashTick() {
    ExtraNotify();
    flashPhase_ = !flashPhase_;
    host_.SetTrayPicture(flashPhase_ ? TrayPicture::Exclamation : TrayPicture::Reminder, Lang(82));
}

void ReminderEngine::ExtraNotify() {
    // The counter starts at 7, so the eighth call is the first to go on; after that it is each
    // fifteenth, 9 seconds apart at 600 ms a tick.
    if (++extraCounter_ % 15 != 0) {
        return;
    }
    extraCounter_ = 0;
    ExtraNotifySettings s = host_.ReadExtraSettings();
    std::time_t now = clock_();
    // More than 200 days ahead means parked. If repeating is on by now, counting restarts here and
    // the next notification comes one interval later.
    if (s.repeat && nextExtraNotify_ > now + 200 * kDay + 5 * 3600 + 5 * 60 + 5) {
        nextExtraNotify_ = now;
    }
    // Returning here leaves nextExtraNotify_ as it is, so a notification held back by the popup or
    // the visible page stays pending. With an interval of 120, a difference of 120 still waits and
    // 121 passes.
    if (popupOpen_ || host_.PageVisible() || now - nextExtraNotify_ <= s.intervalSeconds) {
        return;
    }
    nextExtraNotify_ = s.repeat ? now : now + 300 * kDay + 5 * 3600 + 5 * 60 + 5;
    if (s.sound == 1) {
        host_.PlayWaveFile(s.soundPath);
    } else if (s.sound == 2) {
        host_.Tone(700, 90);
    }
    if (!s.noBalloon) {
        std::string text = Lang(82) + "\n";
        for (const ReminderItem& row : g_dueList) {
            if (text.find(row.title) == std::string::npos) {
                text += "\n" + row.title;
            }
        }
        text += "\n\n" + Lang(15);
        host_.ShowBalloon(Lang(24), text, true, 15000);
    }
    if (s.popup) {
        // Set first, so that further ticks stay quiet until PopupFinished clears it.
        popupOpen_ = true;
        host_.RunPopup();
    } else {
        host_.AnnounceReminders();
    }
}

void ReminderEngine::TodayTick() {
    if (dueFound_) {
        host_.StopTodayTimer();
        todayTimerOn_ = false;
        return;
    }
    if (host_.PageVisible()) {
        host_.RestoreTrayIcon();
        host_.StopTodayTimer();
        todayTimerOn_ = false;
        return;
    }
    if (todayCounter_ == 0) {
        todaySettings_ = host_.ReadTodaySettings();
        if (todaySettings_.balloon) {
            host_.ShowBalloon(Lang(24), Lang(83) + "\n" + Lang(1396), false, 15000);
        }
    }
    // Thirty ticks of 500 ms flash for 15 seconds. The number is even, so a cycle begun with
    // todayPhase_ false ends on the normal picture.
    if (todayCounter_ < 30 && todaySettings_.flash) {
        todayPhase_ = !todayPhase_;
        host_.SetTrayPicture(todayPhase_ ? TrayPicture::Reminder : TrayPicture::Normal, Lang(83));
    }
    ++todayCounter_;
    // Two ticks make a second: with repeatSeconds 60 the limit is 150, so the count wraps on tick
    // 151.
    if (todayCounter_ > 30 + 2 * todaySettings_.repeatSeconds) {
        todayCounter_ = 0;
        if (todaySettings_.doNotRepeat) {
            host_.StopTodayTimer();
            todayTimerOn_ = false;
        }
    }
}

void ReminderEngine::PopupFinished() {
    popupOpen_ = false;
}

bool ReminderEngine::StopTodayCycle() {
    if (todayTimerOn_) {
        host_.StopTodayTimer();
        todayTimerOn_ = false;
        host_.RestoreTrayIcon();
    }
    return dueFound_;
}

void ReminderEngine::RecheckFired(int slot) {
    if (slot >= 0 && slot < kRecheckSlots) {
        host_.KillRecheck(slot);
        slots_[slot] = false;
    }
    Refresh();
}

void ReminderEngine::MidnightTick() {
    // The first tick on a new day refreshes; ticks later in the same day do
    // not, so the day's reminders are not announced once per tick.
    if (LocalDayNumber(clock_()) != lastRefreshDay_) {
        Refresh();
    }
}

// Sweeps and refreshes even after a failed write. The row may live in items_ or g_dueList, which
// Refresh rebuilds, so it must not be used after that.
bool ReminderEngine::Dismiss(const ReminderItem& row, std::string* error) {
    bool ok = DismissReminder(row.path, row.kind, error);
    SweepOnce();
    Refresh();
    return ok;
}

bool ReminderEngine::DismissAll(std::string* error) {
    bool ok = true;
    std::vector<ReminderItem> rows = g_dueList;
    for (const ReminderItem& row : rows) {
        // The call stands left of && so that one failure does not keep the remaining rows from
        // being dismissed.
        ok = DismissReminder(row.path, row.kind, error) && ok;
    }
    SweepOnce();
    Refresh();
    return ok;
}

} // namespace mornbell::reminders
