#include "reminders/sweep.h"

#include "common/atomic_file.h"
#include "common/path_case.h"
#include "common/regular_file.h"
#include "reminders/recurrence.h"

namespace mornbell {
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

} // namespace

int SweepReminders(const ReminderFolders& folders, SweepState& state, const SweepHooks& hooks) {
    const std::time_t now = hooks.clock();
    const CivilDate today = LocalDateOf(now);
    const std::time_t todayMidnight = LocalMidnight(today.year, today.month, today.day);
    int changed = 0;
    // The folder is listed first: files written by this sweep wait for the next.
    for (const std::string& path : ListReminderFiles(folders.reminders)) {
        if (state.notAgain.count(path) != 0) {
            continue;
        }
        CReminder record;
        if (!LoadReminder(path, record, hooks.clock)) {
            continue;
        }
        if (DaysLeft(record.m_stEvent, now) >= 0) {
            continue;
        }
        if (record.m_bRemind != 0 && (record.m_bLead1Done == 0 || record.m_bLead2Done == 0)) {
            continue;
        }
        if (record.m_bRepeat == 0 ||
            (record.m_bHasEndDate != 0 &&
             todayMidnight > static_cast<std::time_t>(record.m_tEndDate))) {
            if (ArchiveReminderFile(folders, path, hooks.ops).copied) {
                Report(hooks, SweepEvent::Kind::Archived, path);
            } else {
                Report(hooks, SweepEvent::Kind::CopyFailed, path);
            }
            continue;
        }
        const SystemTime before = record.m_stEvent;
        RollForward(record);
        if (record.m_stEvent == before) {
            // An unknown repetition unit: there is no next date to move to.
            continue;
        }
        if (record.m_bRemind != 0) {
            record.m_bLead1Done = record.m_strLead1 == kNoLeadText ? 1 : 0;
            record.m_bLead2Done = record.m_strLead2 == kNoLeadText ? 1 : 0;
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
        if (!hooks.ops.save(*target, record)) {
            Report(hooks, SweepEvent::Kind::WriteFailed, path, *target);
            continue;
        }
        changed = 1;
        Report(hooks, SweepEvent::Kind::Rolled, path, *target);
        if (!hooks.ops.remove(path)) {
            state.notAgain.insert(path);
            Report(hooks, SweepEvent::Kind::DeleteFailed, path, *target);
            if (hooks.showProblem) {
                hooks.showProblem(kDeleteProblemText);
            }
        }
    }
    return changed;
}

int SweepUntilStable(const ReminderFolders& folders, SweepState& state, const SweepHooks& hooks) {
    int sweeps = 0;
    while (SweepReminders(folders, state, hooks) != 0) {
        ++sweeps;
    }
    return sweeps;
}

void RestoreFromArchive(const ReminderFolders& folders, const SweepHooks& hooks) {
    const std::time_t now = hooks.clock();
    for (const std::string& path : ListReminderFiles(folders.archive)) {
        CReminder record;
        if (!LoadReminder(path, record, hooks.clock) || DaysLeft(record.m_stEvent, now) <= 0) {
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

} // namespace mornbell
