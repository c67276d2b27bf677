/*
 * Changes reminder files on behalf of the user and hands due moments to forwarding workers.
 * Dismissing holds one shared mutex from load to save, and saving an edited event takes the same
 * mutex for its write. The moments being forwarded are kept in a separate list with its own lock,
 * which ForwardDueReminder fills and saving an event clears for the old path.
 */
#include "reminders/reminder_actions.h"
#include "common/own_lines.h"

#include <cstdio>

namespace mornbell::reminders {

// The mutex is not recursive: calling DismissReminder or SaveEventRecord while holding it would
// deadlock.
std::mutex& ReminderWriteLock() {
    static std::mutex lock;
    return lock;
}

bool DismissReminder(const std::string& path, int kind, std::string* error) {
    std::lock_guard guard(ReminderWriteLock());
    CReminder record;
    if (!LoadReminder(path, record)) {
        if (error) {
            *error = OwnText(kLineCannotRead, {path});
        }
        return false;
    }
    if (kind != 1) {
        record.m_bLead2Done = 1;
    } else {
        record.m_bLead1Done = 1;
    }
    return SaveReminder(path, record, error);
}

bool ForwardingInProgress::TryAdd(int kind, const std::string& path) {
    std::lock_guard guard(lock_);
    // Test and insertion are one step under the lock; calling Contains first and adding later
    // would let two threads both start.
    return pairs_.emplace(kind, path).second;
}

void ForwardingInProgress::Remove(int kind, const std::string& path) {
    std::lock_guard guard(lock_);
    pairs_.erase({kind, path});
}

bool ForwardingInProgress::Contains(int kind, const std::string& path) const {
    std::lock_guard guard(lock_);
    return pairs_.count({kind, path}) != 0;
}

ForwardingInProgress& g_forwardingInProgress() {
    static ForwardingInProgress list;
    return list;
}

bool ForwardDueReminder(const std::string& path, int kind, const ReminderForwardingStarter& start) {
    CReminder r;
    if (!LoadReminder(path, r) || r.m_bForward == 0 || r.m_bRemind == 0) {
        return false;
    }
    bool forwarded = kind == 1 ? r.m_bLead1Forwarded != 0 : r.m_bLead2Forwarded != 0;
    // TryAdd runs only for a moment not yet forwarded. After a successful start the pair stays
    // listed, and the worker has to remove it.
    if (forwarded || !g_forwardingInProgress().TryAdd(kind, path)) {
        return false;
    }
    if (!start || !start(kind, path)) {
        // No worker took it: leave the moment for a later refresh.
        g_forwardingInProgress().Remove(kind, path);
        return false;
    }
    return true;
}

EventSave SaveEventRecord(const ReminderFolders& folders, const std::string& oldPath,
                          const CReminder& record) {
    EventSave out;
    const SystemTime& t = record.m_stEvent;
    int y = 0, m = 0, d = 0;
    // The old date is read from the file name, so a change of only the time keeps the path.
    bool sameDate = !oldPath.empty() && FileNameDate(oldPath, y, m, d) && y == t.year &&
                    m == t.month && d == t.day;
    if (sameDate) {
        out.path = oldPath;
    } else {
        std::optional<std::string> name =
            MakeReminderFileName(folders.reminders, t.year, t.month, t.day);
        if (!name) {
            out.error = OwnText(kLineNoFreeReminderName);
            return out;
        }
        out.path = *name;
    }
    std::string error;
    std::lock_guard guard(ReminderWriteLock());
    if (!SaveReminder(out.path, record, &error)) {
        out.error = error.empty() ? OwnText(kLineCannotWrite, {out.path}) : error;
        // The event still lives in its old file; for a new event this is empty again.
        out.path = oldPath;
        return out;
    }
    out.saved = true;
    if (!oldPath.empty()) {
        g_forwardingInProgress().Remove(1, oldPath);
        g_forwardingInProgress().Remove(2, oldPath);
        // If the removal fails, `saved` stays true with `error` set, and both files exist.
        if (!sameDate && std::remove(oldPath.c_str()) != 0) {
            out.error = OwnText(kLineCannotRemove, {oldPath});
        }
    }
    return out;
}

} // namespace mornbell::reminders
