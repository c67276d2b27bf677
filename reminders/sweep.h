#pragma once

#include "reminders/clock.h"
#include "reminders/reminder_files.h"

#include <functional>
#include <set>
#include <string>

namespace mornbell {

// What a sweep or a restore did to one file.
struct SweepEvent {
    enum class Kind {
        Archived,     // a finished event moved into the archive
        Rolled,       // a repeating event written under its next date (`to`)
        DeleteFailed, // ... but its old file could not be removed
        CopyFailed,   // the archive copy failed; the file is untouched
        WriteFailed,  // the next date could not be written; the file is untouched
        NoFreeName,   // all names of the next date are taken; the file is untouched
        Restored,     // an archived future event moved back (`to`)
    };
    Kind kind;
    std::string from;
    std::string to;
};

struct SweepHooks {
    Clock clock = SystemClock();
    ReminderFileOps ops = ReminderFileOps::Real();
    // Shows a fixed text in a message box (the failed delete of a rolled file).
    std::function<void(const std::string& text)> showProblem;
    std::function<void(const SweepEvent& event)> report;
};

// Kept for one run of the program.
struct SweepState {
    // Files whose removal failed after they were rolled: rolling them again
    // would write the same event once more on every sweep.
    std::set<std::string> notAgain;
};

inline constexpr const char* kDeleteProblemText = "PROBLEM z usunieciem pliku";

// Archives finished events and rolls each finished repeating event one step
// forward. The new record is written before the old file goes, so a failed
// write loses nothing. Returns 1 when a record was written under a new date.
int SweepReminders(const ReminderFolders& folders, SweepState& state, const SweepHooks& hooks);

// Sweeps until nothing changes, as the reminder page does at start-up.
// Returns the number of sweeps that changed something.
int SweepUntilStable(const ReminderFolders& folders, SweepState& state, const SweepHooks& hooks);

// Moves archived events whose date lies in the future back. An archived file
// never replaces a different event of the same name: it comes back under
// the next free name of its date instead.
void RestoreFromArchive(const ReminderFolders& folders, const SweepHooks& hooks);

} // namespace mornbell
