#include "reminders/sweep.h"

#include "common/atomic_file.h"
#include "common/directory_listing.h"
#include "common/own_lines.h"
#include "common/path_case.h"
#include "common/regular_file.h"
#include "reminders/recurrence.h"
#include "reminders/reminder_actions.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

#include <string_view>

namespace mornbell::reminders {
namespace {

void Report(const SweepHooks& hooks, SweepEvent::Kind kind, const std::string& from,
            const std::string& to = std::string()) {
    if (hooks.report) {
        hooks.report({kind, from, to});
    }
}

constexpr size_t kMaxCompared = 64u << 20;

bool SameBytes(const std::string& a, const std::string& b) {
    std::string x, y;
    return ReadRegularFile(a, x, kMaxCompared) && ReadRegularFile(b, y, kMaxCompared) && x == y;
}

std::string StepFile(const ReminderFolders& folders) {
    return folders.reminders + kRollStepFileName;
}

// The record one step on, with its reminders open again; false for a unit
// that has no next date.
bool StepOn(CReminder& record) {
    const SystemTime before = record.m_stEvent;
    RollForward(record);
    if (record.m_stEvent == before) {
        return false;
    }
    if (record.m_bRemind != 0) {
        record.m_bLead1Done = record.m_strLead1 == kNoLeadText ? 1 : 0;
        record.m_bLead2Done = record.m_strLead2 == kNoLeadText ? 1 : 0;
    }
    return true;
}

// True when `successor` holds what rolling `path` one step writes. The end
// date of a series without one is not compared: files of versions before 1.5
// do not store it and read it as the time of reading.
bool IsSuccessorOf(const std::string& successor, const std::string& path, const Clock& clock) {
    CReminder expected;
    ReminderRead how = ReminderRead::Repaired;
    if (!LoadReminder(path, expected, clock, &how) || how != ReminderRead::Complete ||
        !StepOn(expected)) {
        return false;
    }
    std::string bytes;
    CReminder written;
    if (!ReadRegularFile(successor, bytes, kMaxCompared) ||
        DecodeReminder(bytes, written, clock()) != ReminderRead::Complete) {
        return false;
    }
    if (expected.m_bHasEndDate == 0) {
        expected.m_tEndDate = written.m_tEndDate;
    }
    return EncodeReminder(expected) == bytes;
}

bool IsReminderName(const std::string& name) {
    static constexpr std::string_view kSuffix = ".reminder";
    return name.size() > kSuffix.size() && name[0] != '.' && name.find('/') == std::string::npos &&
           strcasecmp(name.c_str() + name.size() - kSuffix.size(), kSuffix.data()) == 0;
}

// A roll-forward that a kill cut short left its step file behind: when the
// record of the next date was written, the old file only has to go.
void FinishInterruptedRoll(const ReminderFolders& folders, SweepState& state,
                           const SweepHooks& hooks) {
    std::string step;
    if (!ReadRegularFile(StepFile(folders), step, 4096)) {
        return;
    }
    const size_t first = step.find('\n');
    const size_t second = first == std::string::npos ? first : step.find('\n', first + 1);
    if (second != std::string::npos) {
        const std::string oldName = step.substr(0, first);
        const std::string newName = step.substr(first + 1, second - first - 1);
        const std::string path = folders.reminders + oldName;
        const std::string successor = folders.reminders + newName;
        if (IsReminderName(oldName) && IsReminderName(newName) && FileExists(path) &&
            IsSuccessorOf(successor, path, hooks.clock)) {
            const std::string archived = folders.archive + oldName;
            if (!SameBytes(path, archived) && !hooks.ops.copy(path, archived)) {
                // Both stay, and so does the step file for the next run; the
                // old file must not be rolled a second time meanwhile.
                state.notAgain.insert(path);
                Report(hooks, SweepEvent::Kind::CopyFailed, path);
                return;
            }
            Report(hooks, SweepEvent::Kind::Rolled, path, successor);
            if (!hooks.ops.remove(path)) {
                state.notAgain.insert(path);
                Report(hooks, SweepEvent::Kind::DeleteFailed, path, successor);
                if (hooks.showProblem) {
                    hooks.showProblem(OwnText(kLineDeleteProblem));
                }
            }
        }
    }
    unlink(StepFile(folders).c_str());
}

} // namespace

int SweepReminders(const ReminderFolders& folders, SweepState& state, const SweepHooks& hooks) {
    std::lock_guard guard(ReminderWriteLock());
    const std::time_t now = hooks.clock();
    const CivilDate today = LocalDateOf(now);
    const std::time_t todayMidnight = LocalMidnight(today.year, today.month, today.day);
    int changed = 0;
    FinishInterruptedRoll(folders, state, hooks);
    // The files this pass leaves as they are, in the order of the listing;
    // dropped as soon as one is moved.
    std::vector<ListedReminder> kept;
    bool moved = false;
    auto load = [&](const std::string& path, CReminder& record, ReminderRead* how) {
        return state.reads != nullptr ? state.reads->Load(path, record, hooks.clock, how)
                                      : LoadReminder(path, record, hooks.clock, how);
    };
    auto keep = [&](const std::string& path, CReminder& record, bool damaged) {
        if (!moved) {
            kept.push_back({path, std::move(record), damaged});
        }
    };
    // The folder is listed first: files written by this sweep wait for the next.
    for (const std::string& path : ListReminderFiles(folders.reminders)) {
        CReminder record;
        ReminderRead how = ReminderRead::Complete;
        if (state.notAgain.count(path) != 0) {
            if (!moved && load(path, record, &how)) {
                keep(path, record, how == ReminderRead::Repaired);
            }
            continue;
        }
        if (!load(path, record, &how)) {
            continue;
        }
        if (how == ReminderRead::Repaired) {
            if (state.damaged.insert(path).second) {
                Report(hooks, SweepEvent::Kind::Damaged, path);
            }
            keep(path, record, true);
            continue;
        }
        if (DaysLeft(record.m_stEvent, now) >= 0) {
            keep(path, record, false);
            continue;
        }
        if (record.m_bRemind != 0 && (record.m_bLead1Done == 0 || record.m_bLead2Done == 0)) {
            keep(path, record, false);
            continue;
        }
        const bool finished =
            record.m_bRepeat == 0 || (record.m_bHasEndDate != 0 &&
                                      todayMidnight > static_cast<std::time_t>(record.m_tEndDate));
        if (!finished) {
            CReminder original = record;
            if (!StepOn(record)) {
                // An unknown repetition unit: there is no next date to move to.
                keep(path, original, false);
                continue;
            }
        }
        // The file is archived or rolled: what this pass read is no longer
        // what the folder holds.
        moved = true;
        kept.clear();
        if (finished) {
            if (ArchiveReminderFile(folders, path, hooks.ops).copied) {
                Report(hooks, SweepEvent::Kind::Archived, path);
            } else {
                Report(hooks, SweepEvent::Kind::CopyFailed, path);
            }
            continue;
        }
        if (!hooks.ops.copy(path, folders.archive + BaseName(path))) {
            Report(hooks, SweepEvent::Kind::CopyFailed, path);
            continue;
        }
        std::optional<std::string> target = MakeReminderFileName(
            folders.reminders, record.m_stEvent.year, record.m_stEvent.month, record.m_stEvent.day);
        if (!target) {
            Report(hooks, SweepEvent::Kind::NoFreeName, path);
            continue;
        }
        // The step is noted first, so that a run killed between the write
        // and the removal finishes it instead of rolling the old file again.
        if (!WriteFileAtomically(StepFile(folders),
                                 BaseName(path) + "\n" + BaseName(*target) + "\n")) {
            Report(hooks, SweepEvent::Kind::WriteFailed, path, *target);
            continue;
        }
        if (!hooks.ops.save(*target, record)) {
            unlink(StepFile(folders).c_str());
            Report(hooks, SweepEvent::Kind::WriteFailed, path, *target);
            continue;
        }
        changed = 1;
        Report(hooks, SweepEvent::Kind::Rolled, path, *target);
        if (!hooks.ops.remove(path)) {
            state.notAgain.insert(path);
            Report(hooks, SweepEvent::Kind::DeleteFailed, path, *target);
            if (hooks.showProblem) {
                hooks.showProblem(OwnText(kLineDeleteProblem));
            }
        }
        unlink(StepFile(folders).c_str());
    }
    if (moved) {
        state.listing.reset();
    } else {
        state.listing = std::move(kept);
    }
    return changed;
}

int RemoveLeftoverTemporaryFiles(const ReminderFolders& folders, int minimumAgeSeconds) {
    // The atomic writers name their temporary file "." + name + "." and six
    // characters, in the folder of the file they replace.
    auto leftover = [](const std::string& name) {
        constexpr size_t kRandom = 7; // ".XXXXXX"
        if (name.size() < 2 + kRandom || name[0] != '.' || name[name.size() - kRandom] != '.') {
            return false;
        }
        const std::string target = name.substr(1, name.size() - 1 - kRandom);
        return IsReminderName(target) || target == kRollStepFileName;
    };
    const std::time_t now = std::time(nullptr);
    int removed = 0;
    for (const std::string& folder : {folders.reminders, folders.archive}) {
        for (const DirectoryEntry& e : ListDirectory(folder).entries) {
            const std::string path = folder + e.name;
            struct stat st {};
            if (e.kind != EntryKind::RegularFile || !leftover(e.name) ||
                lstat(path.c_str(), &st) != 0 || now - st.st_mtime < minimumAgeSeconds) {
                continue;
            }
            removed += unlink(path.c_str()) == 0 ? 1 : 0;
        }
    }
    return removed;
}

int SweepUntilStable(const ReminderFolders& folders, SweepState& state, const SweepHooks& hooks) {
    int sweeps = 0;
    while (SweepReminders(folders, state, hooks) != 0) {
        ++sweeps;
    }
    return sweeps;
}

void RestoreFromArchive(const ReminderFolders& folders, const SweepHooks& hooks) {
    std::lock_guard guard(ReminderWriteLock());
    const std::time_t now = hooks.clock();
    for (const std::string& path : ListReminderFiles(folders.archive)) {
        CReminder record;
        ReminderRead how = ReminderRead::Complete;
        if (!LoadReminder(path, record, hooks.clock, &how) || how == ReminderRead::Repaired ||
            DaysLeft(record.m_stEvent, now) <= 0) {
            continue;
        }
        std::string target = ResolveName(folders.reminders, BaseName(path));
        if (FileExists(target)) {
            if (SameBytes(path, target)) {
                // Brought back before, but the archive copy stayed.
                if (hooks.ops.remove(path)) {
                    Report(hooks, SweepEvent::Kind::Restored, path, target);
                }
                continue;
            }
            std::optional<std::string> free =
                MakeReminderFileName(folders.reminders, record.m_stEvent.year,
                                     record.m_stEvent.month, record.m_stEvent.day);
            if (!free) {
                Report(hooks, SweepEvent::Kind::NoFreeName, path);
                continue;
            }
            target = *free;
        }
        if (!hooks.ops.copy(path, target)) {
            Report(hooks, SweepEvent::Kind::CopyFailed, path);
            continue;
        }
        hooks.ops.remove(path);
        Report(hooks, SweepEvent::Kind::Restored, path, target);
    }
}

} // namespace mornbell::reminders
