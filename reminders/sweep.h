#pragma once

#include "reminders/clock.h"
#include "reminders/reminder_files.h"
#include "reminders/reminder_read_cache.h"

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace mornbell::reminders {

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
        Damaged,      // a cut or broken record, kept as it is (once a run)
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
    // Damaged files found, each reported once.
    std::set<std::string> damaged;
    // What ListReminders would return after the last pass, kept when that
    // pass moved no file (so that the start need not read the folder again).
    std::optional<std::vector<ListedReminder>> listing;
    // Where the sweep reads records through, when set.
    ReminderReadCache* reads = nullptr;
};

// Names the roll-forward in progress (old name, new name, one a line) in the
// reminders folder, from before the new record is written until the old file
// is gone.
inline constexpr const char* kRollStepFileName = ".roll_forward";

// Archives finished events and rolls each finished repeating event one step
// forward. A damaged record is neither archived nor rolled: its date may be
// one that reading made up. The new record is written before the old file goes, so a failed
// write loses nothing; a roll-forward that a killed run left half done is
// finished first, never done twice. Returns 1 when a record was written
// under a new date.
int SweepReminders(const ReminderFolders& folders, SweepState& state, const SweepHooks& hooks);

// Removes what writers killed mid-write left in both folders: the temporary
// files of record writes, archive copies and step files (".NAME.XXXXXX"
// beside NAME). A file younger than `minimumAgeSeconds` is kept, since a
// writer of another process may still be about to rename it. Returns how
// many were removed.
inline constexpr int kLeftoverAgeSeconds = 60;
int RemoveLeftoverTemporaryFiles(const ReminderFolders& folders,
                                 int minimumAgeSeconds = kLeftoverAgeSeconds);

// Sweeps until nothing changes, as the reminder page does at start-up.
// Returns the number of sweeps that changed something.
int SweepUntilStable(const ReminderFolders& folders, SweepState& state, const SweepHooks& hooks);

// Moves archived events whose date lies in the future back. An archived file
// never replaces a different event of the same name: it comes back under
// the next free name of its date instead. Damaged files stay where they are.
void RestoreFromArchive(const ReminderFolders& folders, const SweepHooks& hooks);

} // namespace mornbell::reminders
