#pragma once

#include "reminders/reminder_files.h"

#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <utility>

namespace mornbell::reminders {

// Every read, change and write of a reminder file by the program holds this
// lock: dismissing, the editor, the sweep and the marking of a forwarded
// moment. So none of them writes a record that another has just changed
// from an older copy. Never held across network I/O or a box.
std::mutex& ReminderWriteLock();

// Marks reminder moment `kind` (1 = first lead, any other = second lead) of
// the event in `path` as done, rewriting the whole record. False, with the
// file untouched, when it cannot be read or written.
bool DismissReminder(const std::string& path, int kind, std::string* error = nullptr);

// The (kind, path) pairs that a forwarding worker is sending, so that one
// moment is never sent by two workers.
class ForwardingInProgress {
public:
    // True when the pair was not listed and now is.
    bool TryAdd(int kind, const std::string& path);
    void Remove(int kind, const std::string& path);
    bool Contains(int kind, const std::string& path) const;

private:
    mutable std::mutex lock_; // guards pairs_
    std::set<std::pair<int, std::string>> pairs_;
};

ForwardingInProgress& g_forwardingInProgress();

// Starts the worker that sends one moment to the mobile device; it removes
// its pair from the list when it ends. False when no worker took the moment.
using ReminderForwardingStarter = std::function<bool(int kind, const std::string& path)>;

// Hands a due moment to the forwarding worker when the event asks for it
// and the moment was neither forwarded nor is being forwarded. True when a
// worker was started.
bool ForwardDueReminder(const std::string& path, int kind, const ReminderForwardingStarter& start);

// Outcome of saving an edited or new event.
struct EventSave {
    bool saved = false;
    std::string path;  // where the event now lives
    std::string error; // why it was not saved, or what went wrong after
};

// Writes `record` for the editor. A new event (empty `oldPath`) gets the
// next free name of its date. An edited event whose date is unchanged is
// rewritten in place (through a temporary file); one whose date changed is
// written under the new date first, and only then is the old file removed,
// so a failed write keeps the old event.
EventSave SaveEventRecord(const ReminderFolders& folders, const std::string& oldPath,
                          const CReminder& record);

} // namespace mornbell::reminders
