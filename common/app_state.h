#pragma once

#include <atomic>
#include <string>

namespace mornbell {

// Process-wide flags: one writer (the UI thread), polling readers.
extern std::atomic<int> g_stopThreads;     // set when the main window goes away
extern std::atomic<int> g_pauseBackground; // pause all background activity

// Set during start-up, read-only afterwards.
extern std::string g_remindersFolder; // program folder + "Reminders/"
extern std::string g_productTitle;    // "Mornbell 1.3" or "Mornbell"

// The reminders folder below a program (install) folder, spelt as it exists
// on disk, ending in '/'. The program and mornbellctl both use this rule.
std::string RemindersFolderFor(const std::string& programFolder);
// The archive folder below a reminders folder, ending in '/'.
std::string ArchiveFolderFor(const std::string& remindersFolder);

} // namespace mornbell
