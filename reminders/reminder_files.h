#pragma once

#include "reminders/clock.h"
#include "reminders/reminder.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace mornbell::reminders {

// The two folders of reminder files, each ending in '/'.
struct ReminderFolders {
    std::string reminders;
    std::string archive;

    // Below a given reminders folder (the archive name matched without case).
    static ReminderFolders Below(const std::string& remindersFolder);
    // The folders of this run (g_remindersFolder).
    static ReminderFolders Current();
};

inline constexpr int kMaxNamesPerDate = 999;

// YYYY_MM_DD_NNN.reminder with the lowest free NNN in `folder`; nullopt when
// all 999 names of the date are taken (a new record must never replace
// another event's file).
std::optional<std::string> MakeReminderFileName(const std::string& folder, int year, int month,
                                                int day);

// The date a file name starts with (YYYY_MM_DD); false when the first ten
// characters do not read as one.
bool FileNameDate(const std::string& path, int& year, int& month, int& day);

// Just the name of a path.
std::string BaseName(const std::string& path);

// The file operations that move records between the folders; tests replace
// them to make one of them fail.
struct ReminderFileOps {
    std::function<bool(const std::string& source, const std::string& target)> copy;
    std::function<bool(const std::string& path)> remove;
    std::function<bool(const std::string& path, const CReminder& record)> save;

    static ReminderFileOps Real();
};

struct ArchiveOutcome {
    bool copied = false;  // the archive holds the file under its name
    bool removed = false; // and the source is gone
};

// Copies `path` into the archive folder under its name (replacing a file of
// that name there); deletes the source only when the copy succeeded.
ArchiveOutcome ArchiveReminderFile(const ReminderFolders& folders, const std::string& path,
                                   const ReminderFileOps& ops = ReminderFileOps::Real());

// Copies a file to `target` through a temporary file, so that `target` is
// either the old file or the whole copy.
bool CopyFileSafely(const std::string& source, const std::string& target);

// Every "*.reminder" file directly in `folder` (the suffix matched without
// case), in the order the file system gives them.
std::vector<std::string> ListReminderFiles(const std::string& folder);

struct ListedReminder {
    std::string path;
    CReminder record;
    // The file is cut short or has a broken length: `record` holds what could
    // be read and defaults for the rest.
    bool damaged = false;
};

// Loads every listed file into a fresh record; files that cannot be read are
// left out, damaged ones are listed as such.
std::vector<ListedReminder> ListReminders(const std::string& folder,
                                          const Clock& clock = SystemClock());

} // namespace mornbell::reminders
